// Message encoder: turns a message into the digit text that is keyed as touch tones, one
// code group (two digits and a space) per character. Free of windowing code; every function
// may be called from several threads at once, and none does any work before its first use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pipirun {

// The report for an empty message, shown by every front end.
inline constexpr std::string_view kEmptyMessageText = "文字が入ってませんヨ♪";

inline constexpr std::string_view kPrefix = "*2*2 ";
inline constexpr std::string_view kSuffix = "##";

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

} // namespace pipirun
