// The constant tables of the message conversion.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace pipirun {

// One character and the code group it gives: two digits and a space.
struct CodeGroupPair
{
    std::u16string_view key;
    std::string_view codeGroup;
};

// Tried in this order; the first key equal to the character wins.
inline constexpr std::array<CodeGroupPair, 10> kDigitCodeGroups = { {
    { u"0", "00 " },
    { u"1", "96 " },
    { u"2", "97 " },
    { u"3", "98 " },
    { u"4", "99 " },
    { u"5", "90 " },
    { u"6", "06 " },
    { u"7", "07 " },
    { u"8", "08 " },
    { u"9", "09 " },
} };

// Capital keys; small letters find them because the comparison ignores case.
inline constexpr std::array<CodeGroupPair, 26> kLetterCodeGroups = { {
    { u"A", "16 " }, { u"B", "17 " }, { u"C", "18 " }, { u"D", "19 " }, { u"E", "10 " },
    { u"F", "26 " }, { u"G", "27 " }, { u"H", "28 " }, { u"I", "29 " }, { u"J", "20 " },
    { u"K", "36 " }, { u"L", "37 " }, { u"M", "38 " }, { u"N", "39 " }, { u"O", "30 " },
    { u"P", "46 " }, { u"Q", "47 " }, { u"R", "48 " }, { u"S", "49 " }, { u"T", "40 " },
    { u"U", "56 " }, { u"V", "57 " }, { u"W", "58 " }, { u"X", "59 " }, { u"Y", "50 " },
    { u"Z", "66 " },
} };

// Half-width katakana, one row per series: the first digit is the series, the second the
// position in it.
inline constexpr std::array<CodeGroupPair, 46> kKanaCodeGroups = { {
    { u"ｱ", "11 " }, { u"ｲ", "12 " }, { u"ｳ", "13 " }, { u"ｴ", "14 " }, { u"ｵ", "15 " },
    { u"ｶ", "21 " }, { u"ｷ", "22 " }, { u"ｸ", "23 " }, { u"ｹ", "24 " }, { u"ｺ", "25 " },
    { u"ｻ", "31 " }, { u"ｼ", "32 " }, { u"ｽ", "33 " }, { u"ｾ", "34 " }, { u"ｿ", "35 " },
    { u"ﾀ", "41 " }, { u"ﾁ", "42 " }, { u"ﾂ", "43 " }, { u"ﾃ", "44 " }, { u"ﾄ", "45 " },
    { u"ﾅ", "51 " }, { u"ﾆ", "52 " }, { u"ﾇ", "53 " }, { u"ﾈ", "54 " }, { u"ﾉ", "55 " },
    { u"ﾊ", "61 " }, { u"ﾋ", "62 " }, { u"ﾌ", "63 " }, { u"ﾍ", "64 " }, { u"ﾎ", "65 " },
    { u"ﾏ", "71 " }, { u"ﾐ", "72 " }, { u"ﾑ", "73 " }, { u"ﾒ", "74 " }, { u"ﾓ", "75 " },
    { u"ﾔ", "81 " }, { u"ﾕ", "83 " }, { u"ﾖ", "85 " }, { u"ﾗ", "91 " }, { u"ﾘ", "92 " },
    { u"ﾙ", "93 " }, { u"ﾚ", "94 " }, { u"ﾛ", "95 " }, { u"ﾜ", "01 " }, { u"ｦ", "02 " },
    { u"ﾝ", "03 " },
} };

// Small kana share the code group of their large form; ｦ is a key here as well.
inline constexpr std::array<CodeGroupPair, 10> kSmallKanaCodeGroups = { {
    { u"ｦ", "02 " },
    { u"ｧ", "11 " },
    { u"ｨ", "12 " },
    { u"ｩ", "13 " },
    { u"ｪ", "14 " },
    { u"ｫ", "15 " },
    { u"ｬ", "81 " },
    { u"ｭ", "83 " },
    { u"ｮ", "85 " },
    { u"ｯ", "43 " },
} };

// Marks found by comparison before the four lookups are asked.
inline constexpr std::array<CodeGroupPair, 2> kNamedMarkCodeGroups = { {
    { u"♪", "89 " },
    { u"℡", "79 " },
} };

// A symbol found by its code page 932 value; several values may share a code group.
struct SymbolCodeGroup
{
    std::int16_t characterCodeValue;
    std::string_view codeGroup;
};

inline constexpr std::array<SymbolCodeGroup, 25> kSymbolCodeGroups = { {
    { 32, "88 " },  { 160, "88 " }, // space, 0xA0
    { 34, "04 " },  { 222, "04 " }, // " ﾞ
    { 161, "05 " }, { 223, "05 " }, // ｡ ﾟ
    { 45, "69 " },  { 176, "69 " }, // - ｰ
    { 40, "82 " },  { 60, "82 " },  { 91, "82 " }, { 123, "82 " }, // ( < [ {
    { 162, "82 " }, // ｢
    { 41, "84 " },  { 62, "84 " },  { 93, "84 " }, { 125, "84 " }, // ) > ] }
    { 163, "84 " }, // ｣
    { 47, "60 " }, // /
    { 92, "76 " }, // backslash, byte 0x5C
    { 63, "67 " }, // ?
    { 35, "87 " }, // #
    { 33, "68 " }, // !
    { 42, "86 " }, // *
    { 38, "77 " }, // &
} };

} // namespace pipirun
