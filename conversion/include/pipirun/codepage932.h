// Code page 932, the Windows Japanese code page, in which the tone library reads dial strings.
// The mappings are ICU's "windows-932" converter's round-trip ones, made into a table when the
// project is built, so converting needs no ICU and no start-up work.
#pragma once

#include <string>
#include <string_view>

namespace pipirun {

// `text` (UTF-16) in code page 932: a full-width space gives the bytes 0x81 0x40; characters
// the code page cannot represent are left out, never replaced by "?" or by a look-alike
// (U+00A5 YEN SIGN is not turned into byte 0x5C). Safe to call from several threads at once.
std::string toCodePage932(std::u16string_view text);

} // namespace pipirun
