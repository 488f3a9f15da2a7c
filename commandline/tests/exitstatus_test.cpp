// The exit codes of every tool, one convention: 0 done, 1 nothing to do or nothing heard,
// 2 bad usage or bad input, 3 input that cannot be read or output that cannot be written.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

using pipirun::testsupport::ProcessResult;
using pipirun::testsupport::TemporaryFolder;

// One row of the table below. The last two members have defaults, so most rows stop at the exit
// code; a row that needs standard input must also spell out the redirections before it, as
// EncodeInvalidUtf8 does with an empty string.
struct ExitCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as googletest requires.
    const char *name;
    const char *program;
    std::vector<std::string> arguments; // "{}" stands for a folder holding text.txt
    int exitCode;
    std::string redirections = {}; // for the shell
    std::string standardInput = {};
};

class ExitStatusTest : public testing::TestWithParam<ExitCase>
{
};

TEST_P(ExitStatusTest, FollowsTheConvention)
{
    const ExitCase &c = GetParam();
    const TemporaryFolder folder;
    std::ofstream(folder.path() / "text.txt") << "*2*2 11 ##\n";
    // The tool is $0 and its arguments are "$@", so the shell passes them on unsplit and
    // unexpanded, an empty one included; only the redirections are read as shell text. With exec
    // the tool takes the shell's place, so the status collected is its own. DecodeUnreadableInput,
    // for one, runs exec "$0" "$@" </ with the decoder's path as $0.
    std::vector<std::string> command
        = { "sh", "-c", "exec \"$0\" \"$@\" " + c.redirections, c.program };
    // A copy, since the parameter is const and the folder's path is put into it. Only the first
    // "{}" of an argument is replaced.
    for (std::string argument : c.arguments) {
        if (const auto at = argument.find("{}"); at != std::string::npos) {
            argument.replace(at, 2, folder.path().string());
        }
        command.push_back(argument);
    }
    const ProcessResult result = pipirun::testsupport::runProcess(command, c.standardInput);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.standardError;
    // Whatever went wrong is said.
    EXPECT_EQ(result.standardError.empty(), c.exitCode == 0) << result.standardError;
}

constexpr const char *kEncode = PIPIRUN_ENCODE_PATH;
constexpr const char *kChimora = CHIMORA_PATH;
constexpr const char *kDecode = PIPIRUN_DECODE_PATH;

// How the redirections make a tool fail: "</" gives it a directory, which opens but cannot be
// read; /dev/full can be opened but refuses what is written to it; ">&-" starts it with standard
// output closed. In EncodeInvalidUtf8, the byte 0xFF can stand nowhere in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    EveryTool, ExitStatusTest,
    testing::Values(
        ExitCase { "EncodeDone", kEncode, { "ｱ" }, 0 },
        ExitCase { "EncodeEmptyMessage", kEncode, { "" }, 1 },
        ExitCase { "EncodeNoCharacterWithACode", kEncode, { "漢字" }, 1 },
        ExitCase { "EncodeUnknownOption", kEncode, { "--bogus" }, 2 },
        ExitCase { "EncodeTwoMessages", kEncode, { "ｱ", "ｲ" }, 2 },
        ExitCase { "EncodeInvalidUtf8", kEncode, {}, 2, "", "ｱ\xFF" },
        ExitCase { "EncodeUnreadableInput", kEncode, {}, 3, "</" },
        ExitCase { "EncodeUnwritableOutput", kEncode, { "ｱ" }, 3, ">/dev/full" },
        ExitCase { "EncodeUnwritableHelp", kEncode, { "--help" }, 3, ">&-" },

        ExitCase { "ChimoraDone", kChimora, { "--wav", "{}/out.wav", "1" }, 0 },
        ExitCase { "ChimoraFullWidthDigits", kChimora, { "--wav", "{}/out.wav", "０３" }, 0 },
        ExitCase { "ChimoraWaitsOnly", kChimora, { "--wav", "{}/out.wav", "@" }, 0 },
        ExitCase { "ChimoraNothingToPlay", kChimora, { "--wav", "{}/out.wav", "abc" }, 2 },
        ExitCase { "ChimoraEmptyDialString", kChimora, { "" }, 2 },
        ExitCase { "ChimoraUnknownOption", kChimora, { "--bogus" }, 2 },
        ExitCase { "ChimoraNoDialString", kChimora, {}, 2 },
        ExitCase { "ChimoraNoSoundOutput", kChimora, { "1" }, 3 },
        ExitCase { "ChimoraUnwritableFile", kChimora, { "--wav", "{}/none/out.wav", "1" }, 3 },
        ExitCase { "ChimoraUnwritableOutput", kChimora, { "--wav", "-", "1" }, 3, ">/dev/full" },
        ExitCase { "ChimoraUnwritableClips", kChimora, { "--export-clips", "{}/text.txt" }, 3 },
        ExitCase { "ChimoraUnwritableHelp", kChimora, { "--help" }, 3, ">/dev/full" },

        ExitCase { "DecodeDone", kDecode, { "11" }, 0 },
        ExitCase { "DecodeNoDigits", kDecode, { "" }, 1 },
        ExitCase { "DecodeNoTones", kDecode, { "--raw", "8000" }, 1 },
        ExitCase { "DecodeNotDigits", kDecode, { "12 ab" }, 2 },
        ExitCase { "DecodeUnknownOption", kDecode, { "--bogus" }, 2 },
        ExitCase { "DecodeNotAudio", kDecode, { "--audio", "{}/text.txt" }, 2 },
        ExitCase { "DecodeUnusableRate", kDecode, { "--raw", "1" }, 2 },
        ExitCase { "DecodeMissingFile", kDecode, { "--audio", "{}/none.wav" }, 3 },
        ExitCase { "DecodeUnreadableInput", kDecode, {}, 3, "</" },
        ExitCase { "DecodeUnwritableOutput", kDecode, { "11" }, 3, ">/dev/full" },
        ExitCase { "DecodeNoCaptureDevice", kDecode, { "--listen", "--device", "none" }, 3 }),
    [](const testing::TestParamInfo<ExitCase> &info) { return info.param.name; });

// The exit code of `arguments` run with its standard output on a pipe nobody reads any more.
int exitCodeIntoAClosedPipe(const std::vector<std::string> &arguments)
{
    int ends[2];
    if (::pipe(ends) != 0) {
        return -1;
    }
    ::close(ends[0]);
    // The read end is closed before the fork, so the child inherits no copy of it; with a reader
    // still open, the tool's write could succeed.
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
        std::vector<char *> argv;
        for (const std::string &argument : arguments) {
            argv.push_back(const_cast<char *>(argument.c_str()));
        }
        // execv needs a null pointer after the last argument. It returns only on failure, and then
        // _exit ends the child without running the test program's exit handlers or flushing its
        // copied buffers; 127 cannot pass for the expected 3.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A death by signal becomes 128 plus the signal's number, as shells report it: SIGPIPE, 13,
    // gives 141.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A reader that went away (`… | head -c1`) is an output that cannot be written, never a death
// by SIGPIPE (141).
TEST(ClosedPipeTest, IsAnOutputFailure)
{
    const std::vector<std::vector<std::string>> commands = {
        { kEncode, "ｱ" },
        { kChimora, "--wav", "-", "1" },
        { kDecode, "11" },
    };
    for (const std::vector<std::string> &command : commands) {
        EXPECT_EQ(exitCodeIntoAClosedPipe(command), 3) << command.front();
    }
}

} // namespace
