// pipirun-decode as scripts run it: typed digits, files rendered by chimora, the telephone path
// made by sox, and bad input.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "soundtesting.h"
#include "testsupport.h"

namespace pipirun {
namespace {

using testsupport::ProcessResult;
using testsupport::runProcess;
using testsupport::TemporaryFolder;

constexpr int kExitSuccess = 0;
constexpr int kExitNothingHeard = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitInputOutput = 3;

ProcessResult decode(const std::vector<std::string> &arguments, std::string_view input = {})
{
    std::vector<std::string> command { PIPIRUN_DECODE_PATH };
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProcess(command, input);
}

// pipirun-decode run by the shell with `redirections` of its standard streams.
ProcessResult decodeRedirected(std::string_view redirections,
                               const std::vector<std::string> &arguments,
                               std::string_view input = {})
{
    std::vector<std::string> command { "/bin/sh", "-c",
                                       "exec \"$0\" \"$@\" " + std::string(redirections),
                                       PIPIRUN_DECODE_PATH };
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProcess(command, input);
}

void run(const std::vector<std::string> &command)
{
    const ProcessResult result = runProcess(command);
    ASSERT_EQ(result.exitCode, 0) << command.front() << ": " << result.standardError;
}

struct TypedCase
{
    std::vector<std::string> arguments;
    std::string input;
    std::string output;
    int exitCode;
};

TEST(PipirunDecodeTest, TypedDigits)
{
    const TypedCase cases[] = {
        { { "21 04 43 25 13" }, "", "ｶﾞﾂｺｳ\n", kExitSuccess },
        { { "2104432513" }, "", "ｶﾞﾂｺｳ\n", kExitSuccess },
        { { "--fullwidth", "21 04 43 25 13 16 96" }, "", "ガツコウＡ１\n", kExitSuccess },
        { {}, "*2*2 11 12 13 ##\n", "ｱｲｳ\n", kExitSuccess },
        { {}, "03-1234-5678 *2*2 11 12 13 ##", "0312345678\nｱｲｳ\n", kExitSuccess },
        { { "11 70 1" }, "", "ｱ〓1\n", kExitSuccess },
        { { "03*2*2*2 11 ##" }, "", "03*2\nｱ\n", kExitSuccess },
        { { "*2*2 11 # ##" }, "", "ｱ\n#\n", kExitSuccess },
        // "##" ends a number keyed alone and is never printed.
        { { "14106##" }, "", "14106\n", kExitSuccess },
        { {}, "0312345678 ## *2*2 11 ##", "0312345678\nｱ\n", kExitSuccess },
        { { "11 12 13 ##" }, "", "111213\n", kExitSuccess },
        { { "" }, "", "", kExitNothingHeard },
        { {}, "", "", kExitNothingHeard },
        { { "12 ab" }, "", "", kExitBadInput },
        { { "ｱｲｳ" }, "", "", kExitBadInput },
        { { "21", "04", "43" }, "", "ｶﾞﾂ\n", kExitSuccess }, // typed unquoted
        { { "--once", "11" }, "", "", kExitBadInput },
        { { "--digits", "11" }, "", "", kExitBadInput },
        { { "--raw", "0" }, "", "", kExitBadInput },
        { { "--raw", "8k" }, "", "", kExitBadInput },
        { { "--raw", "3999" }, "", "", kExitBadInput },
        { { "--raw", "1e15" }, "", "", kExitBadInput },
        { { "--raw", "1e20" }, "", "", kExitBadInput },
        { { "--raw", "1e300" }, "", "", kExitBadInput },
        { { "--audio", "a.wav", "--listen" }, "", "", kExitBadInput },
        { { "--nonsense" }, "", "", kExitBadInput },
    };
    for (const TypedCase &c : cases) {
        const ProcessResult result = decode(c.arguments, c.input);
        const std::string what = testing::PrintToString(c.arguments) + " input \"" + c.input + "\"";
        EXPECT_EQ(result.exitCode, c.exitCode) << what << ": " << result.standardError;
        EXPECT_EQ(result.standardOutput, c.output) << what;
        EXPECT_EQ(result.standardError.empty(), c.exitCode == kExitSuccess) << what;
    }
}

TEST(PipirunDecodeTest, HelpIsInJapaneseAndEnglish)
{
    const ProcessResult result = decode({ "--help" });
    EXPECT_EQ(result.exitCode, kExitSuccess);
    EXPECT_NE(result.standardOutput.find("使い方: pipirun-decode"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("Usage:  pipirun-decode"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("--listen"), std::string::npos);
}

// A message as Pipirun dials it: the number, then the converted message.
class RenderedMessage
{
public:
    static constexpr const char *kNumber = "0312345678";
    static constexpr const char *kMessage = "ｶﾞｯｺｳ ABC-123!";
    static constexpr const char *kDecoded = "ｶﾞﾂｺｳ ABCｰ123!"; // small kana large, "-" as ｰ

    RenderedMessage()
    {
        const ProcessResult encoded = runProcess({ PIPIRUN_ENCODE_PATH, kMessage });
        EXPECT_EQ(encoded.exitCode, 0) << encoded.standardError;
        digits_ = std::string(kNumber) + encoded.standardOutput;
        while (!digits_.empty() && digits_.back() == '\n') {
            digits_.pop_back();
        }
        run({ CHIMORA_PATH, "--wav", wav().string(), digits_ });
    }

    std::filesystem::path wav() const { return folder_.path() / "message.wav"; }
    const TemporaryFolder &folder() const { return folder_; }
    // What is keyed, without the spaces between code groups.
    std::string keyed() const
    {
        std::string keyed;
        for (const char c : digits_) {
            if (c != ' ') {
                keyed += c;
            }
        }
        return keyed;
    }

private:
    TemporaryFolder folder_;
    std::string digits_;
};

std::string expectedLines()
{
    return std::string(RenderedMessage::kNumber) + "\n" + RenderedMessage::kDecoded + "\n";
}

TEST(PipirunDecodeTest, AudioFileFromChimora)
{
    const RenderedMessage message;
    ProcessResult result = decode({ "--audio", message.wav().string() });
    EXPECT_EQ(result.exitCode, kExitSuccess) << result.standardError;
    EXPECT_EQ(result.standardOutput, expectedLines());

    result = decode({ "--audio", message.wav().string(), "--digits" });
    EXPECT_EQ(result.standardOutput, message.keyed() + "\n");

    result = decode({ "--audio", message.wav().string(), "--fullwidth" });
    EXPECT_EQ(result.standardOutput,
              std::string(RenderedMessage::kNumber) + "\nガツコウ　ＡＢＣー１２３！\n");
}

// A recording cut off right after a lead-in holds the number and no message, not an empty one.
TEST(PipirunDecodeTest, LeadInThatNothingFollowsPrintsNoLine)
{
    TemporaryFolder folder;
    const auto wav = folder.path() / "cut.wav";
    run({ CHIMORA_PATH, "--wav", wav.string(), "0312*2*2" });
    const ProcessResult result = decode({ "--audio", wav.string() });
    EXPECT_EQ(result.exitCode, kExitSuccess) << result.standardError;
    EXPECT_EQ(result.standardOutput, "0312\n");
}

TEST(PipirunDecodeTest, TonesReadAsTheirDigitsTyped)
{
    const struct
    {
        const char *dial; // what chimora plays; "@", "$" and "%" are silence
        const char *lines;
    } cases[] = {
        { "14106##", "14106\n" },
        { "0312345678*2*21112##", "0312345678\nｱｲ\n" },
        { "0312##*2*211##", "0312\nｱ\n" },
        // A number left waiting past the inter-digit time-out is a page of its own.
        { "0312345%@0398765432*2*21112##", "0312345\n0398765432\nｱｲ\n" },
        { "0312345$@@@0398765432*2*21112##", "03123450398765432\nｱｲ\n" },
    };
    const TemporaryFolder folder;
    for (const auto &c : cases) {
        const auto wav = folder.path() / "tones.wav";
        run({ CHIMORA_PATH, "--wav", wav.string(), c.dial });
        const ProcessResult heard = decode({ "--audio", wav.string() });
        EXPECT_EQ(heard.exitCode, kExitSuccess) << c.dial << ": " << heard.standardError;
        EXPECT_EQ(heard.standardOutput, c.lines) << c.dial;
        if (std::string_view(c.dial).find_first_of("@$%") == std::string_view::npos) {
            EXPECT_EQ(decode({ c.dial }).standardOutput, c.lines) << c.dial;
        }
    }
}

TEST(PipirunDecodeTest, RawStreamOnStandardInput)
{
    const RenderedMessage message;
    const auto raw = message.folder().path() / "message.raw";
    run({ "sox", "-R", message.wav().string(), "-t", "raw", "-e", "signed", "-b", "16", "-L",
          raw.string() });
    const std::string samples = testsupport::readFile(raw);
    ProcessResult result = decode({ "--raw", "22050" }, samples);
    EXPECT_EQ(result.exitCode, kExitSuccess) << result.standardError;
    EXPECT_EQ(result.standardOutput, expectedLines());

    // An odd byte count: the last half-sample is dropped, nothing else.
    result = decode({ "--raw", "22050", "--digits" }, samples + "x");
    EXPECT_EQ(result.standardOutput, message.keyed() + "\n");
}

// The RMS level of a file's samples louder than `floor` (the tones, not the gaps).
double toneRms(const std::filesystem::path &path, double floor)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    // Gated by 10 ms windows, so that the quiet start and end of a tone still count.
    const std::size_t window = static_cast<std::size_t>(info.samplerate / 100);
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        double windowSum = 0;
        for (std::size_t i = start; i < start + window; ++i) {
            windowSum += samples[i] * samples[i];
        }
        if (std::sqrt(windowSum / window) > floor) {
            sum += windowSum;
            count += window;
        }
    }
    return count ? std::sqrt(sum / count) : 0;
}

// A telephone line: resampled to 8 kHz, band-limited to 300-3,400 Hz, 20 dB down, white noise
// 15 dB below the tones, through G.711 µ-law. The project's receiver must hear every digit;
// multimon-ng's reading of the same file is recorded beside it, not required.
TEST(PipirunDecodeTest, TelephonePath)
{
    const RenderedMessage message;
    const auto folder = message.folder().path();
    const auto line = folder / "line.wav";
    run({ "sox", "-R", message.wav().string(), "-r", "8000", line.string(), "sinc", "300-3400",
          "vol", "-20dB" });
    const double tones = toneRms(line, 0.01);
    ASSERT_GT(tones, 0.0);

    // -R seeds sox's noise and dither, so that every run hears the same line.
    const auto noise = folder / "noise.wav";
    run({ "sox", "-R", "-n", "-r", "8000", "-c", "1", noise.string(), "synth", "5", "whitenoise" });
    const double noiseGain = tones * std::pow(10.0, -15.0 / 20.0) / toneRms(noise, 0.0);

    const auto telephone = folder / "telephone.wav";
    run({ "sox", "-R", "-m", "-v", "1", line.string(), "-v", std::to_string(noiseGain),
          noise.string(), "-r", "8000", "-e", "u-law", telephone.string() });
    const double measuredNoise = toneRms(noise, 0.0) * noiseGain;
    EXPECT_NEAR(20 * std::log10(tones / measuredNoise), 15.0, 0.1);

    ProcessResult result = decode({ "--audio", telephone.string(), "--digits" });
    EXPECT_EQ(result.exitCode, kExitSuccess) << result.standardError;
    EXPECT_EQ(result.standardOutput, message.keyed() + "\n");
    result = decode({ "--audio", telephone.string() });
    EXPECT_EQ(result.standardOutput, expectedLines());

    const auto raw = folder / "telephone.raw";
    run({ "sox", "-R", telephone.string(), "-r", "22050", "-t", "raw", "-e", "signed", "-b", "16",
          raw.string() });
    const std::string samples = testsupport::readFile(raw);
    const std::string multimon = testsupport::decodeDtmf(
        { reinterpret_cast<const std::int16_t *>(samples.data()), samples.size() / 2 });
    RecordProperty("multimon_ng", multimon);
    RecordProperty("multimon_ng_agrees", multimon == message.keyed() ? "yes" : "no");
}

TEST(PipirunDecodeTest, BadInput)
{
    TemporaryFolder folder;
    const RenderedMessage message;
    const std::string wavBytes = testsupport::readFile(message.wav());
    // The same samples under a header claiming 1 sample a second.
    std::string oneHertz = wavBytes;
    oneHertz.replace(24, 8, std::string("\1\0\0\0\2\0\0\0", 8));
    const struct
    {
        const char *name;
        std::string bytes;
        int exitCode;
    } files[] = {
        { "empty.wav", "", kExitBadInput },
        { "text.wav", "*2*2 11 12 13 ##\n", kExitBadInput },
        { "header-cut.wav", wavBytes.substr(0, 30), kExitBadInput },
        { "one-hertz.wav", oneHertz, kExitBadInput },
    };
    for (const auto &file : files) {
        const auto path = folder.path() / file.name;
        std::ofstream(path, std::ios::binary)
            .write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
        const ProcessResult result = decode({ "--audio", path.string() });
        EXPECT_EQ(result.exitCode, file.exitCode) << file.name << ": " << result.standardError;
        EXPECT_EQ(result.standardOutput, "") << file.name;
        // libsndfile's own reason, after the file's name.
        EXPECT_NE(result.standardError.find(path.string() + ": "), std::string::npos)
            << result.standardError;
    }

    // Cut in the data: what is there is decoded, and the cut is reported.
    const auto cut = folder.path() / "data-cut.wav";
    std::ofstream(cut, std::ios::binary)
        .write(wavBytes.data(), static_cast<std::streamsize>(wavBytes.size() / 4));
    ProcessResult result = decode({ "--audio", cut.string(), "--digits" });
    EXPECT_EQ(result.exitCode, kExitSuccess) << result.standardError;
    EXPECT_TRUE(message.keyed().starts_with(
        result.standardOutput.substr(0, result.standardOutput.size() - 1)));
    EXPECT_GT(result.standardOutput.size(), 3u);
    EXPECT_NE(result.standardError.find("ends before"), std::string::npos) << result.standardError;

    result = decode({ "--audio", (folder.path() / "missing.wav").string() });
    EXPECT_EQ(result.exitCode, kExitInputOutput);
    EXPECT_NE(result.standardError.find("No such file"), std::string::npos) << result.standardError;

    // Sound with no tones, and a stream of no bytes at all.
    const auto silence = folder.path() / "silence.wav";
    run({ "sox", "-R", "-n", "-r", "8000", silence.string(), "trim", "0", "1" });
    result = decode({ "--audio", silence.string() });
    EXPECT_EQ(result.exitCode, kExitNothingHeard);
    EXPECT_NE(result.standardError.find("no touch tones"), std::string::npos);
    result = decode({ "--raw", "8000" }, "");
    EXPECT_EQ(result.exitCode, kExitNothingHeard);
    EXPECT_NE(result.standardError.find("no touch tones"), std::string::npos);
}

TEST(PipirunDecodeTest, OutputThatCannotBeWritten)
{
    const RenderedMessage message;
    const std::string wav = message.wav().string();
    const std::string samples = testsupport::readFile(message.wav()); // its header as two samples
    const struct
    {
        std::string redirections;
        std::vector<std::string> arguments;
        std::string reason;
        std::string input = {};
    } cases[] = {
        { ">/dev/full", { "2104" }, "No space left" },
        { ">&-", { "2104" }, "Bad file descriptor" },
        { ">/dev/full", { "--help" }, "No space left" },
        { ">&-", { "--help" }, "Bad file descriptor" },
        { ">/dev/full", { "--audio", wav }, "No space left" },
        { ">&-", { "--audio", wav, "--digits" }, "Bad file descriptor" },
        { ">/dev/full", { "--raw", "22050" }, "No space left", samples },
    };
    for (const auto &c : cases) {
        const ProcessResult result = decodeRedirected(c.redirections, c.arguments, c.input);
        const std::string what = c.redirections + " " + testing::PrintToString(c.arguments);
        EXPECT_EQ(result.exitCode, kExitInputOutput) << what << ": " << result.standardError;
        EXPECT_NE(result.standardError.find("cannot write standard output: " + c.reason),
                  std::string::npos)
            << what << ": " << result.standardError;
    }
}

// A FIFO opened for reading and writing, which Linux does without waiting for the other end.
int openFifo(const std::filesystem::path &fifo)
{
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << fifo << ": " << std::strerror(errno);
    return fd;
}

// False when the FIFO's reader takes nothing more until the hang guard runs out.
bool feed(int fifo, std::string_view bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!bytes.empty() && std::chrono::steady_clock::now() < deadline) {
        pollfd wait { fifo, POLLOUT, 0 };
        if (::poll(&wait, 1, 200) == 1) {
            const ssize_t written = ::write(fifo, bytes.data(), bytes.size());
            if (written > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(written));
            }
        }
    }
    return bytes.empty();
}

