// pipirun-decode as scripts run it: typed digits, files rendered by chimora, the telephone path
// made by sox, and bad input.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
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
    run({ "sox", message.wav().string(), "-t", "raw", "-e", "signed", "-b", "16", "-L",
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
    run({ "sox", message.wav().string(), "-r", "8000", line.string(), "sinc", "300-3400", "vol",
          "-20dB" });
    const double tones = toneRms(line, 0.01);
    ASSERT_GT(tones, 0.0);

    const auto noise = folder / "noise.wav";
    run({ "sox", "-n", "-r", "8000", "-c", "1", noise.string(), "synth", "5", "whitenoise" });
    const double noiseGain = tones * std::pow(10.0, -15.0 / 20.0) / toneRms(noise, 0.0);

    const auto telephone = folder / "telephone.wav";
    run({ "sox", "-m", "-v", "1", line.string(), "-v", std::to_string(noiseGain), noise.string(),
          "-r", "8000", "-e", "u-law", telephone.string() });
    const double measuredNoise = toneRms(noise, 0.0) * noiseGain;
    EXPECT_NEAR(20 * std::log10(tones / measuredNoise), 15.0, 0.1);

    ProcessResult result = decode({ "--audio", telephone.string(), "--digits" });
    EXPECT_EQ(result.exitCode, kExitSuccess) << result.standardError;
    EXPECT_EQ(result.standardOutput, message.keyed() + "\n");
    result = decode({ "--audio", telephone.string() });
    EXPECT_EQ(result.standardOutput, expectedLines());

    const auto raw = folder / "telephone.raw";
    run({ "sox", telephone.string(), "-r", "22050", "-t", "raw", "-e", "signed", "-b", "16",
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
    run({ "sox", "-n", "-r", "8000", silence.string(), "trim", "0", "1" });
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
    run({ "sox", message.wav().string(), flac.string() });
    std::string damagedFlac = testsupport::readFile(flac);
    damagedFlac[damagedFlac.size() / 3]
        = static_cast<char>(damagedFlac[damagedFlac.size() / 3] ^ 0xff);
    const struct
    {
        const char *name;
        std::optional<std::string> bytes; // none: made above, or missing
        int exitCode;
        std::string message; // empty: nothing on standard error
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
        { "unknown-size.wav", unknownSize, kExitSuccess, "" },
        { "damaged.flac", damagedFlac, kExitSuccess,
          "s on; skipped what could not be read and decoded the rest" },
    };
    for (const auto &c : cases) {
        const auto path = folder.path() / c.name;
        if (c.bytes) {
            std::ofstream(path, std::ios::binary)
                .write(c.bytes->data(), static_cast<std::streamsize>(c.bytes->size()));
        }
        const ProcessResult result = decode({ "--audio", path.string() });
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.standardError;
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

// pipirun-decode --raw on a pipe whose writer is still there: each digit comes out once its
// tone has arrived, not once a block fills or the writer leaves.
TEST(PipirunDecodeTest, RawStreamHandsOnDigitsAsTheyArrive)
{
    const RenderedMessage message;
    const auto raw = message.folder().path() / "message.raw";
    run({ "sox", message.wav().string(), "-r", "8000", "-t", "raw", "-e", "signed", "-b", "16",
          "-L", raw.string() });
    const std::string samples = testsupport::readFile(raw);

    int input[2];
    int output[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    const std::vector<std::string> arguments { PIPIRUN_DECODE_PATH, "--raw", "8000", "--digits" };
    std::vector<char *> argv;
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);

    // Well under one of the old 32 KiB blocks (2 s at 8 kHz): the first tones and their gaps.
    const std::size_t firstBytes = 8000; // 0.5 s
    ASSERT_LT(firstBytes, samples.size());
    ASSERT_EQ(::write(input[1], samples.data(), firstBytes), static_cast<ssize_t>(firstBytes));
    std::string heard;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20); // hang guard
    while (heard.empty() && std::chrono::steady_clock::now() < deadline) {
        pollfd wait { output[0], POLLIN, 0 };
        if (::poll(&wait, 1, 200) == 1) {
            char bytes[64];
            const ssize_t count = ::read(output[0], bytes, sizeof bytes);
            if (count <= 0) {
                break;
            }
            heard.append(bytes, static_cast<std::size_t>(count));
        }
    }
    EXPECT_TRUE(!heard.empty() && message.keyed().starts_with(heard)) << heard;
    ::close(input[1]);
    ::close(output[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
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
