#include "characterclassifier.h"

#include <array>
#include <cstdint>
#include <limits>

#include <unicode/utf16.h>

#include "codetables.h"
#include "lookups.h"
#include "textcomparison.h"

namespace pipirun {

namespace {

std::string_view noCodeGroup(std::u16string_view)
{
    return {};
}

// A range of character code values and the lookup that answers for it.
struct ValueRange
{
    int lowest;
    int highest;
    Lookup lookup;
};

// Tested in this order; the first range that holds the value decides. Single bytes from 0xE0
// up are lead bytes of double-byte characters, which give negative values; only the unused
// bytes 0xFD to 0xFF are left there (some systems give them private-use characters), and no
// code belongs to them.
constexpr std::array<ValueRange, 6> kValueRanges = { {
    { 224, std::numeric_limits<std::int16_t>::max(), noCodeGroup },
    { 48, 57, SubNum }, // 0 to 9
    { 65, 90, subEChar }, // A to Z
    { 97, 122, subEChar }, // a to z
    { 177, 221, SubJpnChar }, // ｱ to ﾝ
    { 166, 175, SubSJChar }, // ｦ and the small kana ｧ to ｯ
} };

// Asked in this order about every other character. Only the first answer counts: full-width
// ヲ matches keys of both SubJpnChar and SubSJChar.
constexpr std::array<Lookup, 4> kUnclassifiedLookups = { SubNum, subEChar, SubJpnChar, SubSJChar };

constexpr char16_t kHalfWidthVoicedMark = u'ﾞ';
constexpr char16_t kHalfWidthSemiVoicedMark = u'ﾟ';

// Characters that mean another one of the tables. The window's text box turns a no-break space
// into a space, so every front end reads it as one. A voiced kana may come decomposed, カ and a
// combining mark (file names from macOS, some web pages): the mark counts as ﾞ or ﾟ does.
struct SameCharacter
{
    char32_t given;
    char32_t meant;
};
constexpr std::array<SameCharacter, 3> kSameCharacters = { {
    { U'\u00A0', U' ' }, // no-break space
    { U'\u3099', kHalfWidthVoicedMark }, // combining voiced sound mark
    { U'\u309A', kHalfWidthSemiVoicedMark }, // combining semi-voiced sound mark
} };

char32_t meantCharacter(char32_t c)
{
    for (const SameCharacter &same : kSameCharacters) {
        if (same.given == c) {
            return same.meant;
        }
    }
    return c;
}

// ｶﾞ, the narrow form of が and ガ; a kana and its mark.
bool isVoicedKanaSpelling(std::u16string_view narrow)
{
    return narrow.size() == 2
        && (narrow[1] == kHalfWidthVoicedMark || narrow[1] == kHalfWidthSemiVoicedMark);
}

std::optional<std::string_view> symbolCodeGroup(std::int16_t characterCodeValue)
{
    for (const SymbolCodeGroup &symbol : kSymbolCodeGroups) {
        if (symbol.characterCodeValue == characterCodeValue) {
            return symbol.codeGroup;
        }
    }
    return std::nullopt;
}

std::u16string_view utf16Of(char32_t c, char16_t (&units)[U16_MAX_LENGTH])
{
    std::size_t length = 0;
    U16_APPEND_UNSAFE(units, length, c);
    return { units, length };
}

} // namespace

std::string CharacterClassifier::codeGroupsOf(char32_t c)
{
    c = meantCharacter(c);
    char16_t units[U16_MAX_LENGTH];
    const std::u16string_view ch = utf16Of(c, units);

    // Before the code page test, which ゔ would fail while ヴ passes.
    if (std::optional<std::string> voiced = voicedKanaCodeGroups(ch)) {
        return *std::move(voiced);
    }
    const std::optional<std::int16_t> value = codePage932_.characterCodeValue(c);
    if (!value) {
        return {};
    }

    for (const ValueRange &range : kValueRanges) {
        if (range.lowest <= *value && *value <= range.highest) {
            return std::string(range.lookup(ch));
        }
    }
    if (const std::optional<std::string_view> codeGroup = symbolCodeGroup(*value)) {
        return std::string(*codeGroup);
    }
    if (const std::optional<std::string_view> codeGroup = wideSymbolCodeGroup(ch)) {
        return std::string(*codeGroup);
    }
    return unclassifiedCodeGroups(ch);
}

std::optional<std::string_view> CharacterClassifier::wideSymbolCodeGroup(std::u16string_view ch)
{
    // An input method types ー, ？ and the ideographic space; they mean what ｰ, ? and the space
    // mean.
    const std::u16string narrow = textComparison().narrowForm(ch);
    if (narrow.size() != 1 || narrow == ch) {
        return std::nullopt;
    }
    const std::optional<std::int16_t> value = codePage932_.characterCodeValue(narrow[0]);
    return value ? symbolCodeGroup(*value) : std::nullopt;
}

std::optional<std::string> CharacterClassifier::voicedKanaCodeGroups(std::u16string_view ch)
{
    // A full-width or hiragana voiced kana converts as its half-width spelling, ガ as ｶﾞ, when
    // the tables know its kana (ヸ, whose ヰ has no half-width form, gives nothing).
    const std::u16string narrow = textComparison().narrowForm(ch);
    if (!isVoicedKanaSpelling(narrow)) {
        return std::nullopt;
    }
    const std::string_view kana = SubJpnChar(std::u16string_view(narrow).substr(0, 1));
    if (kana.empty()) {
        return std::nullopt;
    }
    return std::string(kana) + codeGroupsOf(narrow[1]);
}

std::string CharacterClassifier::unclassifiedCodeGroups(std::u16string_view ch)
{
    std::string codeGroups(namedMarkCodeGroup(ch));
    for (const Lookup lookup : kUnclassifiedLookups) {
        const std::string_view codeGroup = lookup(ch);
        if (!codeGroup.empty()) {
            codeGroups += codeGroup;
            break;
        }
    }
    return codeGroups;
}

} // namespace pipirun