// Faults of the file itself, in our own words and with the exit status the manual page gives;
// damage and streams of unknown length are decoded with a word or none.
TEST(PipirunDecodeTest, FileFaults)
{
    TemporaryFolder folder;
    const RenderedMessage message;
    const std::string wav = testsupport::readFile(message.wav());
    std::string unknownSize = wav;
    unknownSize.replace(4, 4, "\xff\xff\xff\xff");
    unknownSize.replace(unknownSize.find("data") + 4, 4, "\xff\xff\xff\xff");
    std::filesystem::create_directory(folder.path() / "folder.wav");
    ASSERT_EQ(::mkfifo((folder.path() / "fifo.wav").c_str(), 0600), 0);
    // The message as FLAC, one byte flipped at a third.
    const auto flac = folder.path() / "source.flac";
    run({ "sox", "-R", message.wav().string(), flac.string() });
    std::string damagedFlac = testsupport::readFile(flac);
    damagedFlac[damagedFlac.size() / 3]
        = static_cast<char>(damagedFlac[damagedFlac.size() / 3] ^ 0xff);
    const auto number = folder.path() / "number.wav";
    run({ CHIMORA_PATH, "--wav", number.string(), RenderedMessage::kNumber });
    const struct
    {
        const char *name;
        std::optional<std::string> bytes; // none: made above, or missing
        int exitCode;
        std::string message; // empty: nothing on standard error
        // Given: the bytes go into a FIFO whose writer then says nothing, and this is printed.
        std::optional<std::string> printedBeforeStall = std::nullopt;
    } cases[] = {
        { "missing.wav", std::nullopt, kExitInputOutput,
          "No such file or directory (ファイルを開けません)" },
        { "folder.wav", std::nullopt, kExitInputOutput,
          "a folder, not a file (ファイルを開けません)" },
        { "text.wav", "*2*2 11 12 13 ##\n", kExitBadInput,
          "not audio in a format that can be read (WAV, FLAC, Ogg and others) "
          "(音声ファイルとして読めません)" },
        // Nobody ever writes: given up after 10 s of nothing.
        { "fifo.wav", std::nullopt, kExitInputOutput, "nothing arrived for 10 s" },
        // What was heard before the stream stalled is printed all the same.
        { "stalled.wav", testsupport::readFile(number), kExitInputOutput,
          "nothing arrived for 10 s", std::string(RenderedMessage::kNumber) + "\n" },
        { "unknown-size.wav", unknownSize, kExitSuccess, "" },
        { "damaged.flac", damagedFlac, kExitSuccess,
          "s on; skipped what could not be read and decoded the rest" },
    };
    for (const auto &c : cases) {
        const auto path = folder.path() / c.name;
        int writer = -1;
        if (c.printedBeforeStall) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            writer = openFifo(path);
            // Room for the whole file before its reader comes.
            ::fcntl(writer, F_SETPIPE_SZ, 1 << 20);
            ASSERT_TRUE(feed(writer, *c.bytes));
        } else if (c.bytes) {
            std::ofstream(path, std::ios::binary)
                .write(c.bytes->data(), static_cast<std::streamsize>(c.bytes->size()));
        }
        const ProcessResult result = decode({ "--audio", path.string() });
        if (writer >= 0) {
            ::close(writer);
        }
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.standardError;
        if (c.printedBeforeStall) {
            EXPECT_EQ(result.standardOutput, *c.printedBeforeStall) << c.name;
        }
        if (c.message.empty()) {
            EXPECT_EQ(result.standardError, "") << c.name;
            EXPECT_EQ(result.standardOutput, expectedLines()) << c.name;
        } else {
            EXPECT_NE(result.standardError.find(path.string() + ": "), std::string::npos)
                << result.standardError;
            EXPECT_NE(result.standardError.find(c.message), std::string::npos)
                << c.name << ": " << result.standardError;
            EXPECT_EQ(result.standardError.find("ends before"), std::string::npos)
                << c.name << ": " << result.standardError;
        }
    }
}

