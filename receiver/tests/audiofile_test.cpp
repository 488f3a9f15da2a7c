/*
 * Checks decoding of audio files end to end by synthesising key tones, writing them to a temporary
 * folder with libsndfile, decoding them again and comparing the digits, times and summary with
 * what was written. One helper interleaves the per-channel signals into a file and another
 * flattens the heard digits into a string, so that most expectations are plain string comparisons.
 * Two parameterised tests run over a table of containers and encodings. The others cover G.711
 * expansion, several channels, truncation, cancelling and refused input. A few go below the
 * decoding call and drive the source and its frame reader directly.
 */
#include <fcntl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <pipirun/receiver.h>

#include "audiosource.h"
#include "framereader.h"
#include "testsupport.h"
#include "tonesignal.h"

namespace pipirun {
namespace {

using testsupport::TemporaryFolder;
using testsupport::ToneSignal;

// Writes `channels` (each one a signal at the same rate and length) as one file.
void writeAudioFile(const std::filesystem::path &path, int format,
                    const std::vector<ToneSignal> &channels)
{
    SF_INFO info {};
    // Rate and channel count come from the vector itself, so it must not be empty. Only the first
    // channel's rate is used, and the cast drops any fraction of a hertz.
    info.samplerate = static_cast<int>(channels.front().rateHz);
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    // This ends only the helper when it fails: the calling test carries on and then meets a
    // missing file.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // The shortest channel sets the length, since the interleaving below indexes every channel
    // with the same frame number.
    std::size_t frames = channels.front().samples.size();
    for (const ToneSignal &channel : channels) {
        frames = std::min(frames, channel.samples.size());
    }
    std::vector<float> interleaved;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (const ToneSignal &channel : channels) {
            interleaved.push_back(channel.samples[frame]);
        }
    }
    // In blocks: libvorbis's encoder crashes on a minute of noise given in one write.
    constexpr std::size_t kBlockFrames = 4096;
    for (std::size_t frame = 0; frame < frames; frame += kBlockFrames) {
        const auto count = static_cast<sf_count_t>(std::min(kBlockFrames, frames - frame));
        // The offset counts floats while the count is in frames: with two channels the second
        // block starts at float 4096 * 2 = 8192. The last block is cut to what remains.
        EXPECT_EQ(sf_writef_float(file, interleaved.data() + frame * channels.size(), count),
                  count);
    }
    // Closing completes the header and flushes the data, so it has to happen before anything reads
    // the file.
    sf_close(file);
}

std::string digitsOf(const std::vector<HeardDigit> &heard)
{
    std::string digits;
    for (const HeardDigit &digit : heard) {
        digits += digit.digit;
    }
    return digits;
}

// One row of the format table. The name serves as the file name and, with its dot replaced, as the
// test's name. The rate should be a whole number, because the file stores it as an int while the
// tests calculate with the double.
struct FormatCase
{
    const char *name;
    int format;
    double rateHz;
};

class AudioFileFormatTest : public testing::TestWithParam<FormatCase>
{
};

TEST_P(AudioFileFormatTest, DecodesTheFile)
{
    TemporaryFolder folder;
    const auto path = folder.path() / GetParam().name;
    // The repeated keys (111 and ##) make sure that equal neighbours are reported as separate
    // digits.
    const ToneSignal signal = ToneSignal::keyed("0312*2*2111213##", GetParam().rateHz);
    writeAudioFile(path, GetParam().format, { signal });
    const std::vector<HeardDigit> heard = decodeAudioFile(path.string());
    EXPECT_EQ(digitsOf(heard), "0312*2*2111213##");
    // Fatal on purpose, since front() on an empty vector is undefined.
    ASSERT_FALSE(heard.empty());
    EXPECT_NEAR(heard.front().startSeconds, signal.startSeconds.front(), 0.015);
}

// Long enough for many blocks; each reader is asked how far it is through the same bytes.
TEST_P(AudioFileFormatTest, ReportsProgressUpToTheEnd)
{
    TemporaryFolder folder;
    const auto path = folder.path() / GetParam().name;
    ToneSignal signal = ToneSignal::silence(GetParam().rateHz, 60);
    // Silence would shrink to almost nothing in FLAC and Vorbis; noise leaves bytes all through
    // the file for the progress to move over.
    signal.addWhiteNoise(0.01);
    writeAudioFile(path, GetParam().format, { signal });

    std::vector<AudioFileProgress> reports;
    const AudioFileSummary summary
        = decodeAudioFile(path.string(), [](const HeardDigit &) {},
                          { .stop = {}, .onProgress = [&reports](const AudioFileProgress &p) {
                               reports.push_back(p);
                           } });
    // Fatal, because front() and back() below need at least one report; five also give the loop
    // four pairs to compare.
    ASSERT_GE(reports.size(), 5u);
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GT(reports[i].secondsRead, reports[i - 1].secondsRead) << i;
        // Unlike the seconds, the fraction may repeat: two reports may stand at the same place in
        // the file as long as more sound was decoded between them.
        EXPECT_GE(reports[i].fractionRead, reports[i - 1].fractionRead) << i;
    }
    EXPECT_GT(reports.front().fractionRead, 0.0);
    EXPECT_LT(reports.front().fractionRead, 0.5);
    // A chunk after the sound may be left unread.
    EXPECT_GT(reports.back().fractionRead, 0.95);
    EXPECT_LE(reports.back().fractionRead, 1.0);
    // The last report has to cover everything the summary counts, so no frames are decoded after
    // it without being reported. At 8,000 Hz, 480,000 frames must give exactly 60 seconds.
    EXPECT_DOUBLE_EQ(reports.back().secondsRead,
                     static_cast<double>(summary.framesRead) / GetParam().rateHz);
}

