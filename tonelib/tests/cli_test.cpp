// The command-line front end, run as a program; no sound server is reachable.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "soundtesting.h"
#include "testsupport.h"
#include "toneclips.h"
#include "waverender.h"

namespace {

using pipirun::testsupport::ProcessResult;
using pipirun::testsupport::readFile;
using pipirun::testsupport::runProcess;
using pipirun::testsupport::TemporaryFolder;

// Puts the program's path in front of the arguments and captures both output streams through
// runProcess. Tests that need a broken standard output, a file size limit or the peak memory use
// runChimora instead.
ProcessResult chimora(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), CHIMORA_PATH);
    return runProcess(arguments);
}

// How the child's standard output is set up, and what it may write.
struct ChildSetup
{
    // Discarded goes to /dev/null. Full goes to /dev/full, which opens normally but fails each
    // write with ENOSPC, so the error shows only if the program checks its writes. Closed starts
    // the program with no descriptor 1 at all.
    enum class Output { Discarded, Full, Closed };

    Output output = Output::Discarded;
    rlim_t fileSizeLimitBytes = RLIM_INFINITY; // writes beyond it fail with EFBIG
};

struct ChildResult
{
    // Stays -1 if the fork or the wait fails, and is -1 too if a signal ended the program, so it
    // cannot be taken for one of the program's own exit codes.
    int exitCode = -1;
    std::string standardError;
    // From ru_maxrss, which Linux counts in KiB.
    long peakMemoryKib = 0;
};

// Forks and executes the program by hand, so that the child can change its own descriptors and
// limits before execv. Standard error goes to a file rather than a pipe: the parent can then
// simply wait, with nothing to drain meanwhile.
ChildResult runChimora(const std::vector<std::string> &arguments, ChildSetup setup)
{
    TemporaryFolder folder;
    const auto errors = folder.path() / "stderr";
    // Built before the fork, which leaves the child little to do but system calls. The pointers
    // borrow from `arguments`, which outlives the call; the casts are there because execv takes
    // pointers to non-const char, though it does not change the strings.
    std::vector<char *> argv { const_cast<char *>(CHIMORA_PATH) };
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(errorFile, STDERR_FILENO);
        if (setup.output == ChildSetup::Output::Closed) {
            close(STDOUT_FILENO);
        } else {
            const char *sink = setup.output == ChildSetup::Output::Full ? "/dev/full" : "/dev/null";
            dup2(open(sink, O_WRONLY), STDOUT_FILENO);
        }
        // The default action of SIGXFSZ ends the process; ignored, the write fails.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit and the ignored signal both survive execv and so hold in the program. Set in
        // the child, they leave the test process as it was. The limit covers each regular file the
        // program writes, the one for standard error included.
        const rlimit limit { setup.fileSizeLimitBytes, setup.fileSizeLimitBytes };
        setrlimit(RLIMIT_FSIZE, &limit);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and the stdio buffers that
        // the child copied from the test process; 127 is what shells return for a command they
        // cannot find, and differs from the 0, 2 and 3 tested for here.
        _exit(127);
    }
    ChildResult result;
    int status = 0;
    rusage usage {};
    // wait4 reports the usage of this one child. getrusage for all children would give the largest
    // peak so far, and a later, smaller run could not be told from an earlier one.
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.peakMemoryKib = usage.ru_maxrss;
    }
    result.standardError = readFile(errors);
    return result;
}

// Lists names that begin with a dot as well, so a temporary left behind shows up. A directory that
// does not exist makes the iterator throw.
std::vector<std::string> filesIn(const std::filesystem::path &directory)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // The iterator's order is unspecified; sorting lets callers compare the result with a fixed
    // list.
    std::ranges::sort(names);
    return names;
}

class UsageErrors : public testing::TestWithParam<std::vector<std::string>>
{
};

// Exit code 2 is for a command line that cannot be understood, 3 for a command that was understood
// but failed. The usage must appear on standard error in both languages.
TEST_P(UsageErrors, ExitWithTwoAndTheUsage)
{
    const ProcessResult result = chimora(GetParam());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.standardError.find("Usage"), std::string::npos);
    EXPECT_NE(result.standardError.find("使い方"), std::string::npos);
}

// Each list breaks one rule: no dial, two dials, an option without its value, the two modes
// together, --wav given twice, or an unknown option. "-123" counts as an option because of its
// hyphen, and "--" ends the options but still allows just one dial.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageErrors,
    testing::Values(std::vector<std::string> {}, std::vector<std::string> { "1", "2" },
                    std::vector<std::string> { "--wav" },
                    std::vector<std::string> { "--wav", "out.wav" },
                    std::vector<std::string> { "--export-clips" },
                    std::vector<std::string> { "--export-clips", "clips", "1" },
                    std::vector<std::string> { "--wav", "out.wav", "--export-clips", "clips", "1" },
                    std::vector<std::string> { "--wav", "a.wav", "--wav", "b.wav", "1" },
                    std::vector<std::string> { "--bogus" }, std::vector<std::string> { "-123" },
                    std::vector<std::string> { "--wav", "out.wav", "1", "2" },
                    std::vector<std::string> { "--", "1", "2" }));