// pipirun-decode between two pipes of the test's, as the neighbours in a shell pipeline run it:
// the test writes its input, without waiting on a full pipe, and reads its output as it comes.
class PipedDecode
{
public:
    PipedDecode(const std::vector<std::string> &arguments, const std::filesystem::path &errors)
    {
        int input[2];
        int output[2];
        EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
        ::fcntl(input[1], F_SETFL, O_NONBLOCK);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> command { PIPIRUN_DECODE_PATH };
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv = pipirun::testsupport::argumentVector(command);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = output[0];
    }

    ~PipedDecode()
    {
        closeOnce(input_);
        closeOnce(output_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    int input() const { return input_; }
    int output() const { return output_; }
    void closeOutput() { closeOnce(output_); }

    // Its status as waitpid gives it once it has ended; none while it runs.
    std::optional<int> ended()
    {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) {
            return std::nullopt;
        }
        pid_ = -1;
        return status;
    }

private:
    static void closeOnce(int &fd)
    {
        if (fd >= 0) {
            ::close(std::exchange(fd, -1));
        }
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

// pipirun-decode --raw on a pipe whose writer is still there: each digit comes out once its
// tone has arrived, not once a block fills or the writer leaves.
TEST(PipirunDecodeTest, RawStreamHandsOnDigitsAsTheyArrive)
{
    const RenderedMessage message;
    const auto raw = message.folder().path() / "message.raw";
    run({ "sox", "-R", message.wav().string(), "-r", "8000", "-t", "raw", "-e", "signed", "-b",
          "16", "-L", raw.string() });
    const std::string samples = testsupport::readFile(raw);
    PipedDecode decoding({ "--raw", "8000", "--digits" }, message.folder().path() / "errors");

    // Well under one of the old 32 KiB blocks (2 s at 8 kHz): the first tones and their gaps.
    const std::size_t firstBytes = 8000; // 0.5 s
    ASSERT_LT(firstBytes, samples.size());
    ASSERT_EQ(::write(decoding.input(), samples.data(), firstBytes),
              static_cast<ssize_t>(firstBytes));
    std::string heard;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20); // hang guard
    while (heard.empty() && std::chrono::steady_clock::now() < deadline) {
        pollfd wait { decoding.output(), POLLIN, 0 };
        if (::poll(&wait, 1, 200) == 1) {
            char bytes[64];
            const ssize_t count = ::read(decoding.output(), bytes, sizeof bytes);
            if (count <= 0) {
                break;
            }
            heard.append(bytes, static_cast<std::size_t>(count));
        }
    }
    EXPECT_TRUE(!heard.empty() && message.keyed().starts_with(heard)) << heard;
}

// A reader of the output that goes away, as `head -n 1` does, ends the reading of a source that
// never ends itself (a capture, a line that is never hung up), with one message.
TEST(PipirunDecodeTest, ReadingEndsWhenTheOutputCannotBeWritten)
{
    // A writer that finds the program gone is told so by its write, not killed.
    ::signal(SIGPIPE, SIG_IGN);
    const RenderedMessage message;
    const std::string wav = testsupport::readFile(message.wav());
    const std::size_t dataStart = wav.find("data") + 8;
    // The message again and again, a moment of silence after each.
    const std::string samples
        = wav.substr(dataStart) + std::string(22050 / 5 * sizeof(std::int16_t), '\0');
    // A WAV header of unknown length, as sox and arecord write one to a pipe.
    std::string header = wav.substr(0, dataStart);
    header.replace(4, 4, "\xff\xff\xff\xff");
    header.replace(dataStart - 4, 4, "\xff\xff\xff\xff");
    const struct
    {
        std::vector<std::string> arguments;
        std::string header;
    } cases[] = {
        { { "--raw", "22050" }, "" },
        { { "--raw", "22050", "--digits" }, "" },
        { { "--audio", "/dev/stdin" }, header },
        { { "--audio", "/dev/stdin", "--digits" }, header },
    };
    for (const auto &c : cases) {
        const std::string what = testing::PrintToString(c.arguments);
        const auto errors = message.folder().path() / "errors";
        PipedDecode decoding(c.arguments, errors);
        std::string_view pending = c.header;
        bool readerGone = false;
        std::optional<int> status;
        const auto deadline
            = std::chrono::steady_clock::now() + std::chrono::seconds(20); // hang guard
        while (!(status = decoding.ended()) && std::chrono::steady_clock::now() < deadline) {
            if (pending.empty()) {
                pending = samples;
            }
            pollfd waits[] = { { decoding.input(), POLLOUT, 0 },
                               { readerGone ? -1 : decoding.output(), POLLIN, 0 } };
            if (::poll(waits, 2, 100) <= 0) {
                continue;
            }
            if (waits[0].revents & POLLOUT) {
                const ssize_t written = ::write(decoding.input(), pending.data(), pending.size());
                if (written > 0) {
                    pending.remove_prefix(static_cast<std::size_t>(written));
                }
            }
            if (waits[1].revents != 0) {
                // The first of what is printed, then the reader is gone.
                char bytes[64];
                readerGone = ::read(decoding.output(), bytes, sizeof bytes) > 0;
                decoding.closeOutput();
            }
        }
        ASSERT_TRUE(status) << what << ": still reading after its output was closed";
        EXPECT_TRUE(readerGone) << what;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == kExitInputOutput)
            << what << ": " << *status;
        EXPECT_EQ(
            testsupport::readFile(errors),
            "pipirun-decode: cannot write standard output: Broken pipe (標準出力に書けません)\n")
            << what;
    }
}

// What a terminal shows once `bytes` have been written to it, a line for each row with the
// blanks at its end taken off, and no empty rows at the end: "\r" goes back to the row's
// start, and a character written there covers the one before.
std::string screen(std::string_view bytes)
{
    std::vector<std::vector<std::string>> rows(1);
    std::size_t column = 0;
    for (const char c : bytes) {
        std::vector<std::string> &row = rows.back();
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            rows.emplace_back();
            column = 0;
        } else if ((static_cast<unsigned char>(c) & 0xc0) == 0x80 && column > 0) {
            row[column - 1] += c; // the rest of a UTF-8 character
        } else {
            row.resize(std::max(row.size(), column + 1));
            row[column++] = c;
        }
    }
    std::string shown;
    for (const std::vector<std::string> &row : rows) {
        std::string line;
        for (const std::string &cell : row) {
            line += cell.empty() ? " " : cell;
        }
        line.erase(line.find_last_not_of(' ') + 1);
        shown += line + "\n";
    }
    shown.erase(shown.find_last_not_of('\n') + 1);
    return shown.empty() ? shown : shown + "\n";
}

