#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pipirun/receiver.h>

#include "tonesignal.h"
#include <pipirun/paging/chime.h>

namespace pipirun {
namespace {

using testsupport::kAllKeys;
using testsupport::ToneSignal;

// The detector steps by 6.4 ms and judges blocks of 12.75 ms; a start reported one block off
// is still right, two blocks off is a fault.
constexpr double kStartToleranceSeconds = 0.015;

struct Heard
{
    std::string digits;
    std::vector<double> starts;
};

Heard receive(const ToneSignal &signal, std::size_t blockSamples = 4096,
              DtmfReceiver::Options options = {})
{
    Heard heard;
    DtmfReceiver receiver(
        signal.rateHz,
        [&heard](const HeardDigit &digit) {
            heard.digits += digit.digit;
            heard.starts.push_back(digit.startSeconds);
        },
        std::move(options));
    std::span<const float> rest = signal.samples;
    while (!rest.empty()) {
        const std::size_t block = std::min(blockSamples, rest.size());
        receiver.process(rest.first(block));
        rest = rest.subspan(block);
    }
    receiver.finish();
    return heard;
}

void expectStartsNear(const Heard &heard, const ToneSignal &signal)
{
    ASSERT_EQ(heard.starts.size(), signal.startSeconds.size());
    for (std::size_t i = 0; i < heard.starts.size(); ++i) {
        EXPECT_NEAR(heard.starts[i], signal.startSeconds[i], kStartToleranceSeconds)
            << "digit " << i << " (" << heard.digits[i] << ")";
    }
}

class DtmfReceiverRateTest : public testing::TestWithParam<double>
{
};

TEST_P(DtmfReceiverRateTest, HearsEveryKeyAtItsStart)
{
    const ToneSignal signal = ToneSignal::keyed(kAllKeys, GetParam());
    const Heard heard = receive(signal);
    EXPECT_EQ(heard.digits, kAllKeys);
    expectStartsNear(heard, signal);
}

INSTANTIATE_TEST_SUITE_P(Rates, DtmfReceiverRateTest,
                         testing::Values(8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0,
                                         96000.0, 7999.5, DtmfReceiver::kMinRateHz,
                                         DtmfReceiver::kMaxRateHz));

TEST(DtmfReceiverTest, BlockSizeChangesNothing)
{
    const ToneSignal signal = ToneSignal::keyed("0312345678*2*2#", 22050);
    const Heard whole = receive(signal, signal.samples.size());
    EXPECT_EQ(whole.digits, "0312345678*2*2#");
    for (const std::size_t block : { 1u, 7u, 441u, 1000u }) {
        const Heard pieces = receive(signal, block);
        EXPECT_EQ(pieces.digits, whole.digits) << block;
        EXPECT_EQ(pieces.starts, whole.starts) << block;
    }
}

// Blocks of an odd size split the frames of two channels.
TEST(DtmfReceiverTest, BlocksMaySplitAFrame)
{
    for (const double rateHz : { 8000.0, 22050.0 }) {
        const ToneSignal tones = ToneSignal::keyed("0312*2*2#", rateHz);
        ToneSignal stereo { rateHz, {}, {} };
        for (const float sample : tones.samples) {
            stereo.samples.insert(stereo.samples.end(), { 0.0f, sample });
        }
        const Heard whole = receive(tones);
        for (const std::size_t block : { 1u, 7u, 1001u }) {
            const Heard pieces = receive(stereo, block, { .channels = 2, .rejectedTonesHz = {} });
            EXPECT_EQ(pieces.digits, whole.digits) << rateHz << " " << block;
            EXPECT_EQ(pieces.starts, whole.starts) << rateHz << " " << block;
        }
    }
}

// 16-bit samples are heard as the same samples in floating point, with frames split too.
TEST(DtmfReceiverTest, ShortSamplesAreHeardAsTheirFloats)
{
    for (const double rateHz : { 8000.0, 48000.0 }) {
        const ToneSignal tones = ToneSignal::keyed("0312*2*2#", rateHz);
        std::vector<std::int16_t> shorts;
        ToneSignal stereo { rateHz, {}, {} };
        for (const float sample : tones.samples) {
            const auto quantised = static_cast<std::int16_t>(std::lround(sample * 32767));
            shorts.insert(shorts.end(), { std::int16_t { -1234 }, quantised });
            stereo.samples.insert(stereo.samples.end(), { -1234 / 32768.0f, quantised / 32768.0f });
        }
        const Heard floats = receive(stereo, 4096, { .channels = 2, .rejectedTonesHz = {} });
        EXPECT_EQ(floats.digits, "0312*2*2#") << rateHz;
        for (const std::size_t block : { 1u, 7u, 1001u }) {
            Heard heard;
            DtmfReceiver receiver(rateHz,
                                  [&heard](const HeardDigit &digit) {
                                      heard.digits += digit.digit;
                                      heard.starts.push_back(digit.startSeconds);
                                  },
                                  { .channels = 2, .rejectedTonesHz = {} });
            for (std::size_t at = 0; at < shorts.size(); at += block) {
                receiver.process(std::span<const std::int16_t>(shorts).subspan(
                    at, std::min(block, shorts.size() - at)));
            }
            receiver.finish();
            EXPECT_EQ(heard.digits, floats.digits) << rateHz << " " << block;
            EXPECT_EQ(heard.starts, floats.starts) << rateHz << " " << block;
        }
    }
}

// The tone library's keying: 90 ms of tone at full scale, clipped, then 40 ms of near silence
// with a small DC offset (the clip's own 10 ms and the player's pause).
TEST(DtmfReceiverTest, HearsClippedFullScaleTonesKeyedBackToBack)
{
    ToneSignal signal = ToneSignal::keyed(
        "1111*2*2##", 22050,
        { .toneSeconds = 0.090, .gapSeconds = 0.040, .amplitude = 0.75, .gapLevel = 0.005 });
    signal.clip();
    const Heard heard = receive(signal);
    EXPECT_EQ(heard.digits, "1111*2*2##");
    expectStartsNear(heard, signal);
}

TEST(DtmfReceiverTest, HearsNothingInSilenceNoiseOrASingleTone)
{
    ToneSignal silence = ToneSignal::silence(22050, 2.0);
    EXPECT_EQ(receive(silence).digits, "");

    ToneSignal noise = ToneSignal::silence(8000, 2.0);
    noise.addWhiteNoise(0.3);
    EXPECT_EQ(receive(noise).digits, "");

    // 1,000 Hz alone is no key.
    ToneSignal single = ToneSignal::silence(8000, 1.0);
    for (std::size_t i = 0; i < single.samples.size(); ++i) {
        single.samples[i]
            = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * i / 8000.0));
    }
    EXPECT_EQ(receive(single).digits, "");
}

