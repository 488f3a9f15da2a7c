/*
 * Builds a message's digit text from an optional lead-in, the table's code groups and an optional
 * terminator, and separately encodes UTF-16 text as code page 932.
 */
#include <pipirun/encoder.h>

#include "codepage932.h"
#include "conversiontable.h"

namespace pipirun {

namespace {

constexpr std::string_view kPrefix = "*2*2 ";
constexpr std::string_view kSuffix = "##";

} // namespace

std::optional<std::string> convertMessage(std::u16string_view message, ConversionOptions options)
{
    if (message.empty()) {
        return std::nullopt;
    }
    std::string digits;
    if (options.prefix) {
        digits = kPrefix;
    }
    ConversionTable::instance().appendCodeGroups(message, digits);
    if (options.suffix) {
        digits += kSuffix;
    }
    return digits;
}

std::string toCodePage932(std::u16string_view text)
{
    // Built on a thread's first call and reused by its later ones; no two threads share it.
    thread_local CodePage932Encoder encoder;
    return encoder.encode(text);
}

} // namespace pipirun
