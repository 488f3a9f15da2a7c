// The full-width and ideographic forms of the conversion's symbols, as a Japanese input method
// types them, each with the code group of its half-width form; for every front end's tests.
#pragma once

#include <array>
#include <string_view>

namespace pipirun::testsupport {

struct WideSymbol
{
    const char *name;
    std::string_view utf8;
    std::string_view codeGroup; // two digits and no space; empty for none
};

// Each symbol is tried between ｱ and ｲ, so that it is seen to take its place in the message.
inline constexpr std::string_view kBefore = "ｱ";
inline constexpr std::string_view kAfter = "ｲ";

inline constexpr std::array<WideSymbol, 25> kWideSymbols = { {
    { "ProlongedSoundMark", "ー", "69" }, // U+30FC
    { "FullWidthHyphenMinus", "－", "69" },
    { "IdeographicSpace", "\u3000", "88" },
    { "FullWidthQuotationMark", "＂", "04" },
    { "IdeographicFullStop", "。", "05" },
    { "FullWidthQuestionMark", "？", "67" },
    { "FullWidthExclamationMark", "！", "68" },
    { "FullWidthLeftParenthesis", "（", "82" },
    { "FullWidthLeftSquareBracket", "［", "82" },
    { "FullWidthLeftCurlyBracket", "｛", "82" },
    { "FullWidthLessThanSign", "＜", "82" },
    { "LeftCornerBracket", "「", "82" },
    { "FullWidthRightParenthesis", "）", "84" },
    { "FullWidthRightSquareBracket", "］", "84" },
    { "FullWidthRightCurlyBracket", "｝", "84" },
    { "FullWidthGreaterThanSign", "＞", "84" },
    { "RightCornerBracket", "」", "84" },
    { "FullWidthSolidus", "／", "60" },
    { "FullWidthReverseSolidus", "＼", "76" },
    { "FullWidthNumberSign", "＃", "87" },
    { "FullWidthAsterisk", "＊", "86" },
    { "FullWidthAmpersand", "＆", "77" },
    // Forms of characters that have no code stay without one.
    { "FullWidthCommercialAt", "＠", "" },
    { "IdeographicComma", "、", "" },
    { "KatakanaMiddleDot", "・", "" },
} };

} // namespace pipirun::testsupport
