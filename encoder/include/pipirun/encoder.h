// Message encoder: turns a message into the digit text that a pager receives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pipirun {

// The report for an empty message, shown by every front end.
inline constexpr std::string_view kEmptyMessageText = "文字が入ってませんヨ♪";

struct ConversionOptions {
    bool prefix = true;  // lead-in "*2*2 "
    bool suffix = true;  // terminator "##"
};

// The digit text of `message` (UTF-16, a surrogate pair is one character),
// or nothing when the message is empty.
std::optional<std::string> convertMessage(std::u16string_view message, ConversionOptions options);

// `text` in code page 932 (round-trip mappings only); characters it cannot
// represent are left out.
std::string toCodePage932(std::u16string_view text);

}  // namespace pipirun
