// The code tables read backwards: what a pager shows for each code group.
#pragma once

#include <array>
#include <string_view>

namespace pipirun {

// Shown for a code group that no table gives.
inline constexpr std::string_view kNoCharacter = "〓";

// Indexed by the group's number. Each entry is a character whose conversion gives the group
// back: kana in their half-width large form (small kana share it), letters as capitals, and
// for a symbol group the form a pager shows.
inline constexpr std::array<std::string_view, 100> kCodeGroupCharacters = {
    // 00-09: the ﾜ series, the voicing marks, the digits 6 to 9 and 0
    "0",
    "ﾜ",
    "ｦ",
    "ﾝ",
    "ﾞ",
    "ﾟ",
    "6",
    "7",
    "8",
    "9",
    // 10-19: the ｱ series, A to E
    "E",
    "ｱ",
    "ｲ",
    "ｳ",
    "ｴ",
    "ｵ",
    "A",
    "B",
    "C",
    "D",
    // 20-29: the ｶ series, F to J
    "J",
    "ｶ",
    "ｷ",
    "ｸ",
    "ｹ",
    "ｺ",
    "F",
    "G",
    "H",
    "I",
    // 30-39: the ｻ series, K to O
    "O",
    "ｻ",
    "ｼ",
    "ｽ",
    "ｾ",
    "ｿ",
    "K",
    "L",
    "M",
    "N",
    // 40-49: the ﾀ series, P to T
    "T",
    "ﾀ",
    "ﾁ",
    "ﾂ",
    "ﾃ",
    "ﾄ",
    "P",
    "Q",
    "R",
    "S",
    // 50-59: the ﾅ series, U to Y
    "Y",
    "ﾅ",
    "ﾆ",
    "ﾇ",
    "ﾈ",
    "ﾉ",
    "U",
    "V",
    "W",
    "X",
    // 60-69: the ﾊ series, Z and symbols
    "/",
    "ﾊ",
    "ﾋ",
    "ﾌ",
    "ﾍ",
    "ﾎ",
    "Z",
    "?",
    "!",
    "ｰ",
    // 70-79: the ﾏ series and symbols
    kNoCharacter,
    "ﾏ",
    "ﾐ",
    "ﾑ",
    "ﾒ",
    "ﾓ",
    "\\",
    "&",
    kNoCharacter,
    "℡",
    // 80-89: the ﾔ series between brackets, symbols
    kNoCharacter,
    "ﾔ",
    "(",
    "ﾕ",
    ")",
    "ﾖ",
    "*",
    "#",
    " ",
    "♪",
    // 90-99: the ﾗ series, the digits 5 and 1 to 4
    "5",
    "ﾗ",
    "ﾘ",
    "ﾙ",
    "ﾚ",
    "ﾛ",
    "1",
    "2",
    "3",
    "4",
};

} // namespace pipirun
