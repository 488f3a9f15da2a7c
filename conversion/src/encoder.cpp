#include <pipirun/encoder.h>

#include <cstring>

#include <pipirun/conversiontable.h>

namespace pipirun {

std::optional<std::string> convertMessage(std::u16string_view message, ConversionOptions options)
{
    if (message.empty()) {
        return std::nullopt;
    }
    // Code unit by code unit: a surrogate gives nothing, as a character beyond the BMP does.
    std::size_t size = 0;
    for (const char16_t unit : message) {
        size += conversiontable::codeGroupsOf(unit).size();
    }
    std::string digits;
    digits.reserve((options.prefix ? kPrefix.size() : 0) + size + kSuffix.size());
    if (options.prefix) {
        digits = kPrefix;
    }
    const std::size_t start = digits.size();
    digits.resize(start + size);
    char *end = digits.data() + start;
    for (const char16_t unit : message) {
        const std::string_view codeGroups = conversiontable::codeGroupsOf(unit);
        std::memcpy(end, codeGroups.data(), codeGroups.size());
        end += codeGroups.size();
    }
    if (options.suffix) {
        digits += kSuffix;
    }
    return digits;
}

} // namespace pipirun