// pipirun-decode as a person runs it, on a pseudo-terminal of its own.
class TerminalRun
{
public:
    // Where the standard streams go instead of the terminal.
    struct Streams
    {
        std::optional<std::filesystem::path> input = {};
        std::optional<std::filesystem::path> output = {};
        std::optional<std::filesystem::path> errors = {};
        bool interruptIgnored = false; // as in a script's background job
    };

    TerminalRun(const std::vector<std::string> &arguments, const Streams &streams)
    {
        std::vector<std::string> command { PIPIRUN_DECODE_PATH };
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv = pipirun::testsupport::argumentVector(command);
        const struct
        {
            std::string path;
            int flags;
            int fd;
        } redirections[] = {
            { streams.input.value_or("").string(), O_RDONLY, STDIN_FILENO },
            { streams.output.value_or("").string(), O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO },
            { streams.errors.value_or("").string(), O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO },
        };
        pid_ = ::forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            for (const auto &redirection : redirections) {
                if (redirection.path.empty()) {
                    continue;
                }
                const int file = ::open(redirection.path.c_str(), redirection.flags, 0600);
                if (file < 0 || ::dup2(file, redirection.fd) < 0) {
                    ::_exit(127);
                }
            }
            if (streams.interruptIgnored) {
                ::signal(SIGINT, SIG_IGN);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        EXPECT_GT(pid_, 0) << std::strerror(errno);
    }

    ~TerminalRun()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            finish();
        }
    }

    pid_t pid() const { return pid_; }
    // Everything written to the terminal so far.
    const std::string &terminal() const { return terminalOutput_; }

    // Reads from the terminal until it has shown `pattern`; false when the process ended or
    // the hang guard ran out first.
    bool waitFor(const std::regex &pattern)
    {
        while (!std::regex_search(terminalOutput_, pattern)) {
            if (!readSome()) {
                return false;
            }
        }
        return true;
    }

    // Reads the terminal to its end and waits for the process; its status as waitpid gives it.
    int finish()
    {
        while (readSome()) { }
        int status = -1;
        ::waitpid(std::exchange(pid_, -1), &status, 0);
        ::close(std::exchange(terminal_, -1));
        return status;
    }

