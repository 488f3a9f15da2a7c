/*
 * Drives the collector with tables of digit streams and compares number, text and digits of the
 * pages that come out. Untimed streams go through pagesOf(); timed ones are pushed digit by digit
 * and then expired, which also checks what is left waiting. Smaller tables cover the reading of
 * typed digits and their spacing. Start times are not compared.
 */
#include <pipirun/paging/pagecollector.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using pipirun::Page;

// One stream and the pages it must give, in order. The pages are written with three values, which
// leaves startedAt at its default.
struct StreamCase
{
    const char *name;
    const char *digits;
    std::vector<Page> pages; // number, text, digits
};

// The cases pin down what ends a page and which number goes with it. A number is used up by the
// message after it, so a second message has none. Of two lead-ins in a row, the first counts with
// the number: "117*2*2*2*211##" gives the number "117*2*2". A lone lead-in gives no page, yet
// after "03" it gives one with an empty text, so that the number is not lost.
const StreamCase kStreams[] = {
    { "NumberThenMessage", "0312345678*2*2111213##", { { "0312345678", "ｱｲｳ", "*2*2111213##" } } },
    { "MessageAlone", "*2*2111213##", { { "", "ｱｲｳ", "*2*2111213##" } } },
    { "NumberAlone", "0312345678", { { "0312345678", "", "0312345678" } } },
    { "EachMessageTakesTheNumberBeforeIt",
      "03*2*2111213##0120*2*21112##",
      { { "03", "ｱｲｳ", "*2*2111213##" }, { "0120", "ｱｲ", "*2*21112##" } } },
    { "SecondMessageWithoutNumber",
      "0312345678*2*2111213##*2*21112##",
      { { "0312345678", "ｱｲｳ", "*2*2111213##" }, { "", "ｱｲ", "*2*21112##" } } },
    { "LeadInEndsAnUnterminatedMessage",
      "*2*21112*2*213##",
      { { "", "ｱｲ", "*2*21112" }, { "", "ｳ", "*2*213##" } } },
    { "StreamEndsInsideAMessage", "045*2*2210443", { { "045", "ｶﾞﾂ", "*2*2210443" } } },
    { "NumberAfterTheLastMessage",
      "*2*211##0312345678",
      { { "", "ｱ", "*2*211##" }, { "0312345678", "", "0312345678" } } },
    { "NumberEndedByTerminator", "14106##", { { "14106", "", "14106##" } } },
    { "NumberPageThenMessage",
      "0840##*2*211##",
      { { "0840", "", "0840##" }, { "", "ｱ", "*2*211##" } } },
    { "NumberEndedByTerminatorBeforeALeadIn",
      "0312##*2*211##",
      { { "0312", "", "0312##" }, { "", "ｱ", "*2*211##" } } },
    { "NumberPageAfterAPage",
      "117*2*2*2*211##0840##",
      { { "117*2*2", "ｱ", "*2*211##" }, { "0840", "", "0840##" } } },
    { "TerminatorAloneIsNoPage", "##", {} },
    { "LeadInAloneIsNoPage", "*2*2", {} },
    { "NumberBeforeALeadInAlone", "03*2*2", { { "03", "", "*2*2" } } },
    { "Nothing", "", {} },
};

class PagesOfStream : public testing::TestWithParam<StreamCase>
{
};

TEST_P(PagesOfStream, PairsEachMessageWithTheNumberBeforeIt)
{
    const StreamCase &stream = GetParam();
    const std::vector<Page> pages = pipirun::pagesOf(stream.digits);
    // ASSERT, not EXPECT: the loop indexes both lists by the same count.
    ASSERT_EQ(pages.size(), stream.pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pages[i].number, stream.pages[i].number);
        EXPECT_EQ(pages[i].text, stream.pages[i].text);
        EXPECT_EQ(pages[i].digits, stream.pages[i].digits);
    }
}

