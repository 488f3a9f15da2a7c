// The comparison by which message characters are matched against the code tables.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <unicode/translit.h>

namespace pipirun {

// Two texts are equal when they differ at most in case, in width (full-width against
// half-width) and in kana type (hiragana against katakana). Voicing marks count (ガ is not
// カ), and so do small against large kana (ァ is not ア) and other compatibility forms
// (① is not 1): a locale collator at secondary strength would equate those as well.
class TextComparison
{
public:
    TextComparison();

    // The text with hiragana as katakana and full-width forms as half-width ones; a voiced
    // kana becomes its half-width spelling (が gives ｶﾞ).
    std::u16string narrowForm(std::u16string_view text) const;

    // A key that is the same for two texts exactly when they compare equal.
    std::u16string keyOf(std::u16string_view text) const;

    bool equal(std::u16string_view a, std::u16string_view b) const { return keyOf(a) == keyOf(b); }

private:
    icu::UnicodeString narrowed(std::u16string_view text) const;

    // ICU does not promise that one transliterator may be used by several threads at once.
    mutable std::mutex mutex_;
    std::unique_ptr<icu::Transliterator> narrowing_;
};

// The instance the lookups share.
const TextComparison &textComparison();

} // namespace pipirun
