// The 8-bit string that the tone library plays for a text.
#pragma once

#include <string>
#include <string_view>

namespace pipirun {

// `text` in code page 932, after the full-width forms of the dial characters
// (０–９ ＊ ＃ ＠ ＄ ％) have become their ASCII forms. Every other character is converted as it
// is; the library skips those it does not know.
std::string toDialString(std::u16string_view text);

} // namespace pipirun