// The name of each case becomes part of the test's name, for which GoogleTest takes letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pager, PagesOfStream, testing::ValuesIn(kStreams),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PageCollector, AMessageIsComplete_AtItsTerminatorAndNotBefore)
{
    pipirun::PageCollector collector;
    const std::string heard = "0312345678*2*2111213#";
    // The last character pushed here is a single "#", which must not end the message yet.
    for (const char digit : heard) {
        EXPECT_TRUE(collector.push(digit).empty()) << "at " << digit;
    }
    // By now the number has left the assembler for number_, yet the digits must still read as one
    // string, with nothing lost or doubled at the seam.
    EXPECT_EQ(collector.pendingDigits(), heard);

    const std::vector<Page> pages = collector.push('#');
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].number, "0312345678");
    EXPECT_EQ(pages[0].text, "ｱｲｳ");
    EXPECT_EQ(collector.pendingDigits(), "");
    // The message has used up the number, so the end of the stream must not give it again as a
    // page of its own.
    EXPECT_TRUE(collector.finish().empty());
}

TEST(PageCollector, FinishGivesTheWaitingNumberOnce)
{
    pipirun::PageCollector collector;
    for (const char digit : std::string("117")) {
        collector.push(digit);
    }
    const std::vector<Page> pages = collector.finish();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].number, "117");
    // A second finish() finds nothing: the first must have cleared both the number and the
    // assembler.
    EXPECT_TRUE(collector.finish().empty());
    EXPECT_EQ(collector.pendingDigits(), "");
}

// Digits in bursts, each burst heard at one moment, then one call of expire(). The expected pages
// are those of both steps together.
struct TimedCase
{
    const char *name;
    std::vector<std::pair<const char *, double>> heard; // digits and when, in seconds
    double expireAtSeconds;
    std::vector<Page> pages; // from the pushes, then from expire()
};

// These use the default time-out, and the first two cases fix its edge: digits heard at 0 still
// wait at 9.5 s and are a page at exactly 10 s. A pause of 9 s does not split a number, so
// "0312345" and "678" join. After a pause of 60 s the first new digit ends the old number before
// it starts the next one. A message cut short keeps its odd last digit as it is: "11 1" reads
// "ｱ1".
const TimedCase kTimedStreams[] = {
    { "NumberBeforeTheTimeOutWaits", { { "0312345", 0 } }, 9.5, {} },
    { "NumberExpires", { { "0312345", 0 } }, 10, { { "0312345", "", "0312345" } } },
    { "PageLongAfterANumber",
      { { "0312345", 0 }, { "0398765432*2*2 21 04 43 25 13 ##", 60 } },
      60,
      { { "0312345", "", "0312345" }, { "0398765432", "ｶﾞﾂｺｳ", "*2*22104432513##" } } },
    { "PauseShorterThanTheTimeOut",
      { { "0312345", 0 }, { "678*2*211##", 9 } },
      100,
      { { "0312345678", "ｱ", "*2*211##" } } },
    { "NumberWithALeadInExpires", { { "03*2*2", 0 } }, 10, { { "03", "", "*2*2" } } },
    { "MessageCutShort", { { "03*2*2 11 1", 0 } }, 10, { { "03", "ｱ1", "*2*2111" } } },
};

class TimedStream : public testing::TestWithParam<TimedCase>
{
};

