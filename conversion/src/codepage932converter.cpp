#include "codepage932converter.h"

#include <stdexcept>

#include <unicode/utf16.h>

namespace pipirun {

namespace {

// Code page 932 writes every character in one or two bytes, and nothing outside the BMP.
constexpr std::size_t kMaxBytesPerCodeUnit = 2;

void throwOnFailure(UErrorCode status, const char *what)
{
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("code page 932: ") + what + ": "
                                 + u_errorName(status));
    }
}

} // namespace

CodePage932Encoder::CodePage932Encoder()
{
    UErrorCode status = U_ZERO_ERROR;
    converter_.reset(ucnv_open("windows-932", &status));
    throwOnFailure(status, "cannot open ICU converter windows-932");
    // Skipping covers both unassigned characters and those ICU maps only by fallback.
    ucnv_setFallback(converter_.get(), false);
    ucnv_setFromUCallBack(converter_.get(), UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr,
                          &status);
    throwOnFailure(status, "cannot set the skip callback");
}

std::string CodePage932Encoder::encode(std::u16string_view text)
{
    std::string bytes(kMaxBytesPerCodeUnit * text.size(), '\0');
    char *target = bytes.data();
    const char16_t *source = text.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(converter_.get());
    ucnv_fromUnicode(converter_.get(), &target, bytes.data() + bytes.size(), &source,
                     source + text.size(), nullptr, true, &status);
    throwOnFailure(status, "conversion failed");
    bytes.resize(static_cast<std::size_t>(target - bytes.data()));
    return bytes;
}

std::optional<std::int16_t> CodePage932Encoder::characterCodeValue(char32_t c)
{
    char16_t units[U16_MAX_LENGTH];
    std::size_t length = 0;
    U16_APPEND_UNSAFE(units, length, c);
    const std::string bytes = encode({ units, length });
    const auto byteAt = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    switch (bytes.size()) {
    case 1:
        return byteAt(0);
    case 2:
        return static_cast<std::int16_t>(byteAt(0) << 8 | byteAt(1));
    default:
        return std::nullopt;
    }
}

} // namespace pipirun
