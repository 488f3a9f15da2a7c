#include <pipirun/spectrogram.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "testsupport.h"
#include "tonesignal.h"

namespace pipirun {
namespace {

using testsupport::Keying;
using testsupport::ToneSignal;

Spectrogram pictureOf(const ToneSignal &signal, int channels = 1)
{
    SpectrumAnalyser analyser(signal.rateHz, channels);
    analyser.process(signal.samples);
    return analyser.finish();
}

int columnAt(const Spectrogram &picture, double seconds)
{
    return static_cast<int>(
        std::lround((seconds - picture.firstColumnSeconds) / picture.hopSeconds));
}

struct Peak
{
    double hz;
    double db;
};

// The loudest row of a column between two frequencies.
Peak loudestBetween(const Spectrogram &picture, int column, double lowHz, double highHz)
{
    Peak peak { 0, -1000 };
    for (int row = 0; row < picture.rows; ++row) {
        const double hz = row * picture.binHz;
        if (hz >= lowHz && hz <= highHz && picture.levelDb(column, row) > peak.db) {
            peak = { hz, picture.levelDb(column, row) };
        }
    }
    return peak;
}

double loudestInColumn(const Spectrogram &picture, int column)
{
    return loudestBetween(picture, column, 0, SpectrumAnalyser::kTopHz).db;
}

struct RateCase
{
    double rateHz;
    int channels; // the tones on the first only, the others silent
};

class SpectrogramRates : public ::testing::TestWithParam<RateCase>
{
};

// Each tone pair stands out at its own two frequencies, at its level, in the middle of its
// time, and the pauses between are silent.
TEST_P(SpectrogramRates, ShowsEachToneAtItsFrequenciesTimeAndLevel)
{
    const RateCase param = GetParam();
    constexpr std::string_view kKeys = "159#D";
    const Keying keying { .leadSeconds = 0.2, .toneSeconds = 0.1, .gapSeconds = 0.1 };
    const ToneSignal tones = ToneSignal::keyed(kKeys, param.rateHz, keying);
    std::vector<float> interleaved(tones.samples.size() * static_cast<std::size_t>(param.channels));
    for (std::size_t frame = 0; frame < tones.samples.size(); ++frame) {
        interleaved[frame * static_cast<std::size_t>(param.channels)] = tones.samples[frame];
    }
    SpectrumAnalyser analyser(param.rateHz, param.channels);
    analyser.process(interleaved);
    const Spectrogram picture = analyser.finish();

    EXPECT_DOUBLE_EQ(picture.durationSeconds, tones.samples.size() / param.rateHz);
    EXPECT_NEAR(picture.columns() * picture.hopSeconds, picture.durationSeconds,
                picture.hopSeconds + 1e-9);
    EXPECT_GE(picture.rows * picture.binHz, SpectrumAnalyser::kTopHz);
    // Each of the mix's channels counts alike: one in n carries the tones.
    const double expectedDb = 20 * std::log10(keying.amplitude / param.channels);
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        SCOPED_TRACE(std::string("key ") + kKeys[i]);
        const testsupport::KeyFrequencies key = testsupport::frequenciesOf(kKeys[i]);
        const int middle = columnAt(picture, tones.startSeconds[i] + keying.toneSeconds / 2);
        const Peak low = loudestBetween(picture, middle, 600, 1050);
        const Peak high = loudestBetween(picture, middle, 1100, SpectrumAnalyser::kTopHz);
        EXPECT_NEAR(low.hz, key.lowHz, picture.binHz);
        EXPECT_NEAR(high.hz, key.highHz, picture.binHz);
        EXPECT_NEAR(low.db, expectedDb, 2.0);
        EXPECT_NEAR(high.db, expectedDb, 2.0);
        // The window lets little of a tone through at the next tone's frequency.
        for (const double otherHz :
             { 697.0, 770.0, 852.0, 941.0, 1209.0, 1336.0, 1477.0, 1633.0 }) {
            if (otherHz != key.lowHz && otherHz != key.highHz) {
                const int row = static_cast<int>(std::lround(otherHz / picture.binHz));
                EXPECT_LT(picture.levelDb(middle, row), expectedDb - 40) << otherHz << " Hz";
            }
        }
        const int pause
            = columnAt(picture, tones.startSeconds[i] + keying.toneSeconds + keying.gapSeconds / 2);
        EXPECT_LT(loudestInColumn(picture, pause), -60);
    }
    EXPECT_LT(loudestInColumn(picture, columnAt(picture, keying.leadSeconds / 2)), -60);
}

INSTANTIATE_TEST_SUITE_P(Rates, SpectrogramRates,
                         ::testing::Values(RateCase { 8000, 1 }, RateCase { 22050, 1 },
                                           RateCase { 44100, 2 }, RateCase { 96000, 1 },
                                           RateCase { 4000, 1 }));

TEST(Spectrogram, BlocksOfAnySizeGiveTheSamePicture)
{
    const ToneSignal tones = ToneSignal::keyed("0123", 11025);
    std::vector<float> stereo;
    for (const float sample : tones.samples) {
        stereo.push_back(sample);
        stereo.push_back(-0.5f * sample);
    }
    const auto pictureInBlocks = [&stereo](std::size_t block) {
        SpectrumAnalyser analyser(11025, 2);
        for (std::size_t start = 0; start < stereo.size(); start += block) {
            analyser.process(
                std::span(stereo).subspan(start, std::min(block, stereo.size() - start)));
        }
        return analyser.finish();
    };
    const Spectrogram whole = pictureInBlocks(stereo.size());
    // Odd sizes split frames between blocks.
    for (const std::size_t block : { std::size_t { 1 }, std::size_t { 3 }, std::size_t { 1001 } }) {
        SCOPED_TRACE(block);
        const Spectrogram split = pictureInBlocks(block);
        EXPECT_EQ(split.levels, whole.levels);
        EXPECT_EQ(split.durationSeconds, whole.durationSeconds);
    }
}

TEST(Spectrogram, NothingAtAllIsAnEmptyPicture)
{
    SpectrumAnalyser analyser(8000, 1);
    const Spectrogram picture = analyser.finish();
    EXPECT_EQ(picture.durationSeconds, 0);
    EXPECT_LE(picture.columns(), 1);
}

// Clipped samples and NaN (silence) never reach a level as NaN, nor spread past their own
// window.
TEST(Spectrogram, SamplesOutOfRangeStayInTheirOwnColumns)
{
    ToneSignal signal = ToneSignal::silence(8000, 2.0);
    signal.samples[4000] = std::numeric_limits<float>::quiet_NaN();
    signal.samples[4001] = std::numeric_limits<float>::infinity();
    signal.samples[4002] = -std::numeric_limits<float>::infinity();
    const Spectrogram picture = pictureOf(signal);
    const int hit = columnAt(picture, 0.5);
    EXPECT_GT(loudestInColumn(picture, hit), -60);
    EXPECT_LE(loudestInColumn(picture, hit), 0);
    EXPECT_LT(loudestInColumn(picture, columnAt(picture, 1.0)), -100);
}

TEST(Spectrogram, RefusesWhatCannotBePictured)
{
    struct Bad
    {
        double rateHz;
        int channels;
    };
    for (const Bad bad :
         { Bad { 3999, 1 }, Bad { 768001, 1 }, Bad { std::numeric_limits<double>::quiet_NaN(), 1 },
           Bad { 8000, 0 }, Bad { 8000, DtmfReceiver::kMaxChannels + 1 } }) {
        SCOPED_TRACE(std::to_string(bad.rateHz) + " Hz, " + std::to_string(bad.channels));
        EXPECT_THROW(SpectrumAnalyser(bad.rateHz, bad.channels), ReceiverError);
    }
}

// Past the column limit neighbours merge, keeping the louder: a short tone late in a long
// recording is still there, at its time.
TEST(Spectrogram, ALongRecordingMergesColumnsAndKeepsItsTones)
{
    constexpr double kRateHz = 8000;
    const double seconds = 1.5 * SpectrumAnalyser::kMaxColumns * SpectrumAnalyser::kHopSeconds;
    const ToneSignal tone
        = ToneSignal::keyed("5", kRateHz, { .leadSeconds = 0, .toneSeconds = 0.04 });
    const double toneAt = seconds - 10;
    SpectrumAnalyser analyser(kRateHz, 1);
    const ToneSignal quiet = ToneSignal::silence(kRateHz, 1.0);
    for (int second = 0; second < static_cast<int>(seconds); ++second) {
        analyser.process(second == static_cast<int>(toneAt) ? tone.samples : quiet.samples);
        if (second == static_cast<int>(toneAt)) {
            analyser.process(std::span(quiet.samples).subspan(tone.samples.size()));
        }
    }
    const Spectrogram picture = analyser.finish();
    EXPECT_LE(picture.columns(), SpectrumAnalyser::kMaxColumns);
    EXPECT_DOUBLE_EQ(picture.hopSeconds, 2 * SpectrumAnalyser::kHopSeconds);
    EXPECT_NEAR(picture.columns() * picture.hopSeconds, picture.durationSeconds,
                picture.hopSeconds);
    const int toneColumn = columnAt(picture, std::floor(toneAt) + 0.02);
    EXPECT_NEAR(loudestBetween(picture, toneColumn, 1300, 1400).db, 20 * std::log10(0.4), 2.0);
    EXPECT_LT(loudestInColumn(picture, toneColumn + 5), -100);
    EXPECT_LT(loudestInColumn(picture, toneColumn - 5), -100);
}

void writeWav(const std::filesystem::path &path, const ToneSignal &signal, int channels)
{
    SF_INFO info {};
    info.samplerate = static_cast<int>(signal.rateHz);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> interleaved;
    for (const float sample : signal.samples) {
        interleaved.insert(interleaved.end(), static_cast<std::size_t>(channels), sample);
    }
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(signal.samples.size()));
    sf_close(file);
}

