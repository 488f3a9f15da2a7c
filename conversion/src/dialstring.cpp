#include <pipirun/dialstring.h>

#include <pipirun/codepage932.h>

#include <algorithm>
#include <iterator>

namespace pipirun {

namespace {

struct WidthPair
{
    char16_t fullWidth;
    char16_t ascii;
};

// Numbers pasted from web pages and mail come in these forms.
constexpr WidthPair kFullWidthDialCharacters[] = {
    { u'０', u'0' }, { u'１', u'1' }, { u'２', u'2' }, { u'３', u'3' }, { u'４', u'4' },
    { u'５', u'5' }, { u'６', u'6' }, { u'７', u'7' }, { u'８', u'8' }, { u'９', u'9' },
    { u'＊', u'*' }, { u'＃', u'#' }, { u'＠', u'@' }, { u'＄', u'$' }, { u'％', u'%' },
};

char16_t narrowed(char16_t character)
{
    const auto *pair = std::find_if(
        std::begin(kFullWidthDialCharacters), std::end(kFullWidthDialCharacters),
        [character](const WidthPair &entry) { return entry.fullWidth == character; });
    return pair == std::end(kFullWidthDialCharacters) ? character : pair->ascii;
}

} // namespace

std::string toDialString(std::u16string_view text)
{
    std::u16string units(text);
    std::transform(units.begin(), units.end(), units.begin(), narrowed);
    return toCodePage932(units);
}

} // namespace pipirun