// Help that was asked for is a success: it goes to standard output and leaves standard error
// empty, whereas the usage after a mistake goes to standard error with exit code 2.
TEST(HelpOutput, IsInJapaneseAndEnglishAndNamesStandardOutput)
{
    const ProcessResult result = chimora({ "--help" });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.standardOutput.find("使い方"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("Usage"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("FILE - is standard output"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("a DIAL of waits only is that much silence"),
              std::string::npos);
    EXPECT_EQ(result.standardError, "");
}

class HelpToABrokenOutput : public testing::TestWithParam<ChildSetup::Output>
{
};

// The help is short enough to sit in an output buffer, so the failure may not appear until that
// buffer is flushed; exit code 0 here would mean the loss went unnoticed.
TEST_P(HelpToABrokenOutput, FailsWithAMessage)
{
    // The braces set only the first member, `output`; the file size limit keeps its default of
    // none.
    const ChildResult result = runChimora({ "--help" }, { GetParam() });
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.standardError.find("could not write the help"), std::string::npos)
        << result.standardError;
}

INSTANTIATE_TEST_SUITE_P(Outputs, HelpToABrokenOutput,
                         testing::Values(ChildSetup::Output::Full, ChildSetup::Output::Closed),
                         [](const auto &info) {
                             return info.param == ChildSetup::Output::Full ? "DevFull" : "Closed";
                         });

// "123" is a valid dial, so the command gets past the argument checks and fails when it tries to
// play: exit code 3, with the message in both languages.
TEST(PlayingWithoutSoundOutput, FailsWithAMessage)
{
    const ProcessResult result = chimora({ "123" });
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.standardError.find("鳴らせませんでした"), std::string::npos)
        << result.standardError;
    EXPECT_NE(result.standardError.find("could not play"), std::string::npos)
        << result.standardError;
}

struct WaveFile
{
    // Zeroed because sf_open, when reading, expects the format field to be 0 on entry and fills in
    // the rest.
    SF_INFO info {};
    std::vector<int16_t> samples;
};

// A file that libsndfile cannot open gives no samples and a zero frame count instead of an error,
// so callers notice it through their checks on the size or the format.
WaveFile readWave(const std::filesystem::path &path)
{
    WaveFile wave;
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &wave.info);
    if (file != nullptr) {
        // One sample per frame holds for mono only. sf_read_short counts samples, not frames, so a
        // stereo file would need twice the room and twice the count.
        wave.samples.resize(static_cast<std::size_t>(wave.info.frames));
        sf_read_short(file, wave.samples.data(), wave.info.frames);
        sf_close(file);
    }
    return wave;
}

// Lead-in 662 frames, clips of 2205, pauses of 662 between tones, 22050 per "@".
struct WavCase
{
    // Becomes the end of the test's name, where GoogleTest allows only letters, digits and
    // underscores.
    const char *what;
    const char *dial; // UTF-8, converted to code page 932
    // What the DTMF decoder should hear in the render: the keys without spaces, waits and dropped
    // characters.
    const char *digits;
    std::size_t frames;
};

class WavRender : public testing::TestWithParam<WavCase>
{
};