TEST(DtmfReceiverTest, FinishFlushesATonesThatEndsTheStream)
{
    // The resampler holds back the last few milliseconds until it is flushed.
    ToneSignal signal = ToneSignal::keyed(
        "5", 44100, { .leadSeconds = 0.0, .toneSeconds = 0.045, .gapSeconds = 0.0 });
    EXPECT_EQ(receive(signal).digits, "5");
}

TEST(DtmfReceiverTest, RefusesARateOutsideTheUsableRange)
{
    for (const double rate :
         { 0.0, -8000.0, std::numeric_limits<double>::quiet_NaN(),
           std::numeric_limits<double>::infinity(), 1.0, 3999.0, 768001.0, 1e15, 1e20, 1e300 }) {
        EXPECT_THROW(DtmfReceiver(rate, {}), ReceiverError) << rate;
    }
}

TEST(DtmfReceiverTest, RefusesOptionsItCannotKeep)
{
    const DtmfReceiver::Options cases[] = {
        { .channels = 0, .rejectedTonesHz = {} },
        { .channels = -2, .rejectedTonesHz = {} },
        { .channels = DtmfReceiver::kMaxChannels + 1, .rejectedTonesHz = {} },
        { .rejectedTonesHz = { 2093, 0 } },
        { .rejectedTonesHz = { -2637 } },
        { .rejectedTonesHz = { std::numeric_limits<double>::quiet_NaN() } },
        { .rejectedTonesHz = { std::numeric_limits<double>::infinity() } },
    };
    for (const DtmfReceiver::Options &options : cases) {
        EXPECT_THROW(DtmfReceiver(8000, {}, options), ReceiverError)
            << options.channels << " " << options.rejectedTonesHz.size();
    }
}

