// Real playback through the shared private sound server, recorded from its
// sink's monitor.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "chimo32.h"
#include "soundtesting.h"
#include "toneclips.h"

namespace {

using namespace std::chrono_literals;
using pipirun::testsupport::alsaPluginOf;
using pipirun::testsupport::decodeDtmf;
using pipirun::testsupport::findToneBursts;
using pipirun::testsupport::loadedAlsaPlugins;
using pipirun::testsupport::MonitorRecorder;
using pipirun::testsupport::soundStack;

constexpr std::size_t kToneFrames = 1984;

double milliseconds(std::size_t frames)
{
    return frames * 1000.0 / 22050;
}

std::vector<int16_t> playAndRecord(const char *dial)
{
    MonitorRecorder recorder;
    EXPECT_EQ(Chimora(dial), 1) << dial;
    return recorder.stop();
}

bool recordingHoldsTone(std::span<const int16_t> recording, std::size_t clip)
{
    const auto tone = chimo32::toneClip(clip).samples().first(kToneFrames);
    return !std::ranges::search(recording, tone).empty();
}

TEST(PlaybackTest, MessageDigitsDecodeDigitForDigit)
{
    const auto recording = playAndRecord("*2*2 11 12 ##");
    EXPECT_EQ(decodeDtmf(recording), "*2*21112##");
}

TEST(PlaybackTest, FirstAndLastToneArriveWhole)
{
    const auto recording = playAndRecord("58");
    EXPECT_EQ(findToneBursts(recording).size(), 2u);
    EXPECT_TRUE(recordingHoldsTone(recording, 5)) << "the first tone lost its start";
    EXPECT_TRUE(recordingHoldsTone(recording, 8)) << "the last tone was cut short";
}

TEST(PlaybackTest, CallLastsAtLeastTheSoundItPlays)
{
    MonitorRecorder recorder;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Chimora("58"), 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    recorder.stop();
    EXPECT_GE(elapsed, 260ms); // lead-in 30, two clips of 100, pause 30
}

TEST(PlaybackTest, WaitShowsAsOneSecondBetweenTones)
{
    const auto recording = playAndRecord("0@1");
    const auto bursts = findToneBursts(recording);
    ASSERT_EQ(bursts.size(), 2u);
    const double gapMs = milliseconds(bursts[1].begin - bursts[0].begin);
    // One clip and the wait; more only if the machine was too busy to keep up.
    EXPECT_GE(gapMs, 1099);
    EXPECT_LE(gapMs, 1150);
    EXPECT_EQ(decodeDtmf(recording), "01");
}

// Each stack is reached by its own route, whatever else the machine's ALSA
// setup would add: pipewire-alsa's stack never through the pulse plugin.
TEST(PlaybackTest, PlaysThroughTheStacksAlsaPlugin)
{
    EXPECT_EQ(Chimora("1"), 1);
    const std::set<std::string> expected { alsaPluginOf(soundStack()) };
    EXPECT_EQ(loadedAlsaPlugins(), expected);
}

TEST(PlaybackTest, CallsFromTwoThreadsPlayOneAfterTheOther)
{
    MonitorRecorder recorder;
    int first = -1;
    int second = -1;
    std::thread other([&second] { second = Chimora("111"); });
    first = Chimora("999");
    other.join();
    const auto recording = recorder.stop();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    // Mixed tones would decode as other digits, or as none.
    const std::string digits = decodeDtmf(recording);
    EXPECT_TRUE(digits == "111999" || digits == "999111") << digits;
    EXPECT_EQ(findToneBursts(recording).size(), 6u);
}

} // namespace
