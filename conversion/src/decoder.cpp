#include <pipirun/decoder.h>

#include <optional>

#include "decodetables.h"
#include "digitsyntax.h"
#include "fullwidth.h"

namespace pipirun {

namespace {

bool isDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string codeGroupsToText(std::string_view digits)
{
    std::string text;
    std::optional<char> firstDigit;
    for (const char c : digits) {
        if (isDigitSeparator(c)) {
            continue;
        }
        if (!isDecimalDigit(c)) {
            if (firstDigit) {
                text += *firstDigit;
                firstDigit.reset();
            }
            text += c;
        } else if (firstDigit) {
            text += kCodeGroupCharacters[(*firstDigit - '0') * 10 + (c - '0')];
            firstDigit.reset();
        } else {
            firstDigit = c;
        }
    }
    if (firstDigit) {
        text += *firstDigit;
    }
    return text;
}

std::string withoutSeparators(std::string_view digits)
{
    std::string compact;
    for (const char c : digits) {
        if (!isDigitSeparator(c)) {
            compact += c;
        }
    }
    return compact;
}

} // namespace

std::string decodeCodeGroups(std::string_view digits, DecodeOptions options)
{
    std::string text = codeGroupsToText(digits);
    return options.fullWidth ? toFullWidth(text) : text;
}

bool readAsCodeGroups(std::string_view digits)
{
    const std::string compact = withoutSeparators(digits);
    return compact.find(kLeadIn) == std::string::npos
        && compact.find(kTerminator) == std::string::npos;
}

std::string decodeDigits(std::string_view digits, DecodeOptions options)
{
    if (readAsCodeGroups(digits)) {
        return decodeCodeGroups(digits, options);
    }
    std::string text;
    for (const DigitSegment &segment : splitSegments(digits, options)) {
        if (!text.empty()) {
            text += '\n';
        }
        text += segment.text;
    }
    return text;
}

} // namespace pipirun