std::vector<HeardDigit> heardIn(const std::string &path, Spectrogram &picture)
{
    std::vector<HeardDigit> heard;
    picture
        = spectrogramOfFile(path, [&heard](const HeardDigit &digit) { heard.push_back(digit); });
    return heard;
}

void expectSameDigits(const std::vector<HeardDigit> &heard, const std::vector<HeardDigit> &decoded)
{
    ASSERT_EQ(heard.size(), decoded.size());
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].digit, decoded[i].digit);
        EXPECT_DOUBLE_EQ(heard[i].startSeconds, decoded[i].startSeconds);
    }
}

// One reading gives the picture of the samples and the digits decoding hears.
TEST(SpectrogramOfFile, IsThePictureOfItsSamplesWithTheirDigits)
{
    const testsupport::TemporaryFolder folder;
    const ToneSignal tones = ToneSignal::keyed("*2#", 44100);
    const std::filesystem::path path = folder.path() / "tones.wav";
    writeWav(path, tones, 2);
    Spectrogram fromFile;
    const std::vector<HeardDigit> heard = heardIn(path.string(), fromFile);
    const Spectrogram fromSamples = pictureOf(tones);
    EXPECT_EQ(fromFile.levels, fromSamples.levels);
    EXPECT_EQ(fromFile.durationSeconds, fromSamples.durationSeconds);
    expectSameDigits(heard, decodeAudioFile(path.string()));
    EXPECT_EQ(heard.size(), 3u);
}

