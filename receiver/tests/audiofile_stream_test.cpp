// Audio files that would make a reader wait without end or stop early: FIFOs without a writer
// or with one that stalls, a stop requested midway, damaged FLAC frames, and the faults of
// the file itself in our own words.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <pipirun/receiver.h>

#include "testsupport.h"
#include "tonesignal.h"

namespace pipirun {
namespace {

using namespace std::chrono_literals;
using testsupport::TemporaryFolder;
using testsupport::ToneSignal;
using Kind = AudioFileError::Kind;

constexpr char kKeys[] = "0312345678*2*2111213##";

std::string audioBytes(const TemporaryFolder &folder, int format, const ToneSignal &signal)
{
    const auto path = folder.path() / "source";
    SF_INFO info {};
    info.samplerate = static_cast<int>(signal.rateHz);
    info.channels = 1;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, signal.samples.data(), static_cast<sf_count_t>(signal.samples.size()));
    sf_close(file);
    return testsupport::readFile(path);
}

void writeFile(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Decoded
{
    std::string digits;
    AudioFileSummary summary;
    std::optional<Kind> failure;
    std::string message;
};

Decoded decode(const std::filesystem::path &path, const AudioFileOptions &options,
               const std::function<void()> &onFirstDigit = {})
{
    Decoded decoded;
    try {
        decoded.summary = decodeAudioFile(
            path.string(),
            [&](const HeardDigit &heard) {
                decoded.digits += heard.digit;
                if (decoded.digits.size() == 1 && onFirstDigit) {
                    onFirstDigit();
                }
            },
            options);
    } catch (const AudioFileError &error) {
        decoded.failure = error.kind;
        decoded.message = error.what();
    }
    return decoded;
}

bool isInOrderWithin(std::string_view part, std::string_view whole)
{
    for (const char c : whole) {
        if (!part.empty() && part.front() == c) {
            part.remove_prefix(1);
        }
    }
    return part.empty();
}

// A writer at the far end of a FIFO that sends `bytes` and then either closes or holds the
// FIFO open, saying nothing more, until it is destroyed. A first piece, when given, goes on its
// own, a moment before the rest, as a relay writing byte by byte sends it.
class FifoWriter
{
public:
    FifoWriter(const std::filesystem::path &fifo, std::string bytes, bool holdOpen,
               std::size_t firstPieceBytes = 0)
        : thread_([this, fifo, bytes = std::move(bytes), holdOpen, firstPieceBytes] {
            // A reader that gives up is seen as a failed write, not the test's death.
            ::signal(SIGPIPE, SIG_IGN);
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            if (firstPieceBytes > 0) {
                ASSERT_EQ(::write(fd, bytes.data(), firstPieceBytes),
                          static_cast<ssize_t>(firstPieceBytes));
                std::this_thread::sleep_for(100ms);
            }
            for (std::size_t done = firstPieceBytes; done < bytes.size();) {
                const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (written <= 0) {
                    break; // the reader gave up
                }
                done += static_cast<std::size_t>(written);
            }
            if (holdOpen) {
                release_.get_future().wait();
            }
            ::close(fd);
        })
    {
    }
    ~FifoWriter()
    {
        release_.set_value();
        thread_.join();
    }

private:
    std::promise<void> release_;
    std::thread thread_;
};

TEST(AudioFileStreamTest, FifoIsReadUntilItsWriterStallsOrCloses)
{
    TemporaryFolder folder;
    const ToneSignal signal = ToneSignal::keyed(kKeys, 8000);
    const std::string wav = audioBytes(folder, SF_FORMAT_WAV | SF_FORMAT_PCM_16, signal);
    const struct
    {
        const char *name;
        bool writer;
        std::size_t bytes;
        bool holdOpen;
        std::optional<Kind> failure;
    } cases[] = {
        { "no writer", false, 0, false, Kind::Stalled },
        { "a writer that never writes", true, 0, true, Kind::Stalled },
        { "a writer that stops halfway", true, wav.size() / 2, true, Kind::Stalled },
        { "a writer that closes halfway", true, wav.size() / 2, false, std::nullopt },
        { "a writer of the whole file", true, wav.size(), false, std::nullopt },
    };
    for (const auto &c : cases) {
        const auto fifo = folder.path() / "fifo";
        std::filesystem::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::optional<FifoWriter> writer;
        if (c.writer) {
            writer.emplace(fifo, wav.substr(0, c.bytes), c.holdOpen);
        }
        const Decoded decoded = decode(fifo, { .stop = {}, .stallLimit = 300ms });
        EXPECT_EQ(decoded.failure, c.failure) << c.name << ": " << decoded.message;
        if (c.failure == Kind::Stalled) {
            EXPECT_NE(decoded.message.find(fifo.string() + ": nothing arrived for 300 ms"),
                      std::string::npos)
                << decoded.message;
        }
        if (!c.failure) {
            EXPECT_EQ(decoded.summary.endedEarly, c.bytes < wav.size()) << c.name;
        }
        // What arrived before the stall is heard all the same.
        EXPECT_TRUE(std::string(kKeys).starts_with(decoded.digits)) << c.name;
        EXPECT_EQ(decoded.digits.size() == sizeof kKeys - 1, c.bytes == wav.size()) << c.name;
    }
}

// The format is told from the first bytes however they come: FLAC, which we read ourselves,
// and WAV, which libsndfile reads, each with its first two bytes on their own.
TEST(AudioFileStreamTest, FormatIsToldFromAHeadThatComesInPieces)
{
    TemporaryFolder folder;
    const ToneSignal signal = ToneSignal::keyed("123", 8000);
    for (const int format :
         { SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_16 }) {
        const auto fifo = folder.path() / "fifo";
        std::filesystem::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const FifoWriter writer(fifo, audioBytes(folder, format, signal), false, 2);
        const Decoded decoded = decode(fifo, {});
        EXPECT_FALSE(decoded.failure) << format << ": " << decoded.message;
        EXPECT_EQ(decoded.digits, "123") << format;
    }
}

TEST(AudioFileStreamTest, StopRequestEndsTheDecoding)
{
    TemporaryFolder folder;
    // Longer than the blocks the decoder reads, between which it looks at the request.
    std::string keys;
    for (int round = 0; round < 8; ++round) {
        keys += kKeys;
    }
    const ToneSignal signal = ToneSignal::keyed(keys, 8000);
    const std::string wav = audioBytes(folder, SF_FORMAT_WAV | SF_FORMAT_PCM_16, signal);
    const auto file = folder.path() / "long.wav";
    writeFile(file, wav);
    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    {
        // Waiting for a writer that never comes, with no stall limit to speak of.
        std::stop_source stop;
        std::thread stopper([&stop] {
            std::this_thread::sleep_for(100ms);
            stop.request_stop();
        });
        const Decoded decoded = decode(fifo, { .stop = stop.get_token(), .stallLimit = 1h });
        stopper.join();
        EXPECT_EQ(decoded.failure, Kind::Cancelled) << decoded.message;
    }
    for (const bool throughFifo : { false, true }) {
        std::optional<FifoWriter> writer;
        if (throughFifo) {
            writer.emplace(fifo, wav, true);
        }
        std::stop_source stop;
        const Decoded decoded = decode(throughFifo ? fifo : file, { .stop = stop.get_token() },
                                       [&stop] { stop.request_stop(); });
        EXPECT_EQ(decoded.failure, Kind::Cancelled) << throughFifo << ": " << decoded.message;
        EXPECT_LT(decoded.digits.size(), keys.size()) << throughFifo;
    }
}

TEST(AudioFileStreamTest, DamagedFlacFramesAreSkipped)
{
    TemporaryFolder folder;
    const ToneSignal signal = ToneSignal::keyed(kKeys, 22050);
    const std::string flac = audioBytes(folder, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, signal);
    const double seconds = static_cast<double>(signal.samples.size()) / signal.rateHz;
    const struct
    {
        const char *name;
        double at; // where in the file, as a share of its length
        std::size_t bytes; // how many are spoilt there
    } cases[] = {
        { "one byte flipped at a third", 1.0 / 3, 1 },
        { "64 bytes flipped at a half", 0.5, 64 },
        { "one byte flipped near the end", 0.9, 1 },
    };
    for (const auto &c : cases) {
        std::string damaged = flac;
        const auto at = static_cast<std::size_t>(c.at * static_cast<double>(flac.size()));
        for (std::size_t i = at; i < at + c.bytes; ++i) {
            damaged[i] = static_cast<char>(damaged[i] ^ 0xff);
        }
        const auto path = folder.path() / "damaged.flac";
        writeFile(path, damaged);
        const Decoded decoded = decode(path, {});
        ASSERT_FALSE(decoded.failure) << c.name << ": " << decoded.message;
        EXPECT_NEAR(decoded.summary.firstDamageSeconds, c.at * seconds, 0.25 * seconds) << c.name;
        EXPECT_FALSE(decoded.summary.endedEarly) << c.name;
        // A damaged frame of 4,096 samples (186 ms) and the search for the next one take a few
        // tones at most; the rest are heard, in order.
        EXPECT_GE(decoded.digits.size() + 4, sizeof kKeys - 1) << c.name << ": " << decoded.digits;
        EXPECT_TRUE(isInOrderWithin(decoded.digits, kKeys)) << c.name << ": " << decoded.digits;
    }

    const auto whole = folder.path() / "whole.flac";
    writeFile(whole, flac);
    const Decoded decoded = decode(whole, {});
    EXPECT_EQ(decoded.digits, kKeys);
    EXPECT_LT(decoded.summary.firstDamageSeconds, 0);
    EXPECT_FALSE(decoded.summary.endedEarly);

    const auto cut = folder.path() / "cut.flac";
    writeFile(cut, flac.substr(0, flac.size() / 2));
    EXPECT_TRUE(decode(cut, {}).summary.endedEarly);
}

TEST(AudioFileStreamTest, FaultsOfTheFileAreNamedInOurOwnWords)
{
    TemporaryFolder folder;
    const ToneSignal signal = ToneSignal::keyed("123", 8000);
    const std::string wav = audioBytes(folder, SF_FORMAT_WAV | SF_FORMAT_PCM_16, signal);
    std::filesystem::create_directory(folder.path() / "folder.wav");
    const struct
    {
        const char *name;
        std::optional<std::string> bytes; // none: not written
        Kind kind;
        const char *reason;
    } cases[] = {
        { "missing.wav", std::nullopt, Kind::CannotOpen, "No such file" },
        { "folder.wav", std::nullopt, Kind::CannotOpen, "a folder, not a file" },
        { "text.wav", "*2*2 11 12 13 ##\n", Kind::NotAudio, "not audio in a format" },
        { "empty.wav", "", Kind::NotAudio, "not audio in a format" },
        { "header-only.wav", wav.substr(0, 30), Kind::NotAudio, "" },
    };
    for (const auto &c : cases) {
        const auto path = folder.path() / c.name;
        if (c.bytes) {
            writeFile(path, *c.bytes);
        }
        const Decoded decoded = decode(path, {});
        EXPECT_EQ(decoded.failure, c.kind) << c.name << ": " << decoded.message;
        EXPECT_TRUE(decoded.message.starts_with(path.string() + ": " + c.reason))
            << decoded.message;
        for (const char *libsndfilesWords :
             { "Format not recognised", "SF_INFO", "Note:", "possibly a pipe", "Internal error" }) {
            EXPECT_EQ(decoded.message.find(libsndfilesWords), std::string::npos) << decoded.message;
        }
    }
}

// ffmpeg's WAV on a pipe, and a recorder that never came back to its header, give the RIFF and
// data sizes as 0xFFFFFFFF.
TEST(AudioFileStreamTest, UnknownSizeIsAStreamNotACut)
{
    TemporaryFolder folder;
    std::string wav
        = audioBytes(folder, SF_FORMAT_WAV | SF_FORMAT_PCM_16, ToneSignal::keyed("123", 8000));
    const std::string unknown = "\xff\xff\xff\xff";
    wav.replace(4, 4, unknown);
    wav.replace(wav.find("data") + 4, 4, unknown);
    const auto file = folder.path() / "unknown.wav";
    writeFile(file, wav);
    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const bool throughFifo : { false, true }) {
        std::optional<FifoWriter> writer;
        if (throughFifo) {
            writer.emplace(fifo, wav, false);
        }
        const Decoded decoded = decode(throughFifo ? fifo : file, {});
        EXPECT_FALSE(decoded.failure) << decoded.message;
        EXPECT_EQ(decoded.digits, "123") << throughFifo;
        EXPECT_FALSE(decoded.summary.endedEarly) << throughFifo;
    }
}

} // namespace
} // namespace pipirun