TEST_P(WavRender, HoldsWhatPlayingWouldSend)
{
    TemporaryFolder folder;
    const auto path = folder.path() / "out.wav";
    const ProcessResult result = chimora({ "--wav", path.string(), GetParam().dial });
    ASSERT_EQ(result.exitCode, 0) << result.standardError;

    const std::string bytes = readFile(path);
    // An assertion that ends the test, since substr throws if it is asked to start beyond the end
    // of a shorter file.
    ASSERT_GE(bytes.size(), 44u);
    // The explicit length of 8 keeps the zero bytes, at which a plain C string would end. After
    // the tag comes the chunk length 16 as a little-endian 32-bit number. The exported clips
    // differ here: their fmt chunk has 18 bytes.
    EXPECT_EQ(bytes.substr(12, 8), std::string("fmt \x10\0\0\0", 8)) << "a plain 16-byte fmt chunk";
    const WaveFile wave = readWave(path);
    EXPECT_EQ(wave.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(wave.info.samplerate, 22050);
    EXPECT_EQ(wave.info.channels, 1);
    EXPECT_EQ(wave.samples.size(), GetParam().frames);
    EXPECT_EQ(pipirun::testsupport::decodeDtmf(wave.samples), GetParam().digits);
}

// "Message" has ten keys and nine pauses, 662 + 22050 + 5958 = 28670 frames; its ASCII spaces add
// nothing. A wait takes the place of the pause between its neighbours: "1", ideographic space, "2"
// is 662 + 4410 + 22050 = 27122. Waits alone have no lead-in: "%" is 10 s, "-" nothing and "@" 1
// s. The dropped emoji leaves the ordinary pause of 662 between "1" and "#".
INSTANTIATE_TEST_SUITE_P(
    Dials, WavRender,
    testing::Values(
        WavCase { "Message", "*2*2 11 12 ##", "*2*21112##", 662 + 10 * 2205 + 9 * 662 },
        WavCase { "IdeographicSpaceWaits", "1\u30002", "12", 662 + 2 * 2205 + 22050 },
        WavCase { "FullWidthDialCharacters", "１＊＠＃", "1*#", 662 + 3 * 2205 + 662 + 22050 },
        WavCase { "WaitsOnlyAreSilence", "%-@", "", 10 * 22050 + 22050 },
        WavCase { "UnrepresentableIsDropped", "1\U0001F600#", "1#", 662 + 2 * 2205 + 662 }),
    [](const auto &info) { return std::string(info.param.what); });

// Waits must be true zeros, unlike the end of a clip, which holds small positive values. The size
// is checked as well because all_of is also true of an empty vector.
TEST(WavRender, OfWaitsOnlyIsAllZero)
{
    TemporaryFolder folder;
    const auto path = folder.path() / "out.wav";
    ASSERT_EQ(chimora({ "--wav", path.string(), "@" }).exitCode, 0);
    const WaveFile wave = readWave(path);
    EXPECT_EQ(wave.samples.size(), 22050u);
    EXPECT_TRUE(std::ranges::all_of(wave.samples, [](int16_t s) { return s == 0; }));
}

// FNV-1a, 64 bits: enough to tell two renders apart.
uint64_t fingerprint(std::string_view bytes)
{
    uint64_t hash = 0xcbf29ce484222325u;
    for (char byte : bytes) {
        // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed,
        // and would flip the upper bits of the hash too. The product wraps modulo 2^64, which is
        // well defined for unsigned numbers and is what FNV expects.
        hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3u;
    }
    return hash;
}

struct StoredRender
{
    const char *dial;
    // Size of the whole file, header included: for "1" it is 44 + 2 * (662 + 2205) = 5778.
    std::size_t bytes;
    uint64_t fingerprint;
};

class WavRenderUnderFourGib : public testing::TestWithParam<StoredRender>
{
};

// Renders short enough for a RIFF header are the plain 44-byte-header WAV that
// scripts and players already hold, byte for byte.
TEST_P(WavRenderUnderFourGib, IsTheStoredPlainWavByteForByte)
{
    TemporaryFolder folder;
    const auto path = folder.path() / "out.wav";
    ASSERT_EQ(chimora({ "--wav", path.string(), GetParam().dial }).exitCode, 0);
    const std::string bytes = readFile(path);
    EXPECT_EQ(bytes.size(), GetParam().bytes);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    // The RIFF header takes 12 bytes and the fmt chunk 8 + 16, so the data chunk begins at 36 and
    // the samples at 44, with no other chunk between.
    EXPECT_EQ(bytes.substr(36, 4), "data");
    // On a mismatch the new value is printed in hexadecimal, the form used in the table below. Any
    // change to a clip's samples, to the timing or to the header changes it.
    EXPECT_EQ(fingerprint(bytes), GetParam().fingerprint) << std::hex << fingerprint(bytes);
}

// The sizes can be worked out from the dial. "1@2$3" is 44 + 2 * (662 + 3 * 2205 + 6 * 22050) =
// 279198, where "@" gives 1 s and "$" 5 s. "%1%" has 20 s of waits and keeps the lead-in of 662
// frames: 44 + 2 * (2867 + 441000) = 887778.
INSTANTIATE_TEST_SUITE_P(Dials, WavRenderUnderFourGib,
                         testing::Values(StoredRender { "1", 5778, 0x3df7ee2077fd1c15u },
                                         StoredRender { "*2*2 11 12 ##", 57384,
                                                        0xdfe39169c3676b0au },
                                         StoredRender { "1@2$3", 279198, 0xeaa3c85670b78880u },
                                         StoredRender { "%1%", 887778, 0xeec730b6e17fd471u }));

TEST(WavContainer, IsRiffUpToTheLastFrameARiffSizeHoldsThenRf64)
{
    // (2^32 - 1 - 36) / 2 frames of 16 bits.
    EXPECT_EQ(waveContainerFor(0), WaveContainer::Riff);
    // 2 * 2147483629 + 36 = 4294967294 still fits the 32-bit RIFF size. One more frame makes
    // 4294967296, which is 2^32 and no longer fits.
    EXPECT_EQ(waveContainerFor(2147483629u), WaveContainer::Riff);
    EXPECT_EQ(waveContainerFor(2147483630u), WaveContainer::Rf64);
    // 28 hours are 2,222,640,000 frames, more than an int can hold; the ull suffix makes the whole
    // product 64 bits wide.
    EXPECT_EQ(waveContainerFor(28ull * 3600 * 22050), WaveContainer::Rf64);
}

// RF64 is written by libsndfile, loaded for it alone; a short render stands in
// for one of over 4 GiB.
class Rf64Render : public testing::Test
{
protected:
    // Two tones with a wait of 1 s between them, 27122 frames, so that both kinds of output, clips
    // and silence, pass through each container.
    static constexpr const char *kDial = "1@2";

    // Calls renderWave in the test process instead of running the program, because the container
    // can be chosen freely here, whatever the length. The descriptor is opened and closed here;
    // renderWave only writes to it. The check is an EXPECT, as an ASSERT can be used only in
    // functions that return void.
    std::string renderToFile(WaveContainer container, const std::filesystem::path &path)
    {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::string reason;
        EXPECT_TRUE(renderWave(kDial, container, file, reason)) << reason;
        close(file);
        return readFile(path);
    }

    // GoogleTest builds a new fixture for each test, so no test sees another's files.
    TemporaryFolder folder_;
};

TEST_F(Rf64Render, HoldsTheSamplesOfThePlainWav)
{
    const auto riff = folder_.path() / "riff.wav";
    const auto rf64 = folder_.path() / "rf64.wav";
    renderToFile(WaveContainer::Riff, riff);
    EXPECT_EQ(renderToFile(WaveContainer::Rf64, rf64).substr(0, 4), "RF64");
    const WaveFile plain = readWave(riff);
    const WaveFile wide = readWave(rf64);
    EXPECT_EQ(wide.info.format, SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    EXPECT_EQ(wide.info.samplerate, 22050);
    EXPECT_EQ(wide.info.channels, 1);
    EXPECT_EQ(wide.samples.size(), 662u + 2 * 2205 + 22050);
    // The plain WAV serves as the reference: only the container may differ, not one sample.
    EXPECT_EQ(wide.samples, plain.samples);
}

// libsndfile seeks back to complete the header: a pipe gets the file's bytes
// from a spool.
TEST_F(Rf64Render, ToAPipeIsTheFilesBytes)
{
    const std::string file = renderToFile(WaveContainer::Rf64, folder_.path() / "rf64.wav");
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    // The render runs in this same thread and nothing reads until it has returned, so the pipe
    // must hold the whole file or the write would block for good. F_SETPIPE_SZ returns the
    // capacity actually set, which is what gets compared.
    ASSERT_GT(fcntl(pipe[1], F_SETPIPE_SZ, 1 << 20), static_cast<int>(file.size()));
    std::string reason;
    EXPECT_TRUE(renderWave(kDial, WaveContainer::Rf64, pipe[1], reason)) << reason;
    // While a write end is open, the loop below would wait for more after the last byte instead of
    // getting 0 for the end.
    close(pipe[1]);
    std::string piped;
    char block[4096];
    for (ssize_t count; (count = read(pipe[0], block, sizeof block)) > 0;) {
        piped.append(block, static_cast<std::size_t>(count));
    }
    close(pipe[0]);
    EXPECT_EQ(piped, file);
}

// Appended to, libsndfile's final header would land after the samples.
TEST_F(Rf64Render, AppendedToAnEmptyFileIsTheFilesBytes)
{
    const std::string file = renderToFile(WaveContainer::Rf64, folder_.path() / "rf64.wav");
    const auto appended = folder_.path() / "appended.wav";
    // With O_APPEND each write goes to the current end of the file, wherever the descriptor was
    // moved to, so a header cannot be completed in place through it.
    const int output = open(appended.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(output, 0);
    std::string reason;
    EXPECT_TRUE(renderWave(kDial, WaveContainer::Rf64, output, reason)) << reason;
    close(output);
    EXPECT_EQ(readFile(appended), file);
}

// Standard output by its names, to a pipe and to a file the shell opened: written to, not
// replaced. /dev/stdout is a link to /proc/self/fd/1 as /dev/fd/1 is, and is left out here:
// run as root, a fault would replace the machine's own.
TEST(WavRender, ToStandardOutputIsTheFilesBytes)
{
    TemporaryFolder folder;
    const auto path = folder.path() / "out.wav";
    const auto redirected = folder.path() / "redirected.wav";
    ASSERT_EQ(chimora({ "--wav", path.string(), "12@3" }).exitCode, 0);
    for (const char *name : { "-", "/dev/fd/1", "/proc/self/fd/1" }) {
        // Here standard output is captured by runProcess. Standard error must be empty, since a
        // note mixed into the output or beside it would disturb a script that reads the WAV.
        const ProcessResult result = chimora({ "--wav", name, "12@3" });
        EXPECT_EQ(result.exitCode, 0) << name << ": " << result.standardError;
        EXPECT_EQ(result.standardError, "") << name;
        EXPECT_EQ(result.standardOutput, readFile(path)) << name;
        // The program, the name and the target are passed as $0, $1 and $2, so that no path has to
        // be quoted inside the script. The shell empties the target on each round, so bytes from
        // the name before cannot satisfy the comparison.
        const ProcessResult toFile = runProcess({ "sh", "-c", "\"$0\" --wav \"$1\" 12@3 > \"$2\"",
                                                  CHIMORA_PATH, name, redirected.string() });
        EXPECT_EQ(toFile.exitCode, 0) << name << ": " << toFile.standardError;
        EXPECT_EQ(readFile(redirected), readFile(path)) << name;
    }
}

TEST(WavRender, ToAPipeIsTheFilesBytes)
{
    TemporaryFolder folder;
    const auto path = folder.path() / "out.wav";
    const auto piped = folder.path() / "piped.wav";
    ASSERT_EQ(chimora({ "--wav", path.string(), "12@3" }).exitCode, 0);
    // The shell returns the status of cat, the last command in the pipeline; the comparison of
    // bytes is what shows that the render arrived whole.
    const ProcessResult result = runProcess(
        { "sh", "-c", "\"$0\" --wav - 12@3 | cat > \"$1\"", CHIMORA_PATH, piped.string() });
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(readFile(piped), readFile(path));
}

class WavToABrokenOutput : public testing::TestWithParam<ChildSetup::Output>
{
};

// A closed standard output fails: descriptor 1 must not be handed out again to
// a file the render opens (an RF64 render's spool) and take the render onto
// itself.
TEST_P(WavToABrokenOutput, FailsWithAMessage)
{
    // "1" is a short, plain WAV, which needs no spool; the error must come from standard output
    // itself, and must be given in both languages.
    const ChildResult result = runChimora({ "--wav", "-", "1" }, { GetParam() });
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.standardError.find("could not write the WAV to standard output"),
              std::string::npos)
        << result.standardError;
    EXPECT_NE(result.standardError.find("WAV を標準出力に書き出せませんでした"), std::string::npos)
        << result.standardError;
}

INSTANTIATE_TEST_SUITE_P(Outputs, WavToABrokenOutput,
                         testing::Values(ChildSetup::Output::Full, ChildSetup::Output::Closed),
                         [](const auto &info) {
                             return info.param == ChildSetup::Output::Full ? "DevFull" : "Closed";
                         });

// The player hands the file clip by clip and in blocks of silence: 25 waits of
// 10 s (22 MB of samples) take no more memory than one tone.
TEST(WavRender, OfALongStringStaysInSmallMemory)
{
    TemporaryFolder folder;
    const auto path = folder.path() / "out.wav";
    const ChildResult one = runChimora({ "--wav", path.string(), "1" }, {});
    const ChildResult longer
        = runChimora({ "--wav", path.string(), "1" + std::string(25, '%') }, {});
    ASSERT_EQ(one.exitCode, 0);
    ASSERT_EQ(longer.exitCode, 0);
    // A "%" is 10 s or 220500 frames, so the longer file has 44 + 2 * 5515367 = 11,030,778 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 2 * (662 + 2205 + 25 * 220500));
    // Both values are in KiB, so the allowance is 4 MiB. Holding the samples of the longer render
    // in memory would take more than 10 MiB and go over it.
    EXPECT_LT(longer.peakMemoryKib - one.peakMemoryKib, 4 * 1024)
        << one.peakMemoryKib << " KiB for one tone, " << longer.peakMemoryKib << " KiB";
}

// Without the "--" the dial would be refused as an unknown option, as "-123" is above. The hyphens
// themselves sound nothing, so only "1" is decoded.
TEST(WavRender, DialAfterDoubleDashMayStartWithAHyphen)
{
    TemporaryFolder folder;
    const auto path = folder.path() / "out.wav";
    ASSERT_EQ(chimora({ "--wav", path.string(), "--", "-1-" }).exitCode, 0);
    EXPECT_EQ(pipirun::testsupport::decodeDtmf(readWave(path).samples), "1");
}

TEST(WavRender, IntoAMissingFolderFailsNamingTheFile)
{
    const ProcessResult result = chimora({ "--wav", "/nonexistent/folder/out.wav", "1" });
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.standardError.find("could not write the WAV file /nonexistent/folder/out.wav"),
              std::string::npos)
        << result.standardError;
    EXPECT_NE(result.standardError.find(
                  "WAV ファイル /nonexistent/folder/out.wav を書き出せませんでした"),
              std::string::npos)
        << result.standardError;
}

TEST(WavRender, ReplacesASymbolicLinkAndLeavesItsTarget)
{
    TemporaryFolder folder;
    const auto target = folder.path() / "precious.txt";
    const auto link = folder.path() / "out.wav";
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the program starts.
    std::ofstream(target) << "precious";
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(chimora({ "--wav", link.string(), "1" }).exitCode, 0);
    EXPECT_EQ(readFile(target), "precious");
    // is_symlink looks at the link itself and does not follow it: the name must now be a file of
    // its own, holding the render.
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readWave(link).samples.size(), 662u + 2205);
}