TEST_P(TimedStream, DigitsWaitingPastTheTimeOutAreAPage)
{
    const TimedCase &stream = GetParam();
    pipirun::PageCollector collector;
    std::vector<Page> pages;
    for (const auto &[digits, atSeconds] : stream.heard) {
        // Spaces in the tables are pushed like digits. The expected pages hold none, so the
        // collector has to pass over them.
        for (const char *digit = digits; *digit != '\0'; ++digit) {
            for (Page &page : collector.push(*digit, pipirun::DigitTime(atSeconds))) {
                pages.push_back(std::move(page));
            }
        }
    }
    for (Page &page : collector.expire(pipirun::DigitTime(stream.expireAtSeconds))) {
        pages.push_back(std::move(page));
    }
    ASSERT_EQ(pages.size(), stream.pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pages[i].number, stream.pages[i].number);
        EXPECT_EQ(pages[i].text, stream.pages[i].text);
        EXPECT_EQ(pages[i].digits, stream.pages[i].digits);
    }
    // Whatever was left waiting has ended by the time it expires.
    if (const std::optional<pipirun::DigitTime> expiry = collector.expiry()) {
        // Reached where something is rightly still waiting, as in the first case: it must be due
        // later than the moment just tried, and must become a page exactly when due.
        EXPECT_GT(*expiry, pipirun::DigitTime(stream.expireAtSeconds));
        EXPECT_FALSE(collector.expire(*expiry).empty());
    }
    EXPECT_EQ(collector.expiry(), std::nullopt);
    EXPECT_EQ(collector.pendingDigits(), "");
}

INSTANTIATE_TEST_SUITE_P(Pager, TimedStream, testing::ValuesIn(kTimedStreams),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PageCollector, TimeOutIsASettingOfTheCollector)
{
    pipirun::PageCollector collector({}, std::chrono::milliseconds(1500));
    collector.push('7', pipirun::DigitTime(1));
    // Heard at 1 s plus a time-out of 1.5 s. These values are exact in binary, so the times can be
    // compared for equality.
    EXPECT_EQ(collector.expiry(), pipirun::DigitTime(2.5));
    EXPECT_EQ(collector.pendingDigits(), "7");
}

struct TypedCase
{
    const char *typed;
    const char *read;
};

class TypedDigits : public testing::TestWithParam<TypedCase>
{
};

// Covers the choice between the two readings as well as the layout of the result.
TEST_P(TypedDigits, ReadAtOnce)
{
    EXPECT_EQ(pipirun::readTypedDigits(GetParam().typed), GetParam().read);
}

// The same digits read differently by what surrounds them: "14106" alone is the code groups 14, 10
// and a left-over 6, but "14106##" is a number. So is "11 12 13 ##", for it has a terminator and
// no lead-in. Two pages are set apart by the wide space, a number and its own text by a plain one.
INSTANTIATE_TEST_SUITE_P(
    Pager, TypedDigits,
    testing::Values(TypedCase { "14106", "ｴE6" }, TypedCase { "14106##", "℡14106" },
                    TypedCase { "14106 # #", "℡14106" }, TypedCase { "11 12 13 ##", "℡111213" },
                    TypedCase { "0120##*2*2 11 ##", "℡0120　ｱ" },
                    TypedCase { "*2*2 11 12 13 ##", "ｱｲｳ" },
                    TypedCase { "21 04 43 25 13", "ｶﾞﾂｺｳ" },
                    TypedCase { "0312345678 *2*2 11 12 13 ##", "℡0312345678 ｱｲｳ" },
                    TypedCase { "*2*2 11 ## *2*2 12 ##", "ｱ　ｲ" }, TypedCase { "70 78", "〓〓" },
                    TypedCase { "ab 11, 12!", "ｱｲ" }, TypedCase { "", "" }));

struct SpacedCase
{
    const char *digits;
    const char *spaced;
};

class SpacedDigits : public testing::TestWithParam<SpacedCase>
{
};

TEST_P(SpacedDigits, AsPeopleWriteThem)
{
    EXPECT_EQ(pipirun::spacedDigits(GetParam().digits), GetParam().spaced);
}

// Covers an odd last digit, a message with nothing between lead-in and terminator, and numbers,
// which come back unchanged even with a terminator.
INSTANTIATE_TEST_SUITE_P(Pager, SpacedDigits,
                         testing::Values(SpacedCase { "*2*2111213##", "*2*2 11 12 13 ##" },
                                         SpacedCase { "*2*2111", "*2*2 11 1" },
                                         SpacedCase { "*2*2##", "*2*2 ##" },
                                         SpacedCase { "14106##", "14106##" },
                                         SpacedCase { "0312345678", "0312345678" },
                                         SpacedCase { "", "" }));

} // namespace
