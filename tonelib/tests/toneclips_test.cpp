#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <vector>

#include "testsupport.h"
#include "toneclips.h"
#include "toneclipsynthesis.h"

namespace {

using chimo32::kClipCount;
using chimo32::toneClip;

constexpr std::size_t kFileBytes = 4468;
constexpr std::size_t kFrames = 2205;
constexpr std::size_t kToneFrames = 1984;
constexpr double kRateHz = 22050;

uint32_t littleEndian(std::span<const std::byte> bytes)
{
    uint32_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        value = value << 8 | std::to_integer<uint32_t>(bytes[i]);
    }
    return value;
}

std::string text(std::span<const std::byte> bytes)
{
    return { reinterpret_cast<const char *>(bytes.data()), bytes.size() };
}

struct HeaderField
{
    std::size_t offset;
    std::size_t size;
    uint32_t value;
    const char *tag; // instead of value, for the four-character codes
};

constexpr std::array<HeaderField, 17> kHeaderFields = { {
    { 0, 4, 0, "RIFF" },
    { 4, 4, 4460, nullptr },
    { 8, 4, 0, "WAVE" },
    { 12, 4, 0, "fmt " },
    { 16, 4, 18, nullptr },
    { 20, 2, 1, nullptr }, // PCM
    { 22, 2, 1, nullptr }, // channels
    { 24, 4, 22050, nullptr },
    { 28, 4, 44100, nullptr },
    { 32, 2, 2, nullptr },
    { 34, 2, 16, nullptr },
    { 36, 2, 0x7100, nullptr },
    { 38, 4, 0, "fact" },
    { 42, 4, 4, nullptr },
    { 46, 4, 2205, nullptr },
    { 50, 4, 0, "data" },
    { 54, 4, 4410, nullptr },
} };

TEST(ClipFileFormat, HeaderHoldsEveryFieldAtItsOffset)
{
    for (std::size_t index = 0; index < kClipCount; ++index) {
        const auto file = toneClip(index).waveFile();
        ASSERT_EQ(file.size(), kFileBytes) << "WAVE" << index;
        for (const HeaderField &field : kHeaderFields) {
            SCOPED_TRACE(testing::Message() << "WAVE" << index << " offset " << field.offset);
            const auto bytes = file.subspan(field.offset, field.size);
            if (field.tag != nullptr) {
                EXPECT_EQ(text(bytes), field.tag);
            } else {
                EXPECT_EQ(littleEndian(bytes), field.value);
            }
        }
    }
}

TEST(ClipFileFormat, NamesRunFromWave00ToWave11)
{
    EXPECT_EQ(toneClip(0).name(), "WAVE00");
    EXPECT_EQ(toneClip(7).name(), "WAVE07");
    EXPECT_EQ(toneClip(11).name(), "WAVE11");
}

TEST(ClipFileFormat, WaveReaderSeesPcmOfTheClipsSamples)
{
    pipirun::testsupport::TemporaryFolder folder;
    for (std::size_t index = 0; index < kClipCount; ++index) {
        SCOPED_TRACE(testing::Message() << "WAVE" << index);
        const auto path = folder.path() / "clip.wav";
        {
            const auto bytes = toneClip(index).waveFile();
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char *>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
        SF_INFO info {};
        SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(info.samplerate, 22050);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.frames, static_cast<sf_count_t>(kFrames));
        std::vector<int16_t> samples(kFrames);
        EXPECT_EQ(sf_read_short(file, samples.data(), kFrames), static_cast<sf_count_t>(kFrames));
        sf_close(file);
        EXPECT_TRUE(std::ranges::equal(samples, toneClip(index).samples()));
    }
}

// The library links the clips as data written when it is built: a word lost or
// misplaced between the synthesiser and the library shows here.
TEST(StoredClips, EqualAFreshSynthesisByteForByte)
{
    for (std::size_t index = 0; index < kClipCount; ++index) {
        const auto fresh = chimo32::synthesiseClipFile(index);
        EXPECT_TRUE(std::ranges::equal(toneClip(index).waveFile(), std::as_bytes(std::span(fresh))))
            << "WAVE" << index;
    }
}

