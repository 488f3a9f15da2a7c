// The receiving limits of touch tones, each line from its accepting and its refusing side:
// ITU-T Q.24 and NTT's receivers.
#include <cmath>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <pipirun/receiver.h>

#include "tonesignal.h"

namespace pipirun {
namespace {

using testsupport::kAllKeys;
using testsupport::Keying;
using testsupport::ToneSignal;

std::string receive(const ToneSignal &signal)
{
    std::string digits;
    DtmfReceiver receiver(signal.rateHz, [&digits](const HeardDigit &d) { digits += d.digit; });
    receiver.process(signal.samples);
    receiver.finish();
    return digits;
}

double amplitudeAt(double dbfs)
{
    return std::pow(10.0, dbfs / 20);
}

struct LimitCase
{
    const char *name;
    std::string_view keys;
    Keying keying;
    std::string_view heard;
};

// Tones of 60 ms with pauses of 60 ms unless a line says otherwise.
constexpr Keying kPlain { .toneSeconds = 0.060, .gapSeconds = 0.060, .amplitude = 0.2 };

Keying with(Keying keying, auto change)
{
    change(keying);
    return keying;
}

const LimitCase kLimits[] = {
    // Both tones off frequency: heard up to 1.8 %, never at 3.0 %.
    { "frequency_plus_1_8_percent", kAllKeys,
      with(kPlain, [](Keying &k) { k.frequencyScale = 1.018; }), kAllKeys },
    { "frequency_minus_1_8_percent", kAllKeys,
      with(kPlain, [](Keying &k) { k.frequencyScale = 0.982; }), kAllKeys },
    { "frequency_plus_3_0_percent", kAllKeys,
      with(kPlain, [](Keying &k) { k.frequencyScale = 1.030; }), "" },
    { "frequency_minus_3_0_percent", kAllKeys,
      with(kPlain, [](Keying &k) { k.frequencyScale = 0.970; }), "" },
    // Twist: the low tone up to 8 dB louder, the high tone up to 5 dB louder, also off
    // frequency; far beyond, one tone alone.
    { "low_tone_8_dB_louder", kAllKeys, with(kPlain, [](Keying &k) { k.twistDb = -8; }), kAllKeys },
    { "low_tone_8_dB_louder_off_1_8_percent", kAllKeys,
      with(kPlain,
           [](Keying &k) {
               k.twistDb = -8;
               k.frequencyScale = 1.018;
           }),
      kAllKeys },
    { "high_tone_5_dB_louder", kAllKeys,
      with(kPlain,
           [](Keying &k) {
               k.twistDb = 5;
               k.amplitude = 0.1;
           }),
      kAllKeys },
    { "high_tone_5_dB_louder_off_1_8_percent", kAllKeys,
      with(kPlain,
           [](Keying &k) {
               k.twistDb = 5;
               k.amplitude = 0.1;
               k.frequencyScale = 0.982;
           }),
      kAllKeys },
    { "low_tone_14_dB_louder", kAllKeys, with(kPlain, [](Keying &k) { k.twistDb = -14; }), "" },
    { "high_tone_10_dB_louder", kAllKeys,
      with(kPlain,
           [](Keying &k) {
               k.twistDb = 10;
               k.amplitude = 0.05;
           }),
      "" },
    // Duration: a tone of 40 ms counts, one of 24 ms never does.
    { "tone_of_40_ms", kAllKeys, with(kPlain, [](Keying &k) { k.toneSeconds = 0.040; }), kAllKeys },
    { "tone_of_24_ms", kAllKeys, with(kPlain, [](Keying &k) { k.toneSeconds = 0.024; }), "" },
    // A pause of 30 ms separates two tones of one key; a break of 10 ms inside a tone is
    // bridged, a break of 30 ms is a pause.
    { "pause_of_30_ms", "5555##", with(kPlain, [](Keying &k) { k.gapSeconds = 0.030; }), "5555##" },
    { "break_of_10_ms", "5555##",
      with(kPlain,
           [](Keying &k) {
               k.toneSeconds = 0.100;
               k.breakSeconds = 0.010;
           }),
      "5555##" },
    { "break_of_30_ms", "5#",
      with(kPlain,
           [](Keying &k) {
               k.toneSeconds = 0.110;
               k.breakSeconds = 0.030;
           }),
      "55##" },
    // Level: each tone from -6 dBFS (the pair at full scale) down to -40 dBFS; none at
    // -55 dBFS.
    { "each_tone_at_minus_6_dBFS", kAllKeys,
      with(kPlain, [](Keying &k) { k.amplitude = amplitudeAt(-6.03); }), kAllKeys },
    { "each_tone_at_minus_40_dBFS", kAllKeys,
      with(kPlain, [](Keying &k) { k.amplitude = amplitudeAt(-40); }), kAllKeys },
    { "each_tone_at_minus_55_dBFS", kAllKeys,
      with(kPlain, [](Keying &k) { k.amplitude = amplitudeAt(-55); }), "" },
};

class ReceivingLimitsTest : public testing::TestWithParam<std::tuple<LimitCase, double>>
{
};

TEST_P(ReceivingLimitsTest, HearsWhatTheLineAccepts)
{
    const auto &[line, rateHz] = GetParam();
    EXPECT_EQ(receive(ToneSignal::keyed(line.keys, rateHz, line.keying)), line.heard);
}

INSTANTIATE_TEST_SUITE_P(Limits, ReceivingLimitsTest,
                         testing::Combine(testing::ValuesIn(kLimits),
                                          testing::Values(8000.0, 44100.0)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_at_"
                                 + std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

} // namespace
} // namespace pipirun
