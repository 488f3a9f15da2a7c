// The 8-bit string that the tone library plays for the text of a box.
#pragma once

#include <QString>

#include <string>

namespace pipirun {

// `text` in code page 932, after the full-width forms of the dial characters
// (０–９ ＊ ＃ ＠ ＄ ％) have become their ASCII forms. Every other character is
// converted as it is; the library skips those it does not know.
std::string dialString(const QString &text);

} // namespace pipirun
