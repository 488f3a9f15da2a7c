#include "fullwidth.h"

#include <memory>
#include <stdexcept>

#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace pipirun {

namespace {

// Halfwidth-Fullwidth composes a mark with the kana before it; a mark left over stays the
// combining one, which would sit on whatever precedes it.
constexpr char16_t kFullWidthRules[] = u"::Halfwidth-Fullwidth; ::NFC;"
                                       u"\\u3099 > \\u309B; \\u309A > \\u309C;";

std::unique_ptr<icu::Transliterator> createFullWidthTransliterator()
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createFromRules(
        u"pipirun-fullwidth", icu::UnicodeString(kFullWidthRules), UTRANS_FORWARD, parseError,
        status));
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("cannot create ICU transliterator: ")
                                 + u_errorName(status));
    }
    return transliterator;
}

} // namespace

std::string toFullWidth(std::string_view utf8)
{
    // One per thread: a transliterator keeps no state between calls but is not meant to be
    // shared.
    thread_local const std::unique_ptr<icu::Transliterator> transliterator
        = createFullWidthTransliterator();
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    transliterator->transliterate(text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace pipirun
