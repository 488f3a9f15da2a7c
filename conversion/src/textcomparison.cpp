#include "textcomparison.h"

#include <stdexcept>

#include <unicode/unistr.h>

namespace pipirun {

namespace {

// Katakana first, since only katakana have half-width forms.
constexpr char16_t kNarrowingId[] = u"Hiragana-Katakana; Fullwidth-Halfwidth";

std::u16string toStdString(const icu::UnicodeString &text)
{
    return { text.getBuffer(), static_cast<std::size_t>(text.length()) };
}

} // namespace

TextComparison::TextComparison()
{
    UErrorCode status = U_ZERO_ERROR;
    narrowing_.reset(icu::Transliterator::createInstance(icu::UnicodeString(kNarrowingId),
                                                         UTRANS_FORWARD, status));
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("cannot create ICU transliterator: ")
                                 + u_errorName(status));
    }
}

icu::UnicodeString TextComparison::narrowed(std::u16string_view text) const
{
    icu::UnicodeString narrow(text.data(), static_cast<int32_t>(text.size()));
    const std::lock_guard lock(mutex_);
    narrowing_->transliterate(narrow);
    return narrow;
}

std::u16string TextComparison::narrowForm(std::u16string_view text) const
{
    return toStdString(narrowed(text));
}

std::u16string TextComparison::keyOf(std::u16string_view text) const
{
    return toStdString(narrowed(text).foldCase());
}

const TextComparison &textComparison()
{
    static const TextComparison comparison;
    return comparison;
}

} // namespace pipirun
