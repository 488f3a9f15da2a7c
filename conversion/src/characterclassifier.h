// The conversion's rules for one message character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codepage932converter.h"

namespace pipirun {

// Works out the code groups of a character from its code page 932 value, the symbol table
// and the lookups. Exact but slow, since ICU is asked every time: it makes the conversion
// table when the project is built, and the tests hold the table to it.
class CharacterClassifier
{
public:
    // c is a Unicode code point; a lone surrogate, like any character that code page 932
    // cannot represent, gives nothing, a voiced kana of the tables aside.
    std::string codeGroupsOf(char32_t c);

private:
    std::optional<std::string> voicedKanaCodeGroups(std::u16string_view ch);
    std::optional<std::string_view> wideSymbolCodeGroup(std::u16string_view ch);
    std::string unclassifiedCodeGroups(std::u16string_view ch);

    CodePage932Encoder codePage932_;
};

} // namespace pipirun
