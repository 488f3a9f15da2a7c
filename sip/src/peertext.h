// What a peer says of itself or of a call, fit for a terminal or a window.
#pragma once

#include <string>

namespace pipirun::sip {

// Control characters, a terminal's escape sequences among them, become "?": C0 and DEL,
// and C1 (U+0080 to U+009F) as UTF-8 encodes it. Everything else, Japanese text among it,
// is kept as it came.
std::string shown(std::string text);

} // namespace pipirun::sip