// A stream is read once: its picture and digits come from that one reading.
TEST(SpectrogramOfFile, ReadsAFifoOnce)
{
    const testsupport::TemporaryFolder folder;
    const std::filesystem::path wav = folder.path() / "tones.wav";
    writeWav(wav, ToneSignal::keyed("159", 8000), 1);
    const std::filesystem::path fifo = folder.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::jthread writer([&] {
        const std::string bytes = testsupport::readFile(wav);
        std::ofstream(fifo, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    });
    Spectrogram picture;
    const std::vector<HeardDigit> heard = heardIn(fifo.string(), picture);
    expectSameDigits(heard, decodeAudioFile(wav.string()));
    EXPECT_NEAR(picture.durationSeconds, ToneSignal::keyed("159", 8000).samples.size() / 8000.0,
                1e-9);
}

TEST(SpectrogramOfFile, FailsAsDecodingDoes)
{
    const testsupport::TemporaryFolder folder;
    const std::filesystem::path notAudio = folder.path() / "notes.wav";
    std::ofstream(notAudio) << "not a recording";
    const std::filesystem::path tones = folder.path() / "tones.wav";
    writeWav(tones, ToneSignal::keyed("1", 8000), 1);
    std::stop_source stopped;
    stopped.request_stop();

    struct Case
    {
        std::filesystem::path path;
        AudioFileOptions options;
        AudioFileError::Kind kind;
    };
    for (const Case &failure : {
             Case { folder.path() / "missing.wav", {}, AudioFileError::Kind::CannotOpen },
             Case { folder.path(), {}, AudioFileError::Kind::CannotOpen },
             Case { notAudio, {}, AudioFileError::Kind::NotAudio },
             Case { tones, { .stop = stopped.get_token() }, AudioFileError::Kind::Cancelled },
         }) {
        SCOPED_TRACE(failure.path);
        try {
            spectrogramOfFile(failure.path.string(), {}, failure.options);
            ADD_FAILURE() << "no error";
        } catch (const AudioFileError &error) {
            EXPECT_EQ(error.kind, failure.kind) << error.what();
        }
    }
}

} // namespace
} // namespace pipirun
