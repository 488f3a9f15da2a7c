#include "lookups.h"

#include "textcomparison.h"

namespace pipirun {

CodeLookup::CodeLookup(std::span<const CodeGroupPair> pairs)
    : pairs_(pairs)
{
    comparisonKeys_.reserve(pairs.size());
    for (const CodeGroupPair &pair : pairs) {
        comparisonKeys_.push_back(textComparison().keyOf(pair.key));
    }
}

std::string_view CodeLookup::find(std::u16string_view ch) const
{
    const std::u16string key = textComparison().keyOf(ch);
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
        if (comparisonKeys_[i] == key) {
            return pairs_[i].codeGroup;
        }
    }
    return {};
}

std::string_view SubNum(std::u16string_view ch)
{
    static const CodeLookup lookup(kDigitCodeGroups);
    return lookup.find(ch);
}

std::string_view subEChar(std::u16string_view ch)
{
    static const CodeLookup lookup(kLetterCodeGroups);
    return lookup.find(ch);
}

std::string_view SubJpnChar(std::u16string_view ch)
{
    static const CodeLookup lookup(kKanaCodeGroups);
    return lookup.find(ch);
}

std::string_view SubSJChar(std::u16string_view ch)
{
    static const CodeLookup lookup(kSmallKanaCodeGroups);
    return lookup.find(ch);
}

std::string_view namedMarkCodeGroup(std::u16string_view ch)
{
    static const CodeLookup lookup(kNamedMarkCodeGroups);
    return lookup.find(ch);
}

} // namespace pipirun
