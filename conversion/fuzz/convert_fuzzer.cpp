// Feeds arbitrary bytes to the message conversion, read once as UTF-8 and once as UTF-16 code
// units, and checks that every result is keyable digit text; and to the UTF-8 decoder, whole
// and split in two, which must give the same.
#include <pipirun/codepage932.h>
#include <pipirun/encoder.h>
#include <pipirun/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

bool isKeyable(char character)
{
    return (character >= '0' && character <= '9') || character == '*' || character == '#'
        || character == ' ';
}

// Unpaired surrogates included: a window may hand those over too.
std::u16string reinterpretAsUtf16(const uint8_t *data, std::size_t size)
{
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
    return text;
}

void checkConversion(std::u16string_view message)
{
    for (const bool prefix : { false, true }) {
        for (const bool suffix : { false, true }) {
            const std::optional<std::string> digits
                = pipirun::convertMessage(message, { .prefix = prefix, .suffix = suffix });
            check(digits.has_value() != message.empty(), "nullopt exactly for an empty message");
            if (!digits) {
                continue;
            }
            check(std::ranges::all_of(*digits, isKeyable), "only digits, *, # and spaces");
            check(!prefix || digits->starts_with("*2*2 "), "prefix leads the digits");
            check(!suffix || digits->ends_with("##"), "suffix ends the digits");
        }
    }
}

void checkCodePage932(std::u16string_view text)
{
    const std::string bytes = pipirun::toCodePage932(text);
    // 0x3F is never a trail byte, so any "?" in the output stands for a "?" of the text.
    check(std::ranges::count(bytes, '?') == std::ranges::count(text, u'?'),
          "unmappable characters are left out, not replaced by ?");
}

// The stream of pipirun-encode: bytes split anywhere decode as they do whole.
void checkUtf8Split(std::string_view bytes)
{
    const auto decode = [](std::initializer_list<std::string_view> pieces) {
        pipirun::Utf8Decoder decoder;
        std::u32string characters;
        bool accepted = true;
        for (const std::string_view piece : pieces) {
            accepted = accepted
                && decoder.decode(piece, [&characters](char32_t c) { characters.push_back(c); });
        }
        return std::tuple(accepted, decoder.atCharacterBoundary(), characters,
                          accepted ? 0 : decoder.characterStart());
    };
    const std::size_t split
        = bytes.empty() ? 0 : static_cast<std::uint8_t>(bytes[0]) % bytes.size();
    check(decode({ bytes }) == decode({ bytes.substr(0, split), bytes.substr(split) }),
          "a split changes nothing that the decoder gives");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    // Ill-formed UTF-8 gives nothing; the conversion only ever sees valid text from the window.
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    checkUtf8Split(bytes);
    if (const std::optional<std::u16string> text = pipirun::utf16FromUtf8(bytes)) {
        checkConversion(*text);
        checkCodePage932(*text);
    }
    const std::u16string units = reinterpretAsUtf16(data, size);
    checkConversion(units);
    checkCodePage932(units);
    return 0;
}
