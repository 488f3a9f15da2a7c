#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialactions.h"
#include "dialplayer.h"
#include "toneclips.h"

namespace {

using namespace std::chrono_literals;
using chimo32::playDialString;

// Logs what the player sends as words: "open", "T05" for a clip, "S662" for a
// run of silent frames, "drain"; a failed call is marked "!". Fails the
// `failAtWrite`-th write (counted from 1), or open or drain.
class RecordingSink final : public chimo32::ToneSink
{
public:
    bool failOpen = false;
    bool failDrain = false;
    int failAtWrite = 0;

    bool open() override { return log("open", !failOpen); }
    bool drain() override { return log("drain", !failDrain); }
    bool write(std::span<const int16_t> samples) override
    {
        const bool works = ++writes_ != failAtWrite;
        if (std::ranges::all_of(samples, [](int16_t s) { return s == 0; })) {
            if (works && !words_.empty() && words_.back().starts_with('S')) {
                silentFrames_ += samples.size();
                words_.back() = "S" + std::to_string(silentFrames_);
                return true;
            }
            silentFrames_ = samples.size();
            return log("S" + std::to_string(silentFrames_), works);
        }
        return log(clipName(samples), works);
    }

    std::string words() const
    {
        std::string all;
        for (const std::string &word : words_) {
            all += (all.empty() ? "" : " ") + word;
        }
        return all;
    }

private:
    static std::string clipName(std::span<const int16_t> samples)
    {
        for (std::size_t index = 0; index < chimo32::kClipCount; ++index) {
            if (samples.data() == chimo32::toneClip(index).samples().data()
                && samples.size() == chimo32::kClipFrames) {
                return "T" + std::string(chimo32::toneClip(index).name().substr(4));
            }
        }
        return "?";
    }

    bool log(std::string word, bool works)
    {
        words_.push_back(works ? word : word + "!");
        return works;
    }

    std::vector<std::string> words_;
    std::size_t silentFrames_ = 0;
    int writes_ = 0;
};

class RecordingSleeper final : public chimo32::Sleeper
{
public:
    void sleepFor(std::chrono::milliseconds duration) override { slept += duration; }

    std::chrono::milliseconds slept {};
};

// Lead-in and pause between tones 30 ms each = 662 frames (rounded
// up); waits of 1, 5 and 10 s are 22050, 110250 and 220500 frames.
struct PlayCase
{
    const char *dial;
    const char *stream;
    std::chrono::milliseconds slept = 0ms;
};

class DialStringStream : public testing::TestWithParam<PlayCase>
{
};

TEST_P(DialStringStream, SendsTheStreamOfTheDialString)
{
    RecordingSink sink;
    RecordingSleeper sleeper;
    EXPECT_TRUE(playDialString(GetParam().dial, sink, sleeper));
    EXPECT_EQ(sink.words(), GetParam().stream);
    EXPECT_EQ(sleeper.slept, GetParam().slept);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, DialStringStream,
    testing::Values(
        PlayCase { "", "" }, PlayCase { "ABCD -()", "" }, PlayCase { "$", "", 5000ms },
        PlayCase { "%", "", 10000ms }, PlayCase { "@AB$", "", 6000ms },
        PlayCase { "1", "open S662 T01 drain" }, PlayCase { "11", "open S662 T01 S662 T01 drain" },
        PlayCase { "03-1234-5678",
                   "open S662 T00 S662 T03 S662 T01 S662 T02 S662 T03 S662 T04 S662 T05 S662 "
                   "T06 S662 T07 S662 T08 drain" },
        PlayCase { "*2*2 11 12 ##",
                   "open S662 T10 S662 T02 S662 T10 S662 T02 S662 T01 S662 T01 S662 T01 S662 "
                   "T02 S662 T11 S662 T11 drain" },
        PlayCase { "123456789*0#",
                   "open S662 T01 S662 T02 S662 T03 S662 T04 S662 T05 S662 T06 S662 T07 S662 "
                   "T08 S662 T09 S662 T10 S662 T00 S662 T11 drain" },
        PlayCase { "1@2", "open S662 T01 S22050 T02 drain" },
        PlayCase { "1 $ 2", "open S662 T01 S110250 T02 drain" },
        PlayCase { "@1", "open S22712 T01 drain" },
        PlayCase { "#%", "open S662 T11 S220500 drain" },
        // Bytes, not characters: the ideographic space of code page 932 ends in "@".
        PlayCase { "1\x81\x40"
                   "2",
                   "open S662 T01 S22050 T02 drain" },
        PlayCase { "\x82\xa0\xb1\xff"
                   "5",
                   "open S662 T05 drain" }));

struct FailureCase
{
    const char *what;
    const char *dial;
    bool failOpen;
    int failAtWrite;
    bool failDrain;
    const char *stream;
};

class PlayerStopsAtOutputFailure : public testing::TestWithParam<FailureCase>
{
};

TEST_P(PlayerStopsAtOutputFailure, StopsAtTheFailure)
{
    RecordingSink sink;
    sink.failOpen = GetParam().failOpen;
    sink.failAtWrite = GetParam().failAtWrite;
    sink.failDrain = GetParam().failDrain;
    RecordingSleeper sleeper;
    EXPECT_FALSE(playDialString(GetParam().dial, sink, sleeper));
    EXPECT_EQ(sink.words(), GetParam().stream);
    EXPECT_EQ(sleeper.slept, 0ms);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PlayerStopsAtOutputFailure,
    testing::Values(
        FailureCase { "Open", "@123", true, 0, false, "open!" },
        FailureCase { "LeadIn", "123", false, 1, false, "open S662!" },
        FailureCase { "ThirdTone", "12345", false, 6, false, "open S662 T01 S662 T02 S662 T03!" },
        FailureCase { "Pause", "12345", false, 5, false, "open S662 T01 S662 T02 S662!" },
        FailureCase { "Wait", "1%2", false, 4, false, "open S662 T01 S2205 S2205!" },
        FailureCase { "Drain", "12", false, 0, true, "open S662 T01 S662 T02 drain!" }),
    [](const auto &info) { return std::string(info.param.what); });

TEST(DialActionTable, OnlyDigitsStarHashAndTheThreeWaitsDoAnything)
{
    const std::string dialCharacters = "0123456789*#@$%";
    for (int byte = 1; byte < 256; ++byte) {
        const char character = static_cast<char>(byte);
        if (dialCharacters.find(character) == std::string::npos) {
            EXPECT_EQ(chimo32::dialAction(character), chimo32::DialAction {}) << "byte " << byte;
        }
    }
}

} // namespace