// A name of 253 bytes: the temporary beside it, a dot and seven characters more, is cut to fit.
TEST(WavRender, ToANameNearTheLimitOfAFolder)
{
    TemporaryFolder folder;
    std::string name;
    // "あ" takes three bytes in UTF-8, so 83 of them and ".wav" make 249 + 4 = 253. With eight
    // characters more, a temporary's name would be 261 bytes, past the usual limit of 255.
    for (int i = 0; i < 83; ++i) {
        name += "あ";
    }
    const auto path = folder.path() / (name + ".wav");
    const ProcessResult result = chimora({ "--wav", path.string(), "1" });
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(readWave(path).samples.size(), 662u + 2205);
    EXPECT_EQ(filesIn(folder.path()).size(), 1u) << "no temporary left";
}

// A file system that takes no more: each write beyond the limit fails with EFBIG.
TEST(WavRender, ThatCannotBeWrittenWholeLeavesTheOldFileAndNoTemporary)
{
    TemporaryFolder folder;
    const auto path = folder.path() / "out.wav";
    std::ofstream(path) << "old";
    // "1@" needs 44 + 2 * (662 + 2205 + 22050) = 49878 bytes, so the limit of 16384 is met partway
    // through the samples, after writing has begun.
    const ChildResult result
        = runChimora({ "--wav", path.string(), "1@" }, { .fileSizeLimitBytes = 16384 });
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.standardError.find("could not write the WAV file " + path.string()),
              std::string::npos)
        << result.standardError;
    EXPECT_EQ(readFile(path), "old");
    // One comparison covers both halves: the old file is still there, and no temporary, hidden or
    // not, is beside it.
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string> { "out.wav" });
}

