/*
 * Checks the finished chime by measurement: the strength of chosen frequencies within each tone,
 * the level at the joins, and the overall peak. The frequencies are written out here, so a change
 * to the header's constants fails the test.
 */
#include <pipirun/paging/chime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <span>

namespace {

// The amplitude of the `frequencyHz` component of `samples`.
double amplitudeAt(std::span<const int16_t> samples, double frequencyHz)
{
    std::complex<double> sum;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase
            = 2.0 * std::numbers::pi * frequencyHz * static_cast<double>(i) / pipirun::kChimeRateHz;
        sum += static_cast<double>(samples[i]) * std::polar(1.0, -phase);
    }
    // A real sine splits evenly between its positive and negative frequency, so the sum reaches
    // only half its amplitude; the 2 restores it.
    return 2.0 * std::abs(sum) / static_cast<double>(samples.size());
}

constexpr std::size_t kToneFrames = pipirun::kChimeRateHz * 60 / 1000;

TEST(Chime, ThreeRisingAndFallingPairsOfTones)
{
    const std::vector<int16_t> &chime = pipirun::chimeSamples();
    ASSERT_EQ(chime.size(), 6 * kToneFrames);
    for (std::size_t tone = 0; tone < 6; ++tone) {
        SCOPED_TRACE(tone);
        // The middle of each tone, away from its fades.
        const auto middle = std::span(chime).subspan(tone * kToneFrames + 200, kToneFrames - 400);
        const double high = amplitudeAt(middle, 2637.0);
        const double low = amplitudeAt(middle, 2093.0);
        // Even tones are the high ones. The full amplitude is 0.35 * 32767, about 11468, so 8000
        // leaves room for measuring error.
        if (tone % 2 == 0) {
            EXPECT_GT(high, 8000.0);
            EXPECT_LT(low, 800.0);
        } else {
            EXPECT_GT(low, 8000.0);
            EXPECT_LT(high, 800.0);
        }
        // Nowhere near a touch tone, so that a receiver hears no digit in it.
        for (const double touchToneHz :
             { 697.0, 770.0, 852.0, 941.0, 1209.0, 1336.0, 1477.0, 1633.0 }) {
            EXPECT_LT(amplitudeAt(middle, touchToneHz), 800.0) << touchToneHz;
        }
    }
}

TEST(Chime, FadesInAndOutWithoutAClick)
{
    const std::vector<int16_t> &chime = pipirun::chimeSamples();
    EXPECT_LT(std::abs(chime.front()), 100);
    EXPECT_LT(std::abs(chime.back()), 100);
    for (std::size_t tone = 1; tone < 6; ++tone) {
        // The first sample of each later tone, where a missing fade or a wrong tone length would
        // show.
        EXPECT_LT(std::abs(chime[tone * kToneFrames]), 100) << tone;
    }
    const auto [lowest, highest] = std::minmax_element(chime.begin(), chime.end());
    EXPECT_GT(*lowest, -20000);
    EXPECT_LT(*highest, 20000);
}

} // namespace