private:
    // False at the end of the terminal's output, or at the hang guard.
    bool readSome()
    {
        pollfd wait { terminal_, POLLIN, 0 };
        while (std::chrono::steady_clock::now() < deadline_) {
            if (::poll(&wait, 1, 200) == 1) {
                char bytes[4096];
                // EIO once the process has closed the terminal.
                const ssize_t count = ::read(terminal_, bytes, sizeof bytes);
                if (count <= 0) {
                    return false;
                }
                terminalOutput_.append(bytes, static_cast<std::size_t>(count));
                return true;
            }
        }
        ADD_FAILURE() << "pipirun-decode on a terminal did not end: " << terminalOutput_;
        return false;
    }

    int terminal_ = -1;
    pid_t pid_ = -1;
    std::string terminalOutput_;
    const std::chrono::steady_clock::time_point deadline_
        = std::chrono::steady_clock::now() + std::chrono::seconds(30); // hang guard
};

// The message with 4 s of silence before and after: reading it takes several blocks, the first
// of them without a digit.
std::filesystem::path paddedMessage(const RenderedMessage &message)
{
    const auto padded = message.folder().path() / "padded.wav";
    run({ "sox", "-R", message.wav().string(), padded.string(), "pad", "4", "4" });
    return padded;
}

// 3.4 s of the silence before the message: past the first block that a stream is read in.
constexpr std::size_t kSilentStartBytes = 150000;