// NaN is silence, an infinity full scale; neither may reach a filter, which would spread it
// over everything after.
TEST(DtmfReceiverTest, NonFiniteSamplesAreSilencedOrClipped)
{
    for (const float bad :
         { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
           -std::numeric_limits<float>::infinity() }) {
        for (const double rate : { 8000.0, 22050.0 }) {
            ToneSignal signal = ToneSignal::keyed("147", rate);
            // A few samples in the middle of each tone.
            for (const double start : signal.startSeconds) {
                const auto at = static_cast<std::size_t>((start + 0.035) * rate);
                std::fill_n(signal.samples.begin() + at, 5, bad);
            }
            EXPECT_EQ(receive(signal).digits, "147") << bad << " " << rate;
        }
    }
}

// The pager's chime sounding over the start of the next message, in the same capture.
TEST(DtmfReceiverTest, RejectedTonesCostNoDigit)
{
    const std::string keys = "0312*2*2112233##";
    const struct
    {
        double chimeScale; // of the chime as it is played
        double toneAmplitude;
    } mixes[] = {
        { 1.0, 0.2 }, { 1.2, 0.28 }, // peaks near full scale
    };
    const std::vector<std::int16_t> &chime = chimeSamples();
    for (const auto &mix : mixes) {
        ToneSignal signal = ToneSignal::keyed(
            keys, kChimeRateHz,
            { .toneSeconds = 0.090, .gapSeconds = 0.040, .amplitude = mix.toneAmplitude });
        for (std::size_t i = 0; i < chime.size(); ++i) {
            signal.samples[i] += static_cast<float>(mix.chimeScale * chime[i] / 32768.0);
        }
        const auto peak = std::ranges::max(signal.samples, {}, [](float s) { return std::abs(s); });
        ASSERT_LE(std::abs(peak), 1.0f);

        const Heard rejected
            = receive(signal, 4096, { .rejectedTonesHz = { kChimeLowHz, kChimeHighHz } });
        EXPECT_EQ(rejected.digits, keys) << mix.chimeScale;
        // Without the option the chime takes the share of the energy that the tones need.
        EXPECT_NE(receive(signal).digits, keys) << mix.chimeScale;
    }
}

TEST(DtmfReceiverTest, SamplesBeyondFullScaleAreClippedNotWrapped)
{
    ToneSignal signal = ToneSignal::keyed("9#", 8000);
    for (float &sample : signal.samples) {
        sample *= 1.5f; // peaks at 1.2
    }
    EXPECT_EQ(receive(signal).digits, "9#");
}

// Notes of an instrument that land within tolerance of a row and a column tone: each note's
// harmonic series (the second harmonic 12 dB down) tells them from touch tones; a generator's weak
// harmonic, or a harmonic off the series, does not.
TEST(DtmfReceiverTest, PairsWithAHarmonicSeriesAreNotDigits)
{
    const struct
    {
        const char *name;
        double harmonicDb; // the second harmonic of each tone against it
        double harmonicScale; // where it lies: 2 for the tone's own series
        const char *heard;
    } cases[] = {
        { "instrument", -12, 2.0, "" },
        { "pure_generator", -30, 2.0, "B" },
        { "other_sound_near_the_harmonic", -12, 2.03, "B" },
    };
    constexpr double kRateHz = 8000;
    constexpr double kRowHz = 784; // G5, 1.8 % above 770 Hz
    constexpr double kColumnHz = 1661.2; // G#6, 1.7 % above 1,633 Hz
    for (const auto &c : cases) {
        ToneSignal signal = ToneSignal::silence(kRateHz, 0.3);
        const double harmonic = std::pow(10.0, c.harmonicDb / 20);
        for (std::size_t i = 0; i < 800; ++i) {
            const double t = (i + 400) / kRateHz;
            double v = 0;
            for (const double hz : { kRowHz, kColumnHz }) {
                v += std::sin(2 * std::numbers::pi * hz * t)
                    + harmonic * std::sin(2 * std::numbers::pi * c.harmonicScale * hz * t);
            }
            signal.samples[i + 400] = static_cast<float>(0.15 * v);
        }
        EXPECT_EQ(receive(signal).digits, c.heard) << c.name;
    }
}