// Seven rows times two tests make fourteen runs. The format value decides how the file is written;
// the extension is only part of its name.
INSTANTIATE_TEST_SUITE_P(
    Formats, AudioFileFormatTest,
    testing::Values(FormatCase { "pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050 },
                    FormatCase { "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000 },
                    FormatCase { "ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000 },
                    FormatCase { "alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000 },
                    FormatCase { "ulaw.au", SF_FORMAT_AU | SF_FORMAT_ULAW, 8000 },
                    FormatCase { "tones.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100 },
                    FormatCase { "tones.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100 }),
    [](const auto &info) {
        std::string name = info.param.name;
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique. Keeping the extension does that: ulaw.wav and ulaw.au become ulaw_wav and
        // ulaw_au.
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// G.711 bytes are expanded by a table of our own: every code as libsndfile expands it, the
// frames in any block size, and a chunk after the sound (a title) left alone.
TEST(AudioFileTest, ExpandsG711CodesAsLibsndfileDoes)
{
    constexpr int kChannels = 2;
    // The 768 codes make 384 stereo frames, which is three blocks of 97 and one of 93, so the last
    // block is a short one.
    constexpr sf_count_t kBlockFrames = 97;
    for (const int format : { SF_FORMAT_WAV | SF_FORMAT_ULAW, SF_FORMAT_WAV | SF_FORMAT_ALAW,
                              SF_FORMAT_AU | SF_FORMAT_ULAW, SF_FORMAT_AU | SF_FORMAT_ALAW }) {
        SCOPED_TRACE(format);
        TemporaryFolder folder;
        const auto path = folder.path() / "codes";
        std::vector<unsigned char> codes;
        for (int repeat = 0; repeat < 3; ++repeat) {
            for (int code = 0; code < 256; ++code) {
                codes.push_back(static_cast<unsigned char>(code));
            }
        }
        SF_INFO info { .frames = 0,
                       .samplerate = 8000,
                       .channels = kChannels,
                       .format = format,
                       .sections = 0,
                       .seekable = 0 };
        SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_set_string(file, SF_STR_TITLE, "a chunk after the sound");
        // Raw writing stores the bytes without encoding them, so each of the 256 codes reaches the
        // file as it is. The count is in bytes here, not frames.
        ASSERT_EQ(sf_write_raw(file, codes.data(), static_cast<sf_count_t>(codes.size())),
                  static_cast<sf_count_t>(codes.size()));
        sf_close(file);

        file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        // There is room for one frame more than was written: 385 frames, or 770 samples, are asked
        // for. The resize then keeps what was really returned, so a surplus frame would show in
        // the size check.
        std::vector<std::int16_t> expected(codes.size() + kChannels);
        expected.resize(
            static_cast<std::size_t>(sf_readf_short(file, expected.data(), info.frames + 1))
            * kChannels);
        sf_close(file);
        ASSERT_EQ(expected.size(), codes.size());

        AudioSource source(path.string(), {}, std::chrono::seconds(5));
        const std::unique_ptr<FrameReader> reader = openFrameReader(source);
        ASSERT_TRUE(reader->holdsShortSamples());
        std::vector<std::int16_t> read;
        std::vector<std::int16_t> block(kBlockFrames * kChannels);
        // A count of zero ends the loop. The count is in frames, hence the factor when copying;
        // past it the block still holds samples of the read before.
        while (const std::int64_t frames = reader->read(block.data(), kBlockFrames)) {
            read.insert(read.end(), block.begin(), block.begin() + frames * kChannels);
        }
        EXPECT_EQ(read, expected);
        // Takes the number of frames received, here 768 / 2 = 384, which is all the sound there
        // is.
        EXPECT_FALSE(reader->endedEarly(static_cast<std::int64_t>(read.size()) / kChannels));
    }
}

// Works on its own copy, so the caller can put the original and the inverted signal in one file.
ToneSignal inverted(ToneSignal signal)
{
    for (float &sample : signal.samples) {
        sample = -sample;
    }
    return signal;
}

ToneSignal noise(double rateHz, double seconds, double rmsLevel)
{
    ToneSignal signal = ToneSignal::silence(rateHz, seconds);
    signal.addWhiteNoise(rmsLevel);
    return signal;
}

TEST(AudioFileTest, HearsEveryChannel)
{
    constexpr double kRateHz = 44100;
    const ToneSignal tones = ToneSignal::keyed("0312*2*2#", kRateHz);
    // As long as the tones, because a shorter channel would make the writer cut the tones off too.
    const ToneSignal quiet = ToneSignal::silence(kRateHz, tones.samples.size() / kRateHz);
    const ToneSignal loud = noise(kRateHz, tones.samples.size() / kRateHz, 0.3);
    // Keys taking turns between the channels, each in the other's pause.
    const ToneSignal odd = ToneSignal::keyed("13", kRateHz, { .gapSeconds = 0.19 });
    // Both channels have the same tone length and gap, so the offset between them stays the same
    // from key to key. Merged by time the digits read 1234; one channel after the other would give
    // 1324.
    const ToneSignal even
        = ToneSignal::keyed("24", kRateHz, { .leadSeconds = 0.16, .gapSeconds = 0.19 });
    const struct
    {
        const char *name;
        std::vector<ToneSignal> channels;
        const char *heard;
    } cases[] = {
        { "right_only", { quiet, tones }, "0312*2*2#" },
        { "both_alike", { tones, tones }, "0312*2*2#" },
        // A mix of the two would cancel.
        { "opposite_phases", { tones, inverted(tones) }, "0312*2*2#" },
        { "noise_on_the_other", { loud, tones }, "0312*2*2#" },
        { "third_of_three", { quiet, loud, tones }, "0312*2*2#" },
        { "taking_turns", { odd, even }, "1234" },
    };
    TemporaryFolder folder;
    for (const auto &c : cases) {
        const auto path = folder.path() / (std::string(c.name) + ".wav");
        writeAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.channels);
        EXPECT_EQ(digitsOf(decodeAudioFile(path.string())), c.heard) << c.name;
    }
}

TEST(AudioFileTest, ReportsDigitsAsTheyAreHeardAndACutOffFile)
{
    TemporaryFolder folder;
    const auto whole = folder.path() / "whole.wav";
    const ToneSignal signal = ToneSignal::keyed("123456", 22050);
    writeAudioFile(whole, SF_FORMAT_WAV | SF_FORMAT_PCM_16, { signal });

    std::string heard;
    AudioFileSummary summary
        = decodeAudioFile(whole.string(), [&heard](const HeardDigit &d) { heard += d.digit; });
    EXPECT_EQ(heard, "123456");
    EXPECT_EQ(summary.sampleRateHz, 22050);
    EXPECT_EQ(summary.framesRead, static_cast<std::int64_t>(signal.samples.size()));
    EXPECT_FALSE(summary.endedEarly);

    // Cut in the middle of the fourth tone: the header promises more than there is.
    const std::string bytes = testsupport::readFile(whole);
    const auto cut = folder.path() / "cut.wav";
    // A 44-byte header, then two bytes for each 16-bit mono sample. The cut falls 200 samples,
    // about 9 ms, into the fourth tone, which is too little of it to be heard.
    const std::size_t keep
        = 44 + 2 * static_cast<std::size_t>(signal.startSeconds[3] * 22050 + 200);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is decoded.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(keep));
    heard.clear();
    summary = decodeAudioFile(cut.string(), [&heard](const HeardDigit &d) { heard += d.digit; });
    EXPECT_EQ(heard, "123");
    EXPECT_TRUE(summary.endedEarly);
}

TEST(AudioFileTest, AStopAskedForInTheProgressEndsTheDecoding)
{
    TemporaryFolder folder;
    const auto path = folder.path() / "long.wav";
    writeAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, { ToneSignal::silence(8000, 60) });
    std::stop_source stop;
    int reports = 0;
    try {
        decodeAudioFile(path.string(), [](const HeardDigit &) {},
                        { .stop = stop.get_token(), .onProgress = [&](const AudioFileProgress &) {
                             ++reports;
                             stop.request_stop();
                         } });
        ADD_FAILURE() << "not cancelled";
    } catch (const AudioFileError &error) {
        EXPECT_EQ(error.kind, AudioFileError::Kind::Cancelled) << error.what();
    }
    // Exactly one report: the request made inside the callback has to take effect before the next
    // report is due.
    EXPECT_EQ(reports, 1);
}

TEST(AudioFileTest, FilesThatAreNotAudioGiveLibsndfilesReason)
{
    TemporaryFolder folder;
    const auto wav = folder.path() / "whole.wav";
    writeAudioFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, { ToneSignal::keyed("1", 8000) });
    const std::string wavBytes = testsupport::readFile(wav);

    const struct
    {
        const char *name;
        std::string bytes;
    } cases[] = {
        { "empty.wav", "" },
        { "text.wav", "*2*2 11 12 13 ##\nnot a sound\n" },
        { "header-only.wav", wavBytes.substr(0, 30) },
    };
    for (const auto &c : cases) {
        const auto path = folder.path() / c.name;
        std::ofstream(path, std::ios::binary)
            .write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        try {
            decodeAudioFile(path.string());
            ADD_FAILURE() << c.name << " was read as audio";
        } catch (const ReceiverError &error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with(path.string() + ": ")) << message;
            // The 2 stands for the colon and space, so some reason must follow the path.
            EXPECT_GT(message.size(), path.string().size() + 2) << c.name;
        }
        // The descriptor stays the source's to close: closed twice, the second close could
        // hit a file another thread has opened since.
        AudioSource source(path.string(), {}, std::chrono::seconds(1));
        EXPECT_THROW(openSndfileReader(source), AudioFileError) << c.name;
        // F_GETFD fails with -1 on a closed descriptor, so any other result shows that the failed
        // open left it open.
        EXPECT_NE(::fcntl(source.descriptor(), F_GETFD), -1) << c.name;
    }
    EXPECT_THROW(decodeAudioFile((folder.path() / "missing.wav").string()), ReceiverError);
}

TEST(AudioFileTest, RefusesASampleRateOutsideTheReceiversRange)
{
    TemporaryFolder folder;
    for (const int rateHz : { 1, 3999, 768001 }) {
        ToneSignal signal = ToneSignal::keyed("1", 8000);
        // Only the declared rate changes. The samples are still those made at 8,000 Hz, so even
        // the 1 Hz file has plenty of sound and its rate is what sets it apart.
        signal.rateHz = rateHz;
        const auto path = folder.path() / (std::to_string(rateHz) + ".wav");
        writeAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, { signal });
        try {
            decodeAudioFile(path.string());
            ADD_FAILURE() << rateHz << " Hz was decoded";
        } catch (const ReceiverError &error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with(path.string() + ": ")) << message;
            // Ties the refusal to the rate, as some other reading error would also start with the
            // path.
            EXPECT_NE(message.find("sample rate"), std::string::npos) << message;
        }
    }
}

TEST(AudioFileTest, RefusesMoreChannelsThanAreListenedTo)
{
    TemporaryFolder folder;
    const auto path = folder.path() / "many.wav";
    // One channel over the limit, each a copy of the same valid signal, so the count alone is at
    // issue.
    const std::vector<ToneSignal> channels(DtmfReceiver::kMaxChannels + 1,
                                           ToneSignal::keyed("1", 8000));
    writeAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels);
    try {
        decodeAudioFile(path.string());
        ADD_FAILURE() << "decoded";
    } catch (const ReceiverError &error) {
        EXPECT_NE(std::string(error.what()).find("channels"), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace pipirun
