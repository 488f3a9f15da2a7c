#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <pipirun/decoder.h>
#include <pipirun/encoder.h>

#include "publishedcodes.h"
#include "utf8.h"

namespace pipirun {
namespace {

// Every key of the conversion (the first form of each table's pair, every character of a
// symbol row) by the group it gives.
std::map<std::string, std::set<std::string>> keysByGroup()
{
    std::map<std::string, std::set<std::string>> keys;
    const auto add = [&keys](std::u16string_view key, std::string_view codeGroup) {
        keys[std::string(codeGroup.substr(0, 2))].insert(utf8(key));
    };
    for (const published::CodeTable &table : published::codeTables()) {
        for (const published::TablePair &pair : table.pairs) {
            add(pair.forms.front(), pair.codeGroup);
        }
    }
    for (const published::SymbolRow &row : published::symbolRows()) {
        for (const std::u16string_view character : row.characters) {
            add(character, row.codeGroup);
        }
    }
    return keys;
}

std::string encodeWithoutLeadIn(const std::string &utf8)
{
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    const std::u16string message(text.getBuffer(), static_cast<std::size_t>(text.length()));
    return convertMessage(message, { .prefix = false, .suffix = false }).value_or("(empty)");
}

TEST(DecodeDigitsTest, EveryPublishedGroupDecodesToOneOfItsKeysThatEncodesBackToIt)
{
    for (const auto &[group, keys] : keysByGroup()) {
        const std::string decoded = decodeDigits(group);
        EXPECT_TRUE(keys.contains(decoded)) << group << " gave " << decoded;
        EXPECT_EQ(encodeWithoutLeadIn(decoded), group + " ") << group << " gave " << decoded;
    }
}

TEST(DecodeDigitsTest, OnlyTheGroupsNoTableGivesShowAsTheGetaMark)
{
    const auto keys = keysByGroup();
    std::vector<std::string> unknown;
    for (int number = 0; number < 100; ++number) {
        const std::string group { char('0' + number / 10), char('0' + number % 10) };
        if (!keys.contains(group)) {
            EXPECT_EQ(decodeDigits(group), "〓") << group;
            unknown.push_back(group);
        }
    }
    EXPECT_EQ(unknown, (std::vector<std::string> { "70", "78", "80" }));
}

struct DecodeCase
{
    const char *digits;
    const char *text;
};

class DecodeDigitsCaseTest : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(DecodeDigitsCaseTest, GivesTheText)
{
    EXPECT_EQ(decodeDigits(GetParam().digits), GetParam().text) << GetParam().digits;
}

INSTANTIATE_TEST_SUITE_P(
    Digits, DecodeDigitsCaseTest,
    testing::Values(
        DecodeCase { "21 04 43 25 13", "ｶﾞﾂｺｳ" }, // small kana in large form
        DecodeCase { "2104432513", "ｶﾞﾂｺｳ" }, // spaces are optional
        DecodeCase { "21 04\n43\t25-13 ", "ｶﾞﾂｺｳ" }, DecodeCase { "16 17 18", "ABC" }, // capitals
        DecodeCase { "61 05 88 96 00", "ﾊﾟ 10" }, DecodeCase { "82 44 33 45 84", "(ﾃｽﾄ)" },
        DecodeCase { "11 70 12", "ｱ〓ｲ" }, DecodeCase { "11 1", "ｱ1" }, // odd digit left at the end
        DecodeCase { "11*12#13", "ｱ*ｲ#ｳ" }, // * and # inside the groups
        DecodeCase { "1*12", "1*ｲ" }, // a mark between the digits of a group
        DecodeCase { "11 12 A", "ｱｲA" }, DecodeCase { "", "" }, DecodeCase { "   ", "" },
        // With a lead-in or a terminator the segments are read, one line each.
        DecodeCase { "*2*2 11 12 13 ##", "ｱｲｳ" }, DecodeCase { "14106##", "14106" },
        DecodeCase { "14106 # #", "14106" }, DecodeCase { "11 12 13 ##", "111213" },
        DecodeCase { "0312345678##*2*2 11 ##", "0312345678\nｱ" },
        DecodeCase { "0312345678 *2*2 11 ## 0451", "0312345678\nｱ\n0451" }));

TEST(DecodeDigitsTest, FullWidthComposesVoicedKanaAndWidensLettersAndDigits)
{
    const DecodeCase cases[] = {
        { "21 04 43 25 13", "ガツコウ" },
        { "61 05 14", "パエ" },
        { "16 96 88 18", "Ａ１　Ｃ" },
        { "04 11", "゛ア" }, // a mark with no kana before it stays a spacing mark
        { "16 04", "Ａ゛" },
        { "82 69 84 89", "（ー）♪" },
        { "11 1", "ア１" },
    };
    for (const DecodeCase &c : cases) {
        EXPECT_EQ(decodeDigits(c.digits, { .fullWidth = true }), c.text) << c.digits;
    }
}

using Kind = DigitSegment::Kind;

// A segment in a form that compares and prints.
struct Segment
{
    Kind kind;
    std::string digits;
    std::string text;
    bool terminated = true;

