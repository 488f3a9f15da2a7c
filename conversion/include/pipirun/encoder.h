// Message encoder: turns a message into the digit text that is keyed as touch tones, one
// code group (two digits and a space) per character. Free of windowing code; every function
// may be called from several threads at once, and none does any work before its first use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <pipirun/digits.h>

namespace pipirun {

// The reports for an empty message and for one none of whose characters has a code, shown by
// every front end.
inline constexpr std::string_view kEmptyMessageText = "文字が入ってませんヨ♪";
inline constexpr std::string_view kNoCodeGroupsText = "変換できる文字がありませんヨ♪";

// The lead-in and its code groups are written apart, as they are keyed.
inline constexpr std::string_view kPrefix = "*2*2 ";
static_assert(kPrefix.substr(0, kLeadIn.size()) == kLeadIn);
inline constexpr std::string_view kSuffix = kTerminator;

struct ConversionOptions
{
    bool prefix = true; // lead-in kPrefix
    bool suffix = true; // terminator kSuffix
};

// The digit text of `message` (UTF-16, a surrogate pair is one character), or nothing when
// the message is empty. Characters without a code, line breaks among them, are left out, so
// a message that is not empty may still give no code groups. A message of any length is
// converted whole.
std::optional<std::string> convertMessage(std::u16string_view message, ConversionOptions options);

// Whether `digits`, what convertMessage gave with `options`, holds a code group and not only
// the lead-in and the terminator.
constexpr bool hasCodeGroups(std::string_view digits, ConversionOptions options)
{
    return digits.size()
        > (options.prefix ? kPrefix.size() : 0) + (options.suffix ? kSuffix.size() : 0);
}

} // namespace pipirun