// A voice's pitch slides and takes every harmonic with it; a keypad's tones hold still, or
// drift slowly with its clock. Each tone slides by the given share of its frequency a second,
// through its nominal frequency halfway along the tone.
TEST(DtmfReceiverTest, PairsWhoseTonesBothSlideAreAVoice)
{
    const struct
    {
        const char *name;
        double rowSlide;
        double columnSlide;
        const char *heard;
    } cases[] = {
        { "voice_rising", 0.5, 0.5, "" },
        { "voice_falling", -0.5, -0.5, "" },
        { "clock_drifting", 0.05, 0.05, "5" },
        { "tones_sliding_apart", -0.5, 0.5, "5" },
    };
    constexpr double kRateHz = 8000;
    constexpr double kToneSeconds = 0.060;
    const auto [rowHz, columnHz] = testsupport::frequenciesOf('5');
    for (const auto &c : cases) {
        ToneSignal signal = ToneSignal::silence(kRateHz, 0.3);
        const auto toneSamples = static_cast<std::size_t>(kToneSeconds * kRateHz);
        for (std::size_t i = 0; i < toneSamples; ++i) {
            const double t = i / kRateHz;
            double v = 0;
            for (const auto &[hz, slide] :
                 { std::pair { rowHz, c.rowSlide }, std::pair { columnHz, c.columnSlide } }) {
                // The phase of hz (1 + slide (t - kToneSeconds / 2)).
                v += std::sin(2 * std::numbers::pi * hz
                              * (t + slide * (t * t / 2 - kToneSeconds * t / 2)));
            }
            signal.samples[i + 800] = static_cast<float>(0.2 * v);
        }
        EXPECT_EQ(receive(signal).digits, c.heard) << c.name;
    }
}

// A sound under the tones (here one steady tone) lowers their share of the band. A pair on
// its frequencies is heard down to a smaller share than one far off them.
TEST(DtmfReceiverTest, APairOnFrequencyIsHeardUnderALouderSound)
{
    const struct
    {
        const char *name;
        double frequencyScale;
        double toneShare; // of the two tones in the whole signal's power
        const char *heard;
    } cases[] = {
        { "on_frequency_share_0_69", 1.0, 0.69, "159#" },
        { "off_1_5_percent_share_0_69", 1.015, 0.69, "" },
        { "off_1_5_percent_share_0_8", 1.015, 0.8, "159#" },
        { "on_frequency_share_0_6", 1.0, 0.6, "" },
    };
    constexpr double kRateHz = 8000;
    // Between the rows' second harmonics and the columns'.
    constexpr double kSoundHz = 2200;
    constexpr double kAmplitude = 0.2;
    for (const auto &c : cases) {
        ToneSignal signal = ToneSignal::keyed(
            "159#", kRateHz,
            { .toneSeconds = 0.090, .amplitude = kAmplitude, .frequencyScale = c.frequencyScale });
        // Two tones of amplitude A hold A^2; the sound holds B^2 / 2.
        const double soundAmplitude = kAmplitude * std::sqrt(2 * (1 - c.toneShare) / c.toneShare);
        for (std::size_t i = 0; i < signal.samples.size(); ++i) {
            signal.samples[i] += static_cast<float>(
                soundAmplitude * std::sin(2 * std::numbers::pi * kSoundHz * i / kRateHz));
        }
        EXPECT_EQ(receive(signal).digits, c.heard) << c.name;
    }
}

} // namespace
} // namespace pipirun