    bool operator==(const Segment &) const = default;
};

void PrintTo(const Segment &segment, std::ostream *out)
{
    *out << (segment.kind == Kind::Number ? "Number " : "Message ") << segment.digits << " \""
         << segment.text << "\"" << (segment.terminated ? "" : " unterminated");
}

std::vector<Segment> plain(const std::vector<DigitSegment> &segments)
{
    std::vector<Segment> result;
    for (const DigitSegment &s : segments) {
        result.push_back({ s.kind, s.digits, s.text, s.terminated });
    }
    return result;
}

struct SplitCase
{
    const char *stream;
    std::vector<Segment> segments;
};

TEST(SplitSegmentsTest, SplitsAStreamIntoNumbersAndMessages)
{
    const SplitCase cases[] = {
        { "", {} },
        { "0312345678", { { Kind::Number, "0312345678", "0312345678", false } } },
        { "*2*2 11 12 13 ##", { { Kind::Message, "*2*2111213##", "ｱｲｳ" } } },
        { "03-1234-5678 *2*2 11 12 13 ##",
          { { Kind::Number, "0312345678", "0312345678", false },
            { Kind::Message, "*2*2111213##", "ｱｲｳ" } } },
        { "*2*2 11 ## 0451 *2*2 12 ##",
          { { Kind::Message, "*2*211##", "ｱ" },
            { Kind::Number, "0451", "0451", false },
            { Kind::Message, "*2*212##", "ｲ" } } },
        // The stream ends before the terminator.
        { "*2*2 11 1", { { Kind::Message, "*2*2111", "ｱ1", false } } },
        { "*2*2", { { Kind::Message, "*2*2", "", false } } },
        { "*2*2##", { { Kind::Message, "*2*2##", "" } } },
        // A lead-in inside a message starts the next one.
        { "*2*2 11 *2*2 12 ##",
          { { Kind::Message, "*2*211", "ｱ", false }, { Kind::Message, "*2*212##", "ｲ" } } },
        { "*2*2 11 *2*2*2 12 ##",
          { { Kind::Message, "*2*211*2", "ｱ*2", false }, { Kind::Message, "*2*212##", "ｲ" } } },
        // Code groups never hold "*": before the first, the last "*2*2" is the lead-in.
        { "*2*2*2 ##", { { Kind::Number, "*2", "*2", false }, { Kind::Message, "*2*2##", "" } } },
        { "03*2*2*2 11 ##",
          { { Kind::Number, "03*2", "03*2", false }, { Kind::Message, "*2*211##", "ｱ" } } },
        { "*2*2 *2*2 12 ##",
          { { Kind::Number, "*2*2", "*2*2", false }, { Kind::Message, "*2*212##", "ｲ" } } },
        { "03 *2*2 *1",
          { { Kind::Number, "03", "03", false }, { Kind::Message, "*2*2*1", "*1", false } } },
        // A lone mark stays, in a message and in a number.
        { "*2*2 11#12 ##", { { Kind::Message, "*2*211#12##", "ｱ#ｲ" } } },
        // The first "##" ends the message wherever it falls: a mark cannot stand right before
        // it, and a message with a digit lost still ends.
        { "*2*2 11 # ##",
          { { Kind::Message, "*2*211##", "ｱ" }, { Kind::Number, "#", "#", false } } },
        { "*2*2 11 1 ##", { { Kind::Message, "*2*2111##", "ｱ1" } } },
        // "##" ends a number keyed alone, and is no part of it; alone it is nothing.
        { "14106##", { { Kind::Number, "14106##", "14106" } } },
        { "12##34*2", { { Kind::Number, "12##", "12" }, { Kind::Number, "34*2", "34*2", false } } },
        { "0840## *2*2 11 ##",
          { { Kind::Number, "0840##", "0840" }, { Kind::Message, "*2*211##", "ｱ" } } },
        { "03#*2*2 11 ##",
          { { Kind::Number, "03#", "03#", false }, { Kind::Message, "*2*211##", "ｱ" } } },
        { "##", {} },
        { "## 117 ##", { { Kind::Number, "117##", "117" } } },
        { "*2*", { { Kind::Number, "*2*", "*2*", false } } },
    };
    for (const SplitCase &c : cases) {
        EXPECT_EQ(plain(splitSegments(c.stream)), c.segments) << "stream \"" << c.stream << "\"";
    }
}

TEST(SplitSegmentsTest, FullWidthAppliesToMessagesOnly)
{
    const std::vector<DigitSegment> segments
        = splitSegments("0312 *2*2 21 04 16 ##", { .fullWidth = true });
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].text, "0312");
    EXPECT_EQ(segments[1].text, "ガＡ");
}

