/*
 * Checks the level scale against a table of peaks, its mark against a real DtmfReceiver, and the
 * peak hold against times the test makes up. The scale tests build their input from decibels with
 * peakAt(), so that expected shares can be read off a 60 dB range. heardAt() renders one key at a
 * given peak and returns what the receiver made of it, which ties the mark to actual decoding.
 */
#include "levelscale.h"

#include <pipirun/receiver.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace pipirun {

namespace {

using pipirun::LevelScale;
using pipirun::LevelZone;
using pipirun::PeakHold;
using namespace std::chrono_literals;

// Linear amplitude for a level: 10^(dbfs / 20), so -40 gives 0.01 and 0 gives 1.0.
float peakAt(double dbfs)
{
    return static_cast<float>(std::pow(10.0, dbfs / 20));
}

struct Reading
{
    float peak;
    double share;
    LevelZone zone;
};

TEST(LevelScale, PlacesPeaksOnSixtyDecibelsAndTellsWhatTheReceiverMakesOfThem)
{
    // The share is (dBFS + 60) / 60 kept within 0 to 1: -12 gives 48 / 60 = 0.8. Silence and NaN
    // have no usable level and count as 0.
    const Reading readings[] = {
        { 0.0f, 0.0, LevelZone::TooQuiet },
        { std::numeric_limits<float>::quiet_NaN(), 0.0, LevelZone::TooQuiet },
        { peakAt(-75), 0.0, LevelZone::TooQuiet },
        { peakAt(-60), 0.0, LevelZone::TooQuiet },
        // What the meter lit a third of, with nothing decoded.
        { peakAt(-40), 1.0 / 3, LevelZone::TooQuiet },
        { peakAt(-38), 22.0 / 60, LevelZone::Enough },
        // A normal tone leaves room above it.
        { peakAt(-12), 0.8, LevelZone::Enough },
        { peakAt(-0.5), 59.5 / 60, LevelZone::Enough },
        { 1.0f, 1.0, LevelZone::Clipping },
        { 1.5f, 1.0, LevelZone::Clipping },
    };
    for (const Reading &reading : readings) {
        SCOPED_TRACE(reading.peak);
        EXPECT_NEAR(LevelScale::share(reading.peak), reading.share, 1e-6);
        EXPECT_EQ(LevelScale::zone(reading.peak), reading.zone);
    }
}

// The digits the receiver hears in one key of two equal tones peaking at `peakDbfs`.
std::string heardAt(double peakDbfs)
{
    constexpr double kRateHz = 8000;
    // Each tone gets half, so that the two together cannot pass the wanted peak.
    const double amplitude = peakAt(peakDbfs) / 2;
    std::vector<float> samples(static_cast<std::size_t>(kRateHz * 0.3));
    // Half of the 2400 samples carry the key, 150 ms; the rest stay zero, so the key is followed
    // by silence.
    for (std::size_t n = 0; n < samples.size() / 2; ++n) {
        const double t = static_cast<double>(n) / kRateHz;
        samples[n] = static_cast<float>(amplitude
                                        * (std::sin(2 * std::numbers::pi * 770 * t)
                                           + std::sin(2 * std::numbers::pi * 1336 * t)));
    }
    std::string heard;
    pipirun::DtmfReceiver receiver(kRateHz,
                                   [&](const pipirun::HeardDigit &digit) { heard += digit.digit; });
    receiver.process(samples);
    receiver.finish();
    return heard;
}

TEST(LevelScale, TheMarkIsWhereTheReceiverStartsToHearKeys)
{
    // 770 Hz with 1336 Hz is key 5 in DTMF. The margins of 1 dB above and 3 dB below keep the test
    // off the exact threshold.
    EXPECT_EQ(heardAt(LevelScale::enoughDbfs() + 1), "5");
    EXPECT_EQ(heardAt(LevelScale::enoughDbfs() - 3), "");
}

TEST(PeakHold, HoldsTheLoudestPeakForAWhileThenFollowsTheLevel)
{
    PeakHold hold;
    // Time is passed in by hand, so the hold is tested without sleeping.
    const PeakHold::Clock::time_point start;
    EXPECT_EQ(hold.update(0.5f, start), 0.5f);
    EXPECT_EQ(hold.update(0.1f, start + 100ms), 0.5f);
    EXPECT_EQ(hold.update(0.1f, start + PeakHold::kHoldTime - 1ms), 0.5f);
    // The hold ends exactly at kHoldTime; one millisecond earlier the old peak still stood.
    EXPECT_EQ(hold.update(0.1f, start + PeakHold::kHoldTime), 0.1f);
    // A louder peak is held at once, and for the whole time again from then.
    EXPECT_EQ(hold.update(0.8f, start + 2s), 0.8f);
    EXPECT_EQ(hold.update(0.0f, start + 2s + PeakHold::kHoldTime - 1ms), 0.8f);
    EXPECT_EQ(hold.update(0.0f, start + 2s + PeakHold::kHoldTime), 0.0f);
}

} // namespace

} // namespace pipirun
