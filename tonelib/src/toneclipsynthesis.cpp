#include "toneclipsynthesis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <span>
#include <string_view>

#include "riffheaderwriter.h"

namespace chimo32 {

static_assert(std::endian::native == std::endian::little,
              "the clips' samples are stored as the WAVE file holds them");
static_assert(kWaveHeaderBytes % sizeof(int16_t) == 0);

namespace {

struct KeyTones
{
    double lowHz;
    double highHz;
};

// DTMF keypad, ITU-T Q.23; index = clip number.
constexpr std::array<KeyTones, kClipCount> kKeyTones = { {
    { 941, 1336 }, // 0
    { 697, 1209 }, // 1
    { 697, 1336 }, // 2
    { 697, 1477 }, // 3
    { 770, 1209 }, // 4
    { 770, 1336 }, // 5
    { 770, 1477 }, // 6
    { 852, 1209 }, // 7
    { 852, 1336 }, // 8
    { 852, 1477 }, // 9
    { 941, 1209 }, // *
    { 941, 1477 }, // #
} };

// The two levels may differ by at most 5 dB, the low group never the louder,
// Japan's Terminal Equipment Regulations (端末設備等規則), Appended Table 2;
// the high group leads by half the 3 dB we allow ourselves.
constexpr double kHighOverLowDb = 1.5;

// The clips are loud: the scaled sum is clipped at the 16-bit limits on this
// many samples, in the middle of 23 to 34. That fixes the RMS at about 16,500:
// a sum of two tones peaks at about twice its RMS, and a louder clip would
// clip hundreds of samples and sound tones of other keys.
constexpr int kClippedSamples = 28;
constexpr int kScaleSearchSteps = 64;

// The 10 ms after the tone: a small positive offset with dither, the same in
// every clip.
constexpr int kTailLowest = 64;
constexpr int kTailHighest = 212;
constexpr uint32_t kTailSeed = 0x2545f491u;

constexpr uint32_t kFormatChunkBytes = 18;
// Not a length in these clips: readers go by the chunk length of 18.
constexpr uint16_t kFormatExtensionField = 0x7100;
constexpr uint32_t kFactChunkBytes = 4;

using ToneSum = std::array<double, kToneFrames>;

int16_t clippedSample(double value)
{
    return static_cast<int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

int clippedCount(const ToneSum &sum, double scale)
{
    return static_cast<int>(std::count_if(sum.begin(), sum.end(), [scale](double value) {
        const int16_t sample = clippedSample(scale * value);
        return sample == INT16_MIN || sample == INT16_MAX;
    }));
}

// The smallest scale that clips `kClippedSamples` samples; the count only grows
// with the scale, so a bisection finds it.
double clippingScale(const ToneSum &sum)
{
    const double peak = std::ranges::max(sum, {}, [](double value) { return std::abs(value); });
    double low = 0;
    double high = 2 * 32768 / std::abs(peak);
    for (int step = 0; step < kScaleSearchSteps; ++step) {
        const double middle = (low + high) / 2;
        if (clippedCount(sum, middle) >= kClippedSamples) {
            high = middle;
        } else {
            low = middle;
        }
    }
    return high;
}

void synthesiseTone(const KeyTones &key, std::span<int16_t> out)
{
    const double highGain = std::pow(10.0, kHighOverLowDb / 20);
    ToneSum sum;
    for (std::size_t n = 0; n < kToneFrames; ++n) {
        const double t = static_cast<double>(n) / kSampleRateHz;
        sum[n] = std::sin(2 * std::numbers::pi * key.lowHz * t)
            + highGain * std::sin(2 * std::numbers::pi * key.highHz * t);
    }
    const double scale = clippingScale(sum);
    std::ranges::transform(sum, out.begin(),
                           [scale](double value) { return clippedSample(scale * value); });
}

void synthesiseTail(std::span<int16_t> out)
{
    uint32_t state = kTailSeed;
    for (int16_t &sample : out) {
        state = state * 1664525u + 1013904223u; // Numerical Recipes' LCG
        sample
            = static_cast<int16_t>(kTailLowest + (state >> 16) % (kTailHighest - kTailLowest + 1));
    }
}

void writeHeader(std::span<std::byte> file)
{
    RiffHeaderWriter out(file);
    out.tag("RIFF");
    out.u32(kWaveFileBytes - 8);
    out.tag("WAVE");
    out.tag("fmt ");
    out.u32(kFormatChunkBytes);
    out.pcmFormat();
    out.u16(kFormatExtensionField);
    out.tag("fact");
    out.u32(kFactChunkBytes);
    out.u32(kClipFrames);
    out.tag("data");
    out.u32(kClipFrames * kWaveFrameBytes);
}

} // namespace

std::array<int16_t, kWaveFileWords> synthesiseClipFile(std::size_t index)
{
    std::array<int16_t, kWaveFileWords> file {};
    writeHeader(std::as_writable_bytes(std::span(file)));
    const auto samples = std::span(file).subspan(kWaveHeaderBytes / sizeof(int16_t));
    synthesiseTone(kKeyTones[index], samples.first(kToneFrames));
    synthesiseTail(samples.subspan(kToneFrames));
    return file;
}

} // namespace chimo32