const std::regex kFileProgress(R"(pipirun-decode: [0-9]+ % \([0-9]+\.[0-9] s\)\r)");
const std::regex kStreamProgress(R"(pipirun-decode: [0-9]+\.[0-9] s\r)");
const std::regex kAnyProgress(R"(pipirun-decode: [0-9])");
const std::regex kProgressDrawn(R"(pipirun-decode: [0-9][^\r]*\r)");
// A progress line that something other than the next one, or its blanks, writes over.
const std::regex
    kProgressWrittenOver(R"(pipirun-decode: [0-9][^\r]*\r(?!pipirun-decode: [0-9]|\r +\r))");

// On a terminal the progress of a long read is shown on standard error and taken away again:
// what stays on the screen, and what reaches files, is what a script reading pipes gets.
TEST(PipirunDecodeTest, ProgressOnATerminal)
{
    const RenderedMessage message;
    const TemporaryFolder folder;
    const std::filesystem::path wav = paddedMessage(message);
    const std::string wavBytes = testsupport::readFile(wav);
    const auto cut = folder.path() / "cut.wav";
    std::ofstream(cut, std::ios::binary)
        .write(wavBytes.data(), static_cast<std::streamsize>(wavBytes.size() * 3 / 4));
    const auto raw = folder.path() / "padded.raw";
    run({ "sox", "-R", wav.string(), "-t", "raw", "-e", "signed", "-b", "16", "-L", raw.string() });
    const auto fifo = folder.path() / "fifo.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto outputFile = folder.path() / "stdout";
    const auto errorsFile = folder.path() / "stderr";

    enum class Via { Path, Fifo, StandardInput };
    enum class Output { Terminal, File, Full };
    const struct
    {
        const char *what;
        Via via;
        std::filesystem::path source;
        std::vector<std::string> options;
        Output output;
        bool errorsOnTerminal;
        const std::regex *progress; // none: not shown
    } cases[] = {
        { "a file", Via::Path, wav, {}, Output::Terminal, true, &kFileProgress },
        // Held once the digits have begun a line of standard output there.
        { "digits", Via::Path, wav, { "--digits" }, Output::Terminal, true, &kFileProgress },
        { "output in a file", Via::Path, wav, {}, Output::File, true, &kFileProgress },
        { "errors in a file", Via::Path, wav, {}, Output::Terminal, false, nullptr },
        { "a warning at the end", Via::Path, cut, {}, Output::Terminal, true, &kFileProgress },
        { "an error midway", Via::Path, wav, {}, Output::Full, true, &kFileProgress },
        { "a FIFO", Via::Fifo, wav, {}, Output::Terminal, true, &kStreamProgress },
        { "digits from a FIFO",
          Via::Fifo,
          wav,
          { "--digits" },
          Output::Terminal,
          true,
          &kStreamProgress },
        { "raw samples from a file",
          Via::StandardInput,
          raw,
          {},
          Output::Terminal,
          true,
          &kFileProgress },
    };
    for (const auto &c : cases) {
        std::vector<std::string> arguments = c.via == Via::StandardInput
            ? std::vector<std::string> { "--raw", "22050" }
            : std::vector<std::string> { "--audio", c.source.string() };
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProcessResult plain
            = decodeRedirected(c.output == Output::Full ? ">/dev/full" : "", arguments,
                               c.via == Via::StandardInput ? testsupport::readFile(c.source) : "");
        if (c.via == Via::Fifo) {
            arguments[1] = fifo.string();
        }

        TerminalRun::Streams streams;
        if (c.via == Via::StandardInput) {
            streams.input = c.source;
        }
        if (c.output != Output::Terminal) {
            streams.output = c.output == Output::File ? outputFile : "/dev/full";
        }
        if (!c.errorsOnTerminal) {
            streams.errors = errorsFile;
        }
        const auto started = std::chrono::steady_clock::now();
        TerminalRun decoding(arguments, streams);
        if (c.via == Via::Fifo) {
            // The rest after a pause longer than the line waits between updates: one is due
            // once the output has begun.
            const int writer = openFifo(fifo);
            EXPECT_TRUE(feed(writer, std::string_view(wavBytes).substr(0, kSilentStartBytes)));
            EXPECT_TRUE(decoding.waitFor(kStreamProgress)) << c.what;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(feed(writer, std::string_view(wavBytes).substr(kSilentStartBytes)));
            ::close(writer);
        }
        const int status = decoding.finish();
        const auto elapsed = std::chrono::steady_clock::now() - started;
        const std::string &terminal = decoding.terminal();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == plain.exitCode)
            << c.what << ": " << status;
        EXPECT_EQ(screen(terminal),
                  (c.output == Output::Terminal ? plain.standardOutput : "")
                      + (c.errorsOnTerminal ? plain.standardError : ""))
            << c.what;
        if (c.output == Output::File) {
            EXPECT_EQ(testsupport::readFile(outputFile), plain.standardOutput) << c.what;
        }
        if (!c.errorsOnTerminal) {
            EXPECT_EQ(testsupport::readFile(errorsFile), plain.standardError) << c.what;
        }
        EXPECT_EQ(std::regex_search(terminal, c.progress ? *c.progress : kAnyProgress),
                  c.progress != nullptr)
            << c.what << ": " << testing::PrintToString(terminal);
        EXPECT_FALSE(std::regex_search(terminal, kProgressWrittenOver))
            << c.what << ": " << testing::PrintToString(terminal);
        // A few a second, however fast the reading: the first at once, then one a quarter.
        const auto drawn
            = std::distance(std::sregex_iterator(terminal.begin(), terminal.end(), kProgressDrawn),
                            std::sregex_iterator());
        EXPECT_LE(drawn, 1 + elapsed / std::chrono::milliseconds(250)) << c.what;
    }
}

