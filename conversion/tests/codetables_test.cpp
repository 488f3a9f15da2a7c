// Every pair of the four code tables and every row of the symbol table, typed here on their
// own, so that a wrong entry in the program's tables cannot pass unseen.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <pipirun/encoder.h>

#include "lookups.h"
#include "utf8.h"

namespace pipirun {
namespace {

constexpr ConversionOptions kNeither { false, false };

// A key of a table, the other forms of it that the comparison equates with it (small
// letters, full-width forms, hiragana), and its code group.
struct TablePair
{
    std::vector<std::u16string_view> forms; // the key first
    std::string_view codeGroup;
};

struct CodeTable
{
    const char *name;
    Lookup lookup;
    std::vector<TablePair> pairs;
};

const std::vector<CodeTable> &codeTables()
{
    static const std::vector<CodeTable> tables = {
        { "SubNum",
          SubNum,
          {
              { { u"0", u"０" }, "00 " },
              { { u"1", u"１" }, "96 " },
              { { u"2", u"２" }, "97 " },
              { { u"3", u"３" }, "98 " },
              { { u"4", u"４" }, "99 " },
              { { u"5", u"５" }, "90 " },
              { { u"6", u"６" }, "06 " },
              { { u"7", u"７" }, "07 " },
              { { u"8", u"８" }, "08 " },
              { { u"9", u"９" }, "09 " },
          } },
        { "subEChar",
          subEChar,
          {
              { { u"A", u"a", u"Ａ", u"ａ" }, "16 " }, { { u"B", u"b", u"Ｂ", u"ｂ" }, "17 " },
              { { u"C", u"c", u"Ｃ", u"ｃ" }, "18 " }, { { u"D", u"d", u"Ｄ", u"ｄ" }, "19 " },
              { { u"E", u"e", u"Ｅ", u"ｅ" }, "10 " }, { { u"F", u"f", u"Ｆ", u"ｆ" }, "26 " },
              { { u"G", u"g", u"Ｇ", u"ｇ" }, "27 " }, { { u"H", u"h", u"Ｈ", u"ｈ" }, "28 " },
              { { u"I", u"i", u"Ｉ", u"ｉ" }, "29 " }, { { u"J", u"j", u"Ｊ", u"ｊ" }, "20 " },
              { { u"K", u"k", u"Ｋ", u"ｋ" }, "36 " }, { { u"L", u"l", u"Ｌ", u"ｌ" }, "37 " },
              { { u"M", u"m", u"Ｍ", u"ｍ" }, "38 " }, { { u"N", u"n", u"Ｎ", u"ｎ" }, "39 " },
              { { u"O", u"o", u"Ｏ", u"ｏ" }, "30 " }, { { u"P", u"p", u"Ｐ", u"ｐ" }, "46 " },
              { { u"Q", u"q", u"Ｑ", u"ｑ" }, "47 " }, { { u"R", u"r", u"Ｒ", u"ｒ" }, "48 " },
              { { u"S", u"s", u"Ｓ", u"ｓ" }, "49 " }, { { u"T", u"t", u"Ｔ", u"ｔ" }, "40 " },
              { { u"U", u"u", u"Ｕ", u"ｕ" }, "56 " }, { { u"V", u"v", u"Ｖ", u"ｖ" }, "57 " },
              { { u"W", u"w", u"Ｗ", u"ｗ" }, "58 " }, { { u"X", u"x", u"Ｘ", u"ｘ" }, "59 " },
              { { u"Y", u"y", u"Ｙ", u"ｙ" }, "50 " }, { { u"Z", u"z", u"Ｚ", u"ｚ" }, "66 " },
          } },
        { "SubJpnChar",
          SubJpnChar,
          {
              { { u"ｱ", u"ア", u"あ" }, "11 " }, { { u"ｲ", u"イ", u"い" }, "12 " },
              { { u"ｳ", u"ウ", u"う" }, "13 " }, { { u"ｴ", u"エ", u"え" }, "14 " },
              { { u"ｵ", u"オ", u"お" }, "15 " }, { { u"ｶ", u"カ", u"か" }, "21 " },
              { { u"ｷ", u"キ", u"き" }, "22 " }, { { u"ｸ", u"ク", u"く" }, "23 " },
              { { u"ｹ", u"ケ", u"け" }, "24 " }, { { u"ｺ", u"コ", u"こ" }, "25 " },
              { { u"ｻ", u"サ", u"さ" }, "31 " }, { { u"ｼ", u"シ", u"し" }, "32 " },
              { { u"ｽ", u"ス", u"す" }, "33 " }, { { u"ｾ", u"セ", u"せ" }, "34 " },
              { { u"ｿ", u"ソ", u"そ" }, "35 " }, { { u"ﾀ", u"タ", u"た" }, "41 " },
              { { u"ﾁ", u"チ", u"ち" }, "42 " }, { { u"ﾂ", u"ツ", u"つ" }, "43 " },
              { { u"ﾃ", u"テ", u"て" }, "44 " }, { { u"ﾄ", u"ト", u"と" }, "45 " },
              { { u"ﾅ", u"ナ", u"な" }, "51 " }, { { u"ﾆ", u"ニ", u"に" }, "52 " },
              { { u"ﾇ", u"ヌ", u"ぬ" }, "53 " }, { { u"ﾈ", u"ネ", u"ね" }, "54 " },
              { { u"ﾉ", u"ノ", u"の" }, "55 " }, { { u"ﾊ", u"ハ", u"は" }, "61 " },
              { { u"ﾋ", u"ヒ", u"ひ" }, "62 " }, { { u"ﾌ", u"フ", u"ふ" }, "63 " },
              { { u"ﾍ", u"ヘ", u"へ" }, "64 " }, { { u"ﾎ", u"ホ", u"ほ" }, "65 " },
              { { u"ﾏ", u"マ", u"ま" }, "71 " }, { { u"ﾐ", u"ミ", u"み" }, "72 " },
              { { u"ﾑ", u"ム", u"む" }, "73 " }, { { u"ﾒ", u"メ", u"め" }, "74 " },
              { { u"ﾓ", u"モ", u"も" }, "75 " }, { { u"ﾔ", u"ヤ", u"や" }, "81 " },
              { { u"ﾕ", u"ユ", u"ゆ" }, "83 " }, { { u"ﾖ", u"ヨ", u"よ" }, "85 " },
              { { u"ﾗ", u"ラ", u"ら" }, "91 " }, { { u"ﾘ", u"リ", u"り" }, "92 " },
              { { u"ﾙ", u"ル", u"る" }, "93 " }, { { u"ﾚ", u"レ", u"れ" }, "94 " },
              { { u"ﾛ", u"ロ", u"ろ" }, "95 " }, { { u"ﾜ", u"ワ", u"わ" }, "01 " },
              { { u"ｦ", u"ヲ", u"を" }, "02 " }, { { u"ﾝ", u"ン", u"ん" }, "03 " },
          } },
        { "SubSJChar",
          SubSJChar,
          {
              { { u"ｦ", u"ヲ", u"を" }, "02 " },
              { { u"ｧ", u"ァ", u"ぁ" }, "11 " },
              { { u"ｨ", u"ィ", u"ぃ" }, "12 " },
              { { u"ｩ", u"ゥ", u"ぅ" }, "13 " },
              { { u"ｪ", u"ェ", u"ぇ" }, "14 " },
              { { u"ｫ", u"ォ", u"ぉ" }, "15 " },
              { { u"ｬ", u"ャ", u"ゃ" }, "81 " },
              { { u"ｭ", u"ュ", u"ゅ" }, "83 " },
              { { u"ｮ", u"ョ", u"ょ" }, "85 " },
              { { u"ｯ", u"ッ", u"っ" }, "43 " },
          } },
    };
    return tables;
}

struct PairCase
{
    const CodeTable *table;
    TablePair pair;
};

std::vector<PairCase> everyPair()
{
    std::vector<PairCase> cases;
    for (const CodeTable &table : codeTables()) {
        for (const TablePair &pair : table.pairs) {
            cases.push_back({ &table, pair });
        }
    }
    return cases;
}

std::string pairName(const testing::TestParamInfo<PairCase> &info)
{
    const std::string_view codeGroup = info.param.pair.codeGroup;
    return std::string(info.param.table->name) + "_" + std::string(codeGroup.substr(0, 2));
}

class CodeTablePairTest : public testing::TestWithParam<PairCase>
{
};

TEST_P(CodeTablePairTest, EveryFormGivesTheCodeGroupByItsLookupAndByTheConversion)
{
    const PairCase &c = GetParam();
    for (const std::u16string_view form : c.pair.forms) {
        EXPECT_EQ(c.table->lookup(form), c.pair.codeGroup)
            << c.table->name << "(" << utf8(form) << ")";
        EXPECT_EQ(convertMessage(form, kNeither), c.pair.codeGroup) << utf8(form);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPair, CodeTablePairTest, testing::ValuesIn(everyPair()), pairName);

// A row of the symbol table: every character of it gives the code group.
struct SymbolRow
{
    const char *name;
    std::vector<std::u16string_view> characters;
    std::string_view codeGroup;
};

class SymbolRowTest : public testing::TestWithParam<SymbolRow>
{
};

TEST_P(SymbolRowTest, EveryCharacterOfTheRowGivesTheCodeGroup)
{
    for (const std::u16string_view character : GetParam().characters) {
        EXPECT_EQ(convertMessage(character, kNeither), GetParam().codeGroup) << utf8(character);
    }
}

std::string rowName(const testing::TestParamInfo<SymbolRow> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, SymbolRowTest,
    testing::Values(
        SymbolRow { "SpaceAndNoBreakSpace", { u" ", u"\u00A0" }, "88 " },
        SymbolRow { "QuotationAndVoicingMark", { u"\"", u"ﾞ" }, "04 " },
        SymbolRow { "FullStopAndSemiVoicingMark", { u"｡", u"ﾟ" }, "05 " },
        SymbolRow { "HyphenAndProlongedSoundMark", { u"-", u"ｰ" }, "69 " },
        SymbolRow { "OpeningBrackets", { u"(", u"<", u"[", u"{", u"｢" }, "82 " },
        SymbolRow { "ClosingBrackets", { u")", u">", u"]", u"}", u"｣" }, "84 " },
        SymbolRow { "Slash", { u"/" }, "60 " }, SymbolRow { "Backslash", { u"\\" }, "76 " },
        SymbolRow { "QuestionMark", { u"?" }, "67 " }, SymbolRow { "NumberSign", { u"#" }, "87 " },
        SymbolRow { "ExclamationMark", { u"!" }, "68 " }, SymbolRow { "Asterisk", { u"*" }, "86 " },
        SymbolRow { "Ampersand", { u"&" }, "77 " }, SymbolRow { "EighthNote", { u"♪" }, "89 " },
        SymbolRow { "TelephoneSign", { u"℡" }, "79 " }),
    rowName);

TEST(NamedMarks, EighthNoteAndTelephoneSignHaveTheirCodeGroups)
{
    EXPECT_EQ(namedMarkCodeGroup(u"♪"), "89 ");
    EXPECT_EQ(namedMarkCodeGroup(u"℡"), "79 ");
}

} // namespace
} // namespace pipirun