TEST(SegmentAssemblerTest, GivesEachSegmentAtTheDigitThatCompletesIt)
{
    SegmentAssembler assembler;
    const std::string stream = "0312*2*21112##*2*221";
    std::vector<std::pair<std::size_t, std::vector<DigitSegment>>> completed;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        std::vector<DigitSegment> segments = assembler.push(stream[i]);
        if (!segments.empty()) {
            completed.emplace_back(i, std::move(segments));
        }
    }
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_EQ(completed[0].first, 8u); // the first code group's, once the lead-in is sure
    EXPECT_EQ(plain(completed[0].second),
              (std::vector<Segment> { { Kind::Number, "0312", "0312", false } }));
    EXPECT_EQ(completed[1].first, 13u); // the second "#"
    EXPECT_EQ(plain(completed[1].second),
              (std::vector<Segment> { { Kind::Message, "*2*21112##", "ｱｲ" } }));

    EXPECT_EQ(assembler.pendingDigits(), "*2*221");
    EXPECT_EQ(plain(assembler.finish()),
              (std::vector<Segment> { { Kind::Message, "*2*221", "ｶ", false } }));
    EXPECT_EQ(assembler.pendingDigits(), "");
    EXPECT_TRUE(assembler.finish().empty());
}

TEST(SegmentAssemblerTest, HoldsWhatALeadInEndsUntilTheLeadInIsSure)
{
    using Completed = std::vector<std::pair<std::size_t, Segment>>;
    const struct
    {
        std::string_view stream;
        Completed completed; // the index of the digit that completes each segment
        std::string pending; // at the end of the stream
    } cases[] = {
        { "03*2*2*211##",
          { { 8, { Kind::Number, "03*2", "03*2", false } },
            { 11, { Kind::Message, "*2*211##", "ｱ" } } },
          "" },
        { "03*2*2##",
          { { 6, { Kind::Number, "03", "03", false } }, { 7, { Kind::Message, "*2*2##", "" } } },
          "" },
        { "03*2*2*", {}, "03*2*2*" },
        { "03*2*2*1", { { 7, { Kind::Number, "03", "03", false } } }, "*2*2*1" },
        { "*2*211*2*2*21", { { 12, { Kind::Message, "*2*211*2", "ｱ*2", false } } }, "*2*21" },
        { "*2*211###", { { 7, { Kind::Message, "*2*211##", "ｱ" } } }, "#" },
        { "*2*2111##", { { 8, { Kind::Message, "*2*2111##", "ｱ1" } } }, "" },
    };
    for (const auto &c : cases) {
        SegmentAssembler assembler;
        Completed completed;
        for (std::size_t i = 0; i < c.stream.size(); ++i) {
            for (const Segment &segment : plain(assembler.push(c.stream[i]))) {
                completed.emplace_back(i, segment);
            }
        }
        EXPECT_EQ(completed, c.completed) << c.stream;
        EXPECT_EQ(assembler.pendingDigits(), c.pending) << c.stream;
    }
}

