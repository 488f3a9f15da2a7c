#include <gtest/gtest.h>

#include <future>
#include <vector>

#include <pipirun/codepage932.h>
#include <pipirun/conversiontable.h>
#include <pipirun/encoder.h>

#include "characterclassifier.h"
#include "utf8.h"

namespace pipirun {
namespace {

constexpr ConversionOptions kBoth { true, true };
constexpr ConversionOptions kPrefixOnly { true, false };
constexpr ConversionOptions kNeither { false, false };

struct ConversionCase
{
    const char *name;
    std::u16string_view message;
    ConversionOptions options;
    std::string_view digits;
};

class ConversionTest : public testing::TestWithParam<ConversionCase>
{
};

TEST_P(ConversionTest, GivesTheDigitText)
{
    const ConversionCase &c = GetParam();
    EXPECT_EQ(convertMessage(c.message, c.options), c.digits) << utf8(c.message);
}

std::string caseName(const testing::TestParamInfo<ConversionCase> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ConversionTest,
    testing::Values(
        ConversionCase { "BothOptions", u"ｱｲｳ", kBoth, "*2*2 11 12 13 ##" },
        ConversionCase { "NoOptions", u"ｱｲｳ", kNeither, "11 12 13 " },
        ConversionCase { "PrefixOnly", u"abc", kPrefixOnly, "*2*2 16 17 18 " },
        ConversionCase { "SuffixOnly", u"Z", { false, true }, "66 ##" },
        ConversionCase { "HalfWidthVoicedKana", u"ｶﾞｯｺｳ", kNeither, "21 04 43 25 13 " },
        ConversionCase { "Space", u"A B", kNeither, "16 88 17 " },
        ConversionCase { "LineBreaksDropped", u"ｱ\r\nｲ\nｳ", kNeither, "11 12 13 " },
        ConversionCase { "NamedMarks", u"♪℡", kNeither, "89 79 " },
        ConversionCase { "OnlyDroppedCharacters", u"$%@", kBoth, "*2*2 ##" },
        ConversionCase { "Brackets", u"(ﾃｽﾄ)", kNeither, "82 44 33 45 84 " },
        ConversionCase { "Symbols", u"\"ﾞ｡ﾟ-ｰ<[{｢>]}｣/\\?#!*&", kNeither,
                         "04 04 05 05 69 69 82 82 82 82 84 84 84 84 60 76 67 87 68 86 77 " },
        ConversionCase { "OtherAsciiDropped", u"$%',.:;=@^_`|~+\t\x7F", kNeither, "" },
        ConversionCase { "HalfWidthWoAndN", u"ｦﾝ", kNeither, "02 03 " },
        ConversionCase { "FullWidthLettersDigitsAndKana", u"Ａｂ１アあ", kNeither,
                         "16 17 96 11 11 " },
        ConversionCase { "SmallKanaFullWidthAndHiragana", u"ァっョ", kNeither, "11 43 85 " },
        ConversionCase { "FullWidthSymbols", u"（　）ー。", kNeither, "82 88 84 69 05 " },
        ConversionCase { "OtherFullWidthSymbolsDropped", u"＄％＠、・～", kNeither, "" },
        ConversionCase { "KanjiDropped", u"東京", kNeither, "" },
        ConversionCase { "CompatibilityFormsDropped", u"①Ⅰ〇", kNeither, "" }),
    caseName);

// Where the rules leave the choice: one answer from the lookups, nothing for characters
// outside code page 932, voiced kana as their half-width spelling.
INSTANTIATE_TEST_SUITE_P(
    Choices, ConversionTest,
    testing::Values(
        // Full-width ヲ and hiragana を match two lookups; only the first answer counts.
        ConversionCase { "FullWidthWoOnce", u"ヲ", kNeither, "02 " },
        ConversionCase { "HiraganaWoOnce", u"を", kNeither, "02 " },
        // Characters that code page 932 cannot represent give nothing, not "?".
        ConversionCase { "AccentedLetterDropped", u"é", kNeither, "" },
        ConversionCase { "EmojiDropped", u"a😀b", kNeither, "16 17 " },
        ConversionCase { "FallbackOnlyDropped", u"¥", kNeither, "" },
        ConversionCase { "LoneSurrogatesDropped", u"\xD800ｱ\xDC00", kNeither, "11 " },
        // A voiced kana gives its base kana and the mark, as its half-width spelling does.
        ConversionCase { "HiraganaVoiced", u"がっこう", kNeither, "21 04 43 25 13 " },
        ConversionCase { "KatakanaVoiced", u"ガ", kNeither, "21 04 " },
        ConversionCase { "SemiVoiced", u"パぽ", kNeither, "61 05 65 05 " },
        ConversionCase { "Vu", u"ヴ", kNeither, "13 04 " },
        // Outside code page 932, but a voiced kana of the tables all the same.
        ConversionCase { "HiraganaVu", u"ゔ", kNeither, "13 04 " },
        ConversionCase { "VoicedWaAndWo", u"ヷヺ", kNeither, "01 04 02 04 " },
        ConversionCase { "VoicedKanaOfNoTableDropped", u"ヸヹ", kNeither, "" },
        // The window's text box makes a no-break space a space; every front end agrees.
        ConversionCase { "NoBreakSpace", u"A\u00A0B", kNeither, "16 88 17 " },
        // A decomposed voiced kana, the combining mark after its kana, as the composed one.
        ConversionCase { "DecomposedVoiced", u"\u30AB\u3099\u304B\u3099", kNeither,
                         "21 04 21 04 " },
        ConversionCase { "DecomposedSemiVoiced", u"\u30CF\u309A", kNeither, "61 05 " },
        ConversionCase { "CombiningMarkAlone", u"\u3099\u309A", kNeither, "04 05 " },
        ConversionCase { "VoicedIterationMarkDropped", u"ヾゞ", kNeither, "" }),
    caseName);

TEST(Conversion, EmptyMessageGivesNothingWhateverTheOptions)
{
    EXPECT_EQ(convertMessage(u"", kBoth), std::nullopt);
    EXPECT_EQ(convertMessage(u"", kNeither), std::nullopt);
}

TEST(Conversion, ConvertsMessagesOfAnyLengthWhole)
{
    constexpr std::size_t kLength = 100'000; // far past a signed 16-bit count
    const std::optional<std::string> digits = convertMessage(std::u16string(kLength, u'ｶ'), kBoth);
    ASSERT_TRUE(digits);
    EXPECT_EQ(digits->size(), 5 + 3 * kLength + 2);
    EXPECT_TRUE(digits->starts_with("*2*2 21 21 "));
    EXPECT_TRUE(digits->ends_with("21 21 ##"));
}

// The conversion reads a table that the classifier made when the project was built; it must
// give what the classifier gives for every code point, surrogates included, whether asked
// for one character or for a message of one code unit.
TEST(Conversion, MatchesTheClassifierForEveryCodePoint)
{
    CharacterClassifier classifier;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const std::string expected = classifier.codeGroupsOf(c);
        ASSERT_EQ(conversiontable::codeGroupsOf(c), expected)
            << std::hex << static_cast<std::uint32_t>(c);
        if (c <= 0xFFFF) {
            const std::u16string message(1, static_cast<char16_t>(c));
            ASSERT_EQ(convertMessage(message, kNeither), expected)
                << std::hex << static_cast<std::uint32_t>(c);
        }
    }
}

TEST(Conversion, ConvertsFromSeveralThreadsAtOnce)
{
    constexpr int kThreadCount = 8;
    const auto convert = [] {
        return std::pair(convertMessage(u"がっこう♪", kNeither), toCodePage932(u"ｱ\u3000"));
    };
    std::vector<std::future<std::pair<std::optional<std::string>, std::string>>> results;
    for (int i = 0; i < kThreadCount; ++i) {
        results.push_back(std::async(std::launch::async, convert));
    }
    for (auto &result : results) {
        const auto [digits, bytes] = result.get();
        EXPECT_EQ(digits, "21 04 43 25 13 89 ");
        EXPECT_EQ(bytes, "\xB1\x81\x40");
    }
}

} // namespace
} // namespace pipirun
