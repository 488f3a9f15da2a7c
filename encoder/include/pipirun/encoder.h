// Message encoder: turns a message into the digit text that is keyed as touch tones, one
// code group (two digits and a space) per character. Free of windowing code; every function
// may be called from several threads at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pipirun {

// The report for an empty message, shown by every front end.
inline constexpr std::string_view kEmptyMessageText = "文字が入ってませんヨ♪";

struct ConversionOptions
{
    bool prefix = true; // lead-in "*2*2 "
    bool suffix = true; // terminator "##"
};

// The digit text of `message` (UTF-16, a surrogate pair is one character), or nothing when
// the message is empty. Characters without a code, line breaks among them, are left out, so
// a message that is not empty may still give no code groups. A message of any length is
// converted whole. The first call works out a table of all characters (tens of milliseconds).
// Throws std::runtime_error only when the ICU data lacks the converter or transliterator.
std::optional<std::string> convertMessage(std::u16string_view message, ConversionOptions options);

// `text` in code page 932 (round-trip mappings only): a full-width space gives the bytes
// 0x81 0x40; characters it cannot represent are left out, never replaced by "?". The
// conversion classifies characters by the same converter.
std::string toCodePage932(std::u16string_view text);

} // namespace pipirun