// Level of one frequency, Hann-windowed so that a tone's skirt does not reach
// its keypad neighbours.
double levelDb(std::span<const int16_t> samples, double frequencyHz)
{
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequencyHz / kRateHz);
    const double last = static_cast<double>(samples.size() - 1);
    double s1 = 0;
    double s2 = 0;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / last);
        const double s = window * samples[n] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return 10 * std::log10(s1 * s1 + s2 * s2 - coefficient * s1 * s2);
}

constexpr std::array<double, 4> kLowGroupHz = { 697, 770, 852, 941 };
constexpr std::array<double, 4> kHighGroupHz = { 1209, 1336, 1477, 1633 };

struct Key
{
    std::size_t clip;
    double lowHz;
    double highHz;
};

// ITU-T Q.23.
constexpr std::array<Key, 12> kKeys = { {
    { 0, 941, 1336 },
    { 1, 697, 1209 },
    { 2, 697, 1336 },
    { 3, 697, 1477 },
    { 4, 770, 1209 },
    { 5, 770, 1336 },
    { 6, 770, 1477 },
    { 7, 852, 1209 },
    { 8, 852, 1336 },
    { 9, 852, 1477 },
    { 10, 941, 1209 },
    { 11, 941, 1477 },
} };

class ClipSoundOfKey : public testing::TestWithParam<Key>
{
protected:
    std::span<const int16_t> tone() const
    {
        return toneClip(GetParam().clip).samples().first(kToneFrames);
    }
};

TEST_P(ClipSoundOfKey, HoldsTheKeysTwoTonesAndNoOtherKeypadTone)
{
    const Key key = GetParam();
    const double low = levelDb(tone(), key.lowHz);
    const double high = levelDb(tone(), key.highHz);
    EXPECT_GE(high, low) << "the low group must not be the louder";
    EXPECT_LE(high, low + 3);
    for (const auto &group : { kLowGroupHz, kHighGroupHz }) {
        for (double frequency : group) {
            if (frequency != key.lowHz && frequency != key.highHz) {
                EXPECT_LE(levelDb(tone(), frequency), std::min(low, high) - 20)
                    << frequency << " Hz";
            }
        }
    }
}

TEST_P(ClipSoundOfKey, ReachesTheLimitsOfTheSampleRange)
{
    const auto clipped
        = std::ranges::count_if(tone(), [](int16_t s) { return s == INT16_MIN || s == INT16_MAX; });
    EXPECT_GE(clipped, 23);
    EXPECT_LE(clipped, 34);
    double sumOfSquares = 0;
    for (int16_t s : tone()) {
        sumOfSquares += double(s) * s;
    }
    const double rms = std::sqrt(sumOfSquares / kToneFrames);
    EXPECT_GT(rms, 16000);
    EXPECT_LT(rms, 17500);
}

TEST_P(ClipSoundOfKey, StartsAndEndsAtFullLevel)
{
    constexpr std::size_t kOneCycleFrames = 40; // longer than a period of 697 Hz
    const auto peak = [](std::span<const int16_t> part) {
        return std::ranges::max(part, {}, [](int16_t s) { return std::abs(s); });
    };
    EXPECT_GT(std::abs(peak(tone().first(kOneCycleFrames))), 25000);
    EXPECT_GT(std::abs(peak(tone().last(kOneCycleFrames))), 25000);
}

INSTANTIATE_TEST_SUITE_P(AllKeys, ClipSoundOfKey, testing::ValuesIn(kKeys),
                         [](const auto &info) { return "WAVE" + std::to_string(info.param.clip); });

TEST(ClipSound, TailIsTheSameNearSilenceInEveryClip)
{
    const auto tail = toneClip(0).samples().subspan(kToneFrames);
    ASSERT_EQ(tail.size(), 221u);
    EXPECT_TRUE(std::ranges::all_of(tail, [](int16_t s) { return s >= 64 && s <= 212; }));
    for (std::size_t index = 1; index < kClipCount; ++index) {
        EXPECT_TRUE(std::ranges::equal(toneClip(index).samples().subspan(kToneFrames), tail))
            << "WAVE" << index;
    }
}

} // namespace