// Ctrl+C in the middle of a stream ends the process as before, with the progress line gone;
// where a script's background job ignores it, it still does.
TEST(PipirunDecodeTest, InterruptedWhileShowingProgress)
{
    const RenderedMessage message;
    const std::string wavBytes = testsupport::readFile(paddedMessage(message));
    const auto fifo = message.folder().path() / "fifo.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const bool ignored : { false, true }) {
        TerminalRun decoding({ "--audio", fifo.string() }, { .interruptIgnored = ignored });
        const int writer = openFifo(fifo);
        EXPECT_TRUE(feed(writer, std::string_view(wavBytes).substr(0, kSilentStartBytes)));
        EXPECT_TRUE(decoding.waitFor(kStreamProgress)) << decoding.terminal();
        ::kill(decoding.pid(), SIGINT);
        ::close(writer); // where it goes on, the stream ends there with nothing heard
        const int status = decoding.finish();
        const std::string shown = screen(decoding.terminal());
        if (ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitNothingHeard) << status;
            EXPECT_TRUE(shown.ends_with("no touch tones heard (トーンが聞こえません)\n")) << shown;
            EXPECT_FALSE(std::regex_search(shown, kAnyProgress)) << shown;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
            EXPECT_EQ(shown, "") << testing::PrintToString(decoding.terminal());
        }
    }
}

// Run with no sound server and no sound card: no capture device can be opened.
TEST(PipirunDecodeTest, CaptureDeviceThatCannotBeOpened)
{
    for (const char *device : { "no-such-device", "default" }) {
        const ProcessResult result = decode({ "--listen", "--device", device });
        EXPECT_EQ(result.exitCode, kExitInputOutput) << device;
        EXPECT_NE(result.standardError.find(std::string("cannot open capture device \"") + device),
                  std::string::npos)
            << result.standardError;
    }
}

} // namespace
} // namespace pipirun