TEST(SegmentAssemblerTest, DigitsWaitingPastTheTimeOutEndAsAtTheStreamsEnd)
{
    struct Heard
    {
        std::string_view digits;
        double atSeconds;
    };
    const struct
    {
        const char *name;
        std::vector<Heard> heard;
        double expireAtSeconds;
        std::vector<Segment> segments; // from the pushes, then from expire()
        std::string pending; // after expire()
    } cases[] = {
        { "a number not yet", { { "0312345", 0 } }, 9.9, {}, "0312345" },
        { "a number at the time-out",
          { { "0312345", 0 } },
          10,
          { { Kind::Number, "0312345", "0312345", false } },
          "" },
        { "a page long after a number",
          { { "0312345", 0 }, { "0398765432*2*211##", 60 } },
          60,
          { { Kind::Number, "0312345", "0312345", false },
            { Kind::Number, "0398765432", "0398765432", false },
            { Kind::Message, "*2*211##", "ｱ" } },
          "" },
        { "counted from the last digit", { { "03123", 0 }, { "45", 9 } }, 18.9, {}, "0312345" },
        { "a message cut short",
          { { "*2*2 11", 0 } },
          10,
          { { Kind::Message, "*2*211", "ｱ", false } },
          "" },
        { "a number and a lead-in",
          { { "03*2*2", 0 } },
          10,
          { { Kind::Number, "03", "03", false }, { Kind::Message, "*2*2", "", false } },
          "" },
        { "nothing waits after a terminator",
          { { "*2*2 11 ##", 0 } },
          100,
          { { Kind::Message, "*2*211##", "ｱ" } },
          "" },
    };
    for (const auto &c : cases) {
        SegmentAssembler assembler;
        std::vector<Segment> segments;
        for (const Heard &heard : c.heard) {
            for (const char digit : heard.digits) {
                for (const Segment &segment :
                     plain(assembler.push(digit, DigitTime(heard.atSeconds)))) {
                    segments.push_back(segment);
                }
            }
        }
        for (const Segment &segment : plain(assembler.expire(DigitTime(c.expireAtSeconds)))) {
            segments.push_back(segment);
        }
        EXPECT_EQ(segments, c.segments) << c.name;
        EXPECT_EQ(assembler.pendingDigits(), c.pending) << c.name;
    }
}

TEST(SegmentAssemblerTest, ExpiryIsTheTimeOutAfterTheLastDigitWhileDigitsWait)
{
    SegmentAssembler assembler({}, std::chrono::seconds(2));
    EXPECT_EQ(assembler.expiry(), std::nullopt);
    assembler.push('0', DigitTime(5));
    assembler.push(' ', DigitTime(6)); // a separator is no tone
    EXPECT_EQ(assembler.expiry(), DigitTime(7));
    EXPECT_TRUE(assembler.expire(DigitTime(6.9)).empty());
    EXPECT_EQ(plain(assembler.expire(DigitTime(7))),
              (std::vector<Segment> { { Kind::Number, "0", "0", false } }));
    EXPECT_EQ(assembler.expiry(), std::nullopt);

    // Digits pushed with no time wait for the stream's end.
    assembler.push('1');
    EXPECT_EQ(assembler.expiry(), std::nullopt);
    EXPECT_TRUE(assembler.expire(DigitTime(1e9)).empty());
    EXPECT_EQ(assembler.pendingDigits(), "1");
}

TEST(SegmentAssemblerTest, SeparatorsCompleteNothingAndAreNotPending)
{
    SegmentAssembler assembler;
    for (const char c : std::string_view("03 12-")) {
        EXPECT_TRUE(assembler.push(c).empty());
    }
    EXPECT_EQ(assembler.pendingDigits(), "0312");
}

} // namespace
} // namespace pipirun
