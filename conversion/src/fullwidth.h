// Half-width text to full-width, by ICU's transliterators.
#pragma once

#include <string>
#include <string_view>

namespace pipirun {

// ｶﾞ becomes ガ (the mark composes with its kana), letters, digits and symbols take their
// full-width forms, a voicing mark with no kana before it the spacing ゛ or ゜.
// Throws std::runtime_error when the ICU data lacks the transliterator.
std::string toFullWidth(std::string_view utf8);

} // namespace pipirun
