#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "bandresampler.h"

namespace pipirun {
namespace {

constexpr double kOutputRateHz = BandResampler::kOutputRateHz;
constexpr double kSeconds = 0.5;

// A sine at `hz`, `rateHz`, through the resampler in blocks of `block` samples.
std::vector<float> resampledSine(double rateHz, double hz, std::size_t block = 4096)
{
    const auto count = static_cast<std::size_t>(kSeconds * rateHz);
    BandResampler resampler(rateHz);
    std::vector<float> output;
    for (std::size_t at = 0; at < count; at += block) {
        const std::span<float> input = resampler.inputSpace(std::min(block, count - at));
        for (std::size_t i = 0; i < input.size(); ++i) {
            input[i] = static_cast<float>(
                0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(at + i) / rateHz));
        }
        resampler.convert(output);
    }
    resampler.finish(output);
    return output;
}

// The largest error against the same sine sampled at 8 kHz, and the level against it, both
// away from the ends, where the filter meets the silence around the input.
struct Comparison
{
    double largestError = 0;
    double gainDb = 0;
};

Comparison compareWithSine(const std::vector<float> &output, double hz)
{
    const auto edge = static_cast<std::size_t>(0.05 * kOutputRateHz);
    Comparison comparison;
    double power = 0;
    double expectedPower = 0;
    for (std::size_t n = edge; n + edge < output.size(); ++n) {
        const double expected
            = 0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / kOutputRateHz);
        comparison.largestError = std::max(comparison.largestError, std::abs(output[n] - expected));
        power += double(output[n]) * output[n];
        expectedPower += expected * expected;
    }
    comparison.gainDb = 10 * std::log10(power / expectedPower);
    return comparison;
}

class BandResamplerTest : public ::testing::TestWithParam<double>
{
};

// The tones and their second harmonics come through at their level and in step with the
// input, with no delay.
TEST_P(BandResamplerTest, KeepsTheBandInStep)
{
    const double rateHz = GetParam();
    const auto expectedCount = static_cast<std::size_t>(std::ceil(kSeconds * kOutputRateHz));
    for (const double hz : { 697.0, 1633.0, 3266.0 }) {
        if (hz > 0.8 * std::min(rateHz, kOutputRateHz) / 2) {
            continue;
        }
        const std::vector<float> output = resampledSine(rateHz, hz);
        EXPECT_NEAR(static_cast<double>(output.size()), static_cast<double>(expectedCount), 1)
            << hz << " Hz";
        const Comparison comparison = compareWithSine(output, hz);
        EXPECT_LT(comparison.largestError, 0.01) << hz << " Hz";
        EXPECT_NEAR(comparison.gainDb, 0, 0.1) << hz << " Hz";
    }
}

// What lies past the band would alias into it.
TEST_P(BandResamplerTest, StopsWhatWouldAliasIntoTheBand)
{
    const double rateHz = GetParam();
    const double scale = std::min(1.0, rateHz / kOutputRateHz);
    for (const double hz : { 4600.0 * scale, 6000.0 * scale, 11000.0, 20000.0 }) {
        if (hz >= rateHz / 2) {
            continue;
        }
        const std::vector<float> output = resampledSine(rateHz, hz);
        const auto edge = static_cast<std::size_t>(0.05 * kOutputRateHz);
        double power = 0;
        for (std::size_t n = edge; n + edge < output.size(); ++n) {
            power += double(output[n]) * output[n];
        }
        const double levelDb
            = 10 * std::log10(power / static_cast<double>(output.size() - 2 * edge) / 0.125);
        EXPECT_LT(levelDb, -40) << hz << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, BandResamplerTest,
                         ::testing::Values(6000.0, 8080.0, 11025.0, 16000.0, 22050.0, 44100.0,
                                           44100.5, 48000.0, 96000.0));

// At 48 kHz each output has the one phase, and most are made eight at a time.
TEST(BandResamplerTest, BlockSizeChangesNothing)
{
    for (const double rateHz : { 44100.0, 48000.0 }) {
        const std::vector<float> whole = resampledSine(rateHz, 1209, 1 << 16);
        for (const std::size_t block : { 1u, 7u, 441u }) {
            EXPECT_EQ(resampledSine(rateHz, 1209, block), whole) << rateHz << " Hz, " << block;
        }
    }
}

} // namespace
} // namespace pipirun