// The spool's faults name its folder, not standard output alone.
TEST_F(Rf64Render, ThroughASpoolThatCannotBeMadeNamesItsFolder)
{
    const std::string missing = (folder_.path() / "no-such-folder").string();
    const char *previous = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer that getenv returned. After that,
    // `previous` is only compared with null, to tell an unset variable from an empty one.
    const std::string kept = previous != nullptr ? previous : "";
    // renderWave runs in this process, so the test changes its own environment and has to put it
    // back for the tests that follow.
    setenv("TMPDIR", missing.c_str(), 1);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    std::string reason;
    // RF64 to a pipe needs a spool, and the spool's folder does not exist. This is an EXPECT so
    // that the pipe is closed and TMPDIR restored even if it fails.
    EXPECT_FALSE(renderWave(kDial, WaveContainer::Rf64, pipe[1], reason));
    close(pipe[0]);
    close(pipe[1]);
    if (previous != nullptr) {
        setenv("TMPDIR", kept.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_NE(reason.find("the temporary file in " + missing + " (TMPDIR): "), std::string::npos)
        << reason;
}

// Ended by a signal mid-render: the temporary is removed and the reason given, the old file
// stays; beyond the file size limit the write fails and takes the ordinary error path.
TEST(WavRender, StoppedBySignalLeavesNoTemporary)
{
    const struct
    {
        int signal;
        const char *name;
    } cases[] = {
        { SIGINT, "SIGINT" }, { SIGTERM, "SIGTERM" }, { SIGHUP, "SIGHUP" }, { SIGXFSZ, "SIGXFSZ" }
    };
    for (const auto &c : cases) {
        TemporaryFolder folder;
        const auto path = folder.path() / "out.wav";
        std::ofstream(path) << "old";
        // Placed beside the folder, not in it: the listing at the end must show only what the
        // program left there.
        const auto errors
            = folder.path().parent_path() / (folder.path().filename().string() + ".stderr");
        // Over 4 GiB of silence, which takes far longer to write than the test waits.
        const std::string dial = c.signal == SIGXFSZ ? "1@@@" : "1" + std::string(100000, '@');
        const pid_t pid = fork();
        if (pid == 0) {
            const int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(errorFile, STDERR_FILENO);
            for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGXFSZ }) {
                // Ignored signals stay ignored across execv, so a test run started under nohup,
                // for instance, would pass on an ignored SIGHUP. SIGXFSZ is put back as well:
                // unlike in runChimora, the program itself has to keep it from being fatal.
                std::signal(signal, SIG_DFL);
            }
            if (c.signal == SIGXFSZ) {
                // "1@@@" takes 44 + 2 * (662 + 2205 + 3 * 22050) = 138078 bytes, about twice this
                // limit.
                const rlimit limit { 65536, 65536 };
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            execl(CHIMORA_PATH, CHIMORA_PATH, "--wav", path.c_str(), dial.c_str(), nullptr);
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        // In the SIGXFSZ case the kernel raises the signal when the limit is reached, so there is
        // nothing to wait for or send.
        if (c.signal != SIGXFSZ) {
            // Once the temporary holds samples; a hang guard, not a measure.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            bool writing = false;
            while (!writing && std::chrono::steady_clock::now() < deadline) {
                for (const auto &entry : std::filesystem::directory_iterator(folder.path())) {
                    // The temporary is known by its name, a dot, the target's name and another
                    // dot. More than 65536 bytes means that samples, not just a header, have been
                    // written. Once true, the flag stays true for the remaining entries.
                    writing = writing
                        || (entry.path().filename().string().starts_with(".out.wav.")
                            && entry.file_size() > 65536);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(writing) << c.name;
            // Sent even when the wait above ran out, so that waitpid does not have to sit through
            // a render of over 4 GB.
            kill(pid, c.signal);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string standardError = readFile(errors);
        // The file lies outside the temporary folder, so it is removed by hand.
        std::filesystem::remove(errors);
        if (c.signal == SIGXFSZ) {
            // The write fails with EFBIG, whose message is "File too large", and the program exits
            // normally with its usual code for a failed command.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
            EXPECT_NE(standardError.find("File too large"), std::string::npos) << standardError;
        } else {
            // The program must end by the signal itself, not by an exit code, so that a shell or
            // script that called it can tell it was interrupted.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.name;
            EXPECT_NE(standardError.find(std::string("stopped by ") + c.name
                                         + "; removed the unfinished file "),
                      std::string::npos)
                << standardError;
        }
        EXPECT_EQ(readFile(path), "old") << c.name;
        EXPECT_EQ(filesIn(folder.path()), std::vector<std::string> { "out.wav" }) << c.name;
    }
}

// Where a WAV file or a clip goes when its destination is not a plain file
// or a link: `--wav <destination> 1`, or the clips into `<destination>`'s
// folder with the destination as WAVE00.wav.
struct SpecialDestination
{
    const char *name;
    std::vector<std::string> arguments; // the destination follows
};

// GoogleTest finds this function by argument-dependent lookup and uses it to show the parameter;
// without it, the object would be printed as raw bytes.
void PrintTo(const SpecialDestination &destination, std::ostream *stream)
{
    *stream << destination.name;
}

// Runs each test for both commands, which reach the same destination in different ways: --wav
// names the file, --export-clips only its folder.
class ToASpecialFile : public testing::TestWithParam<SpecialDestination>
{
protected:
    std::vector<std::string> argumentsFor(const std::filesystem::path &destination) const
    {
        std::vector<std::string> arguments = GetParam().arguments;
        const bool clips = arguments.front() == "--export-clips";
        // The destination goes right after the option, giving "--wav <destination> 1" or
        // "--export-clips <folder>". For the clips, the destination must therefore be called
        // WAVE00.wav, or the command would never touch it.
        arguments.insert(arguments.begin() + 1,
                         clips ? destination.parent_path().string() : destination.string());
        return arguments;
    }

    // What the same command writes to a plain file.
    std::string expectedBytes() const
    {
        // A folder of its own, so that the special file under test is neither read nor replaced
        // while the reference is made.
        TemporaryFolder folder;
        const auto path = folder.path() / "WAVE00.wav";
        EXPECT_EQ(chimora(argumentsFor(path)).exitCode, 0);
        return readFile(path);
    }
};

// A FIFO (as a device would be) is written to, not replaced, also through a link to it.
TEST_P(ToASpecialFile, FifoIsWrittenToAndStaysAFifo)
{
    for (const bool throughALink : { false, true }) {
        TemporaryFolder folder;
        const auto destination = folder.path() / "WAVE00.wav";
        // Through a link, the FIFO has another name and WAVE00.wav points to it; otherwise the
        // FIFO itself is WAVE00.wav.
        const auto fifo = throughALink ? folder.path() / "fifo" : destination;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        if (throughALink) {
            std::filesystem::create_symlink(fifo, destination);
        }
        // Open before the writer so its open does not wait; what it writes fits
        // the pipe's buffer.
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        const ProcessResult result = chimora(argumentsFor(destination));
        std::string received;
        char block[4096];
        // The program has ended by now, so its write end is closed: read returns what is buffered
        // and then 0. At most 5778 bytes are expected, for the WAV of "1"; the clip has 58 + 4410
        // = 4468.
        for (ssize_t count; (count = read(reader, block, sizeof block)) > 0;) {
            received.append(block, static_cast<std::size_t>(count));
        }
        close(reader);
        EXPECT_EQ(result.exitCode, 0) << throughALink << ": " << result.standardError;
        EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << throughALink;
        // A link must still be a link afterwards. This is the opposite of a link to a plain file,
        // which is replaced.
        EXPECT_EQ(std::filesystem::is_symlink(destination), throughALink);
        EXPECT_EQ(received, expectedBytes()) << throughALink;
    }
}

// A Unix socket cannot be opened for writing: the error names it and it stays.
TEST_P(ToASpecialFile, SocketFailsNamingItAndStaysASocket)
{
    TemporaryFolder folder;
    const auto socketPath = folder.path() / "WAVE00.wav";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path must leave room for a final zero byte, which the zeroed structure already supplies.
    ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
    std::ranges::copy(socketPath.string(), address.sun_path);
    // bind creates the socket's entry in the folder.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const ProcessResult result = chimora(argumentsFor(socketPath));
    // Closing the descriptor does not remove that entry, so the last check still tells whether the
    // program left it in place.
    close(listener);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.standardError.find(socketPath.string()), std::string::npos)
        << result.standardError;
    EXPECT_TRUE(std::filesystem::is_socket(socketPath));
}

INSTANTIATE_TEST_SUITE_P(Commands, ToASpecialFile,
                         testing::Values(SpecialDestination { "Wav", { "--wav", "1" } },
                                         SpecialDestination { "Clips", { "--export-clips" } }),
                         [](const auto &info) { return info.param.name; });

// The test links the same clip library, so toneClip() gives the expected bytes directly. The
// folder does not exist beforehand; the command has to create it.
TEST(ClipExport, WritesTheLibrarysClipsByteForByte)
{
    TemporaryFolder folder;
    const auto directory = folder.path() / "clips";
    ASSERT_EQ(chimora({ "--export-clips", directory.string() }).exitCode, 0);
    for (std::size_t index = 0; index < chimo32::kClipCount; ++index) {
        const chimo32::ToneClip &clip = chimo32::toneClip(index);
        const std::string file = readFile(directory / (std::string(clip.name()) + ".wav"));
        const auto bytes = clip.waveFile();
        EXPECT_EQ(file, std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size()))
            << clip.name();
    }
    // Exactly twelve entries, each already compared by name, leaves no room for another file.
    EXPECT_EQ(filesIn(directory).size(), chimo32::kClipCount) << "no temporaries left";
}

TEST(ClipExport, IntoAFileFails)
{
    TemporaryFolder folder;
    // A plain file where a parent folder is needed stops the creation even for root, whom
    // permission bits would not hold back.
    const auto blocker = folder.path() / "file";
    std::ofstream(blocker) << "x";
    const ProcessResult result = chimora({ "--export-clips", (blocker / "clips").string() });
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(
        result.standardError.find("could not write the clips to " + (blocker / "clips").string()),
        std::string::npos)
        << result.standardError;
}

TEST(ClipExport, ReplacesASymbolicLinkAndLeavesItsTarget)
{
    TemporaryFolder folder;
    const auto directory = folder.path() / "clips";
    const auto target = folder.path() / "precious.txt";
    std::filesystem::create_directory(directory);
    std::ofstream(target) << "precious";
    std::filesystem::create_symlink(target, directory / "WAVE00.wav");
    ASSERT_EQ(chimora({ "--export-clips", directory.string() }).exitCode, 0);
    EXPECT_EQ(readFile(target), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(directory / "WAVE00.wav"));
    // The exported clip keeps its own 58-byte header, so the size is 58 + 2 * 2205 = 4468, not the
    // 4454 of a plain 44-byte header.
    EXPECT_EQ(std::filesystem::file_size(directory / "WAVE00.wav"), chimo32::kWaveFileBytes);
}

TEST(ClipExport, ThatCannotBeWrittenWholeNamesTheFileAndLeavesNoPart)
{
    TemporaryFolder folder;
    const auto directory = folder.path() / "clips";
    const ChildResult result
        = runChimora({ "--export-clips", directory.string() }, { .fileSizeLimitBytes = 4096 });
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.standardError.find("could not write the clip "
                                        + (directory / "WAVE00.wav").string()),
              std::string::npos)
        << result.standardError;
    // The folder itself remains, since filesIn would throw if it were missing; it must be empty,
    // with neither a cut-off clip nor a temporary.
    EXPECT_EQ(filesIn(directory), std::vector<std::string> {});
}

} // namespace
