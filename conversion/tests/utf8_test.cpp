#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <pipirun/utf8.h>

namespace pipirun {
namespace {

using namespace std::string_view_literals;

struct Decoded
{
    bool accepted = true;
    bool atBoundary = true;
    std::u32string characters;
};

// `bytes` given to one decoder in pieces of `pieceBytes`.
Decoded decodeInPieces(std::string_view bytes, std::size_t pieceBytes, Utf8Decoder &decoder)
{
    Decoded decoded;
    const auto emit = [&decoded](char32_t c) { decoded.characters.push_back(c); };
    for (std::size_t start = 0; start < bytes.size() && decoded.accepted; start += pieceBytes) {
        decoded.accepted = decoder.decode(bytes.substr(start, pieceBytes), emit);
    }
    decoded.atBoundary = decoder.atCharacterBoundary();
    return decoded;
}

struct WellFormedCase
{
    std::string_view bytes;
    std::u32string_view characters;
};

class WellFormedUtf8Test : public testing::TestWithParam<WellFormedCase>
{
};

TEST_P(WellFormedUtf8Test, GivesTheSameCharactersHoweverTheBytesAreSplit)
{
    const WellFormedCase &c = GetParam();
    for (std::size_t pieceBytes = 1; pieceBytes <= c.bytes.size(); ++pieceBytes) {
        Utf8Decoder decoder;
        const Decoded decoded = decodeInPieces(c.bytes, pieceBytes, decoder);
        EXPECT_TRUE(decoded.accepted) << "pieces of " << pieceBytes;
        EXPECT_TRUE(decoded.atBoundary) << "pieces of " << pieceBytes;
        EXPECT_EQ(decoded.characters, c.characters) << "pieces of " << pieceBytes;
    }
}

// The first and last code point of each length and around the surrogates.
INSTANTIATE_TEST_SUITE_P(
    Limits, WellFormedUtf8Test,
    testing::Values(WellFormedCase { "\x00\x7F"sv, U"\u0000\u007F"sv },
                    WellFormedCase { "\xC2\x80\xDF\xBF", U"\u0080\u07FF" },
                    WellFormedCase { "\xE0\xA0\x80\xED\x9F\xBF", U"\u0800\uD7FF" },
                    WellFormedCase { "\xEE\x80\x80\xEF\xBF\xBF", U"\uE000\uFFFF" },
                    WellFormedCase { "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", U"\U00010000\U0010FFFF" },
                    WellFormedCase { "aｱ😀b", U"aｱ😀b" }));

struct IllFormedCase
{
    const char *name;
    std::string_view bytes;
    std::uint64_t characterStart;
    std::uint64_t failedByte;
    std::u32string_view charactersBefore;
};

class IllFormedUtf8Test : public testing::TestWithParam<IllFormedCase>
{
};

TEST_P(IllFormedUtf8Test, StopsAtTheFirstByteThatCannotBeThere)
{
    const IllFormedCase &c = GetParam();
    for (std::size_t pieceBytes = 1; pieceBytes <= c.bytes.size(); ++pieceBytes) {
        Utf8Decoder decoder;
        const Decoded decoded = decodeInPieces(c.bytes, pieceBytes, decoder);
        EXPECT_FALSE(decoded.accepted) << "pieces of " << pieceBytes;
        EXPECT_EQ(decoded.characters, c.charactersBefore) << "pieces of " << pieceBytes;
        EXPECT_EQ(decoder.characterStart(), c.characterStart) << "pieces of " << pieceBytes;
        EXPECT_EQ(decoder.failedByte(), c.failedByte) << "pieces of " << pieceBytes;
        EXPECT_FALSE(decoder.decode("a", [](char32_t) { FAIL() << "decoded after a failure"; }));
    }
}

std::string illFormedName(const testing::TestParamInfo<IllFormedCase> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Refused, IllFormedUtf8Test,
    testing::Values(IllFormedCase { "LoneContinuation", "a\x80", 1, 1, U"a" },
                    IllFormedCase { "OverlongTwoBytes", "\xC0\xAF", 0, 0, U"" },
                    IllFormedCase { "OverlongLeadC1", "\xC1\xBF", 0, 0, U"" },
                    IllFormedCase { "OverlongThreeBytes", "\xE0\x9F\xBF", 0, 1, U"" },
                    IllFormedCase { "OverlongFourBytes", "\xF0\x8F\xBF\xBF", 0, 1, U"" },
                    IllFormedCase { "EncodedSurrogate", "ｱ\xED\xA0\x80", 3, 4, U"ｱ" },
                    IllFormedCase { "PastTheLastCodePoint", "\xF4\x90\x80\x80", 0, 1, U"" },
                    IllFormedCase { "LeadF5", "\xF5\x80\x80\x80", 0, 0, U"" },
                    IllFormedCase { "ByteFF", "ab\xFF", 2, 2, U"ab" },
                    IllFormedCase { "CutShortByAscii",
                                    "\xE3\x81"
                                    "A",
                                    0, 2, U"" },
                    IllFormedCase { "CutShortByALead", "\xF0\x9F\x98\xE3\x81\x82", 0, 3, U"" }),
    illFormedName);

TEST(Utf8Decoder, KnowsAnInputThatEndsInsideACharacter)
{
    Utf8Decoder decoder;
    const Decoded decoded = decodeInPieces("ab\xE3\x81", 1, decoder);
    EXPECT_TRUE(decoded.accepted);
    EXPECT_FALSE(decoded.atBoundary);
    EXPECT_EQ(decoded.characters, U"ab");
    EXPECT_EQ(decoder.characterStart(), 2u);
}

TEST(Utf8Decoder, CountsOffsetsOverEveryPiece)
{
    Utf8Decoder decoder;
    const auto ignore = [](char32_t) {};
    ASSERT_TRUE(decoder.decode("ｱｲ", ignore));
    ASSERT_TRUE(decoder.decode("\xE3", ignore));
    EXPECT_FALSE(decoder.decode("\x81\xFF", ignore));
    EXPECT_EQ(decoder.characterStart(), 6u);
    EXPECT_EQ(decoder.failedByte(), 8u);
}

struct SkippingCase
{
    std::string_view bytes;
    std::u16string_view text;
};

class Utf8SkippingErrorsTest : public testing::TestWithParam<SkippingCase>
{
};

TEST_P(Utf8SkippingErrorsTest, LeavesOutEachIllFormedPart)
{
    EXPECT_EQ(utf16FromUtf8SkippingErrors(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Parts, Utf8SkippingErrorsTest,
                         testing::Values(SkippingCase { "a\xFF\x80"
                                                        "b",
                                                        u"ab" },
                                         SkippingCase {
                                             "\xE3\x81"
                                             "a",
                                             u"a" }, // the cut-short character's next byte
                                         SkippingCase { "\xE3\x81\xE3\x81\x82", u"あ" },
                                         SkippingCase { "1\xED\xA0\x80"
                                                        "2",
                                                        u"12" },
                                         SkippingCase { "1😀2\xF0\x9F\x98", u"1😀2" }));

TEST(Utf16FromUtf8, PairsSurrogatesAndRefusesIllFormedOrUnfinishedInput)
{
    EXPECT_EQ(utf16FromUtf8("a😀ｱ"), u"a😀ｱ");
    EXPECT_EQ(utf16FromUtf8(""), u"");
    EXPECT_EQ(utf16FromUtf8("a\xFF"), std::nullopt);
    EXPECT_EQ(utf16FromUtf8("a\xE3\x81"), std::nullopt);
}

} // namespace
} // namespace pipirun
