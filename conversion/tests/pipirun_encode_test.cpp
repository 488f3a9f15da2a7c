// Runs the built pipirun-encode as a process.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testsupport.h"
#include "widesymbols.h"

extern char **environ;

namespace {

using pipirun::testsupport::ProcessResult;

// The size of the blocks in which pipirun-encode reads its input, as its manual page says.
constexpr std::size_t kBlockBytes = 64 * 1024;

ProcessResult runEncoder(std::vector<std::string> arguments, std::string_view standardInput)
{
    arguments.insert(arguments.begin(), PIPIRUN_ENCODE_PATH);
    return pipirun::testsupport::runProcess(arguments, standardInput);
}

// pipirun-encode run by the shell with `redirections` of its standard streams.
ProcessResult runEncoderRedirected(std::string_view redirections,
                                   const std::vector<std::string> &arguments,
                                   std::string_view standardInput = {})
{
    std::vector<std::string> command { "/bin/sh", "-c",
                                       "exec \"$0\" \"$@\" " + std::string(redirections),
                                       PIPIRUN_ENCODE_PATH };
    command.insert(command.end(), arguments.begin(), arguments.end());
    return pipirun::testsupport::runProcess(command, standardInput);
}

// pipirun-encode with its standard output on a pipe whose reading end is closed before it
// starts, so that its first write fails.
ProcessResult runEncoderIntoClosedPipe(const std::vector<std::string> &arguments)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot make a pipe";
        return {};
    }
    close(pipeEnds[0]);
    const pipirun::testsupport::TemporaryFolder folder;
    const std::string errors = folder.path() / "errors";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> command { PIPIRUN_ENCODE_PATH };
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv = pipirun::testsupport::argumentVector(command);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (error != 0) {
        ADD_FAILURE() << "cannot start " << PIPIRUN_ENCODE_PATH;
        return {};
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    ProcessResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.standardError = pipirun::testsupport::readFile(errors);
    return result;
}

std::string repeated(std::string_view text, std::size_t count)
{
    std::string result;
    result.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        result += text;
    }
    return result;
}

struct CommandCase
{
    const char *name;
    std::vector<std::string> arguments;
    std::string standardInput;
    int exitCode;
    std::string standardOutput;
    std::string standardErrorPart; // expected somewhere in standard error; empty: none at all
};

class EncodeCommandTest : public testing::TestWithParam<CommandCase>
{
};

TEST_P(EncodeCommandTest, PrintsAndExitsAsDocumented)
{
    const CommandCase &c = GetParam();
    const ProcessResult outcome = runEncoder(c.arguments, c.standardInput);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.standardOutput, c.standardOutput);
    if (c.standardErrorPart.empty()) {
        EXPECT_EQ(outcome.standardError, "");
    } else {
        EXPECT_NE(outcome.standardError.find(c.standardErrorPart), std::string::npos)
            << outcome.standardError;
    }
}

std::string caseName(const testing::TestParamInfo<CommandCase> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Converted, EncodeCommandTest,
    testing::Values(
        CommandCase { "MessageArgument", { "ｱｲｳ" }, "", 0, "*2*2 11 12 13 ##\n", "" },
        CommandCase {
            "NoPrefixNoSuffix", { "--no-prefix", "--no-suffix", "ｱｲｳ" }, "", 0, "11 12 13\n", "" },
        CommandCase {
            "OptionAfterMessage", { "abc", "--no-suffix" }, "", 0, "*2*2 16 17 18\n", "" },
        CommandCase { "StandardInput",
                      { "--no-prefix", "--no-suffix" },
                      "がっこう\n",
                      0,
                      "21 04 43 25 13\n",
                      "" },
        CommandCase {
            "SpaceLastWithoutSuffix", { "--no-suffix", "ｱ " }, "", 0, "*2*2 11 88\n", "" },
        CommandCase { "DroppedCharactersLast", { "ｱ\n\n" }, "", 0, "*2*2 11 ##\n", "" },
        // Whole blocks without a code around the code groups, which the lead-in and the
        // terminator enclose all the same.
        CommandCase { "BlocksWithoutCodeAround",
                      {},
                      repeated("\n", 70'000) + "ｱ" + repeated("\n", 70'000),
                      0,
                      "*2*2 11 ##\n",
                      "" },
        CommandCase { "BlocksWithoutCodeAroundNoSuffix",
                      { "--no-suffix" },
                      repeated("\n", 70'000) + "ｱ" + repeated("\n", 70'000),
                      0,
                      "*2*2 11\n",
                      "" },
        CommandCase { "MessageAfterDoubleDash", { "--", "-1" }, "", 0, "*2*2 69 96 ##\n", "" }),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Refused, EncodeCommandTest,
    testing::Values(
        CommandCase { "EmptyStandardInput", {}, "", 1, "", "文字が入ってませんヨ♪" },
        CommandCase { "EmptyArgument", { "" }, "", 1, "", "文字が入ってませんヨ♪" },
        CommandCase { "StandardInputOfLineBreaksOnly", {}, "\r\n", 1, "", "has a code" },
        CommandCase { "KanjiOnly", { "漢字" }, "", 1, "", "変換できる文字がありませんヨ♪" },
        CommandCase { "NoCodeWithoutOptions",
                      { "--no-prefix", "--no-suffix", "$%@" },
                      "",
                      1,
                      "",
                      "has a code" },
        CommandCase { "NoCodeInManyBlocks", {}, repeated("\n", 200'000), 1, "", "has a code" },
        CommandCase { "InvalidUtf8Input", {}, "ｱ\xFF", 2, "", "not valid UTF-8 at byte 4" },
        CommandCase { "CutShortAtTheEnd", {}, "ｱ\xE3\x81", 2, "", "not valid UTF-8 at byte 4" },
        CommandCase { "InvalidUtf8Argument", { "ｱｲ\x80" }, "", 2, "", "UTF-8 at byte 7" },
        CommandCase { "OverlongUtf8Input", {}, "\xC0\xAF", 2, "", "UTF-8" },
        CommandCase { "EncodedSurrogateArgument", { "\xED\xA0\x80" }, "", 2, "", "UTF-8" },
        CommandCase { "UnknownOption", { "--bogus", "ｱ" }, "", 2, "", "--bogus" },
        CommandCase { "OptionWithValue", { "--no-prefix=1", "ｱ" }, "", 2, "", "--no-prefix" },
        CommandCase { "TwoMessages", { "ｱ", "ｲ" }, "", 2, "", "one argument" }),
    caseName);

class EncodeWideSymbolTest : public testing::TestWithParam<pipirun::testsupport::WideSymbol>
{
};

TEST_P(EncodeWideSymbolTest, GivesTheCodeGroupOfTheHalfWidthForm)
{
    using namespace pipirun::testsupport;
    const WideSymbol &symbol = GetParam();
    const std::string codeGroup
        = symbol.codeGroup.empty() ? "" : std::string(symbol.codeGroup) + " ";
    const ProcessResult outcome
        = runEncoder({ std::string(kBefore) + std::string(symbol.utf8) + std::string(kAfter) }, "");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.standardOutput, "*2*2 11 " + codeGroup + "12 ##\n");
}

INSTANTIATE_TEST_SUITE_P(EveryForm, EncodeWideSymbolTest,
                         testing::ValuesIn(pipirun::testsupport::kWideSymbols),
                         [](const testing::TestParamInfo<pipirun::testsupport::WideSymbol> &info) {
                             return info.param.name;
                         });

TEST(EncodeCommand, ExplainsItsOptionsInJapaneseAndEnglish)
{
    const ProcessResult outcome = runEncoder({ "--help" }, "");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.standardError, "");
    for (const char *part :
         { "使い方", "Usage", "--no-prefix", "--no-suffix", "標準入力", "standard input" }) {
        EXPECT_NE(outcome.standardOutput.find(part), std::string::npos) << part;
    }
}

TEST(EncodeCommand, ConvertsALongStandardInputWhole)
{
    constexpr std::size_t kLength = 50'000; // three-byte characters over three blocks
    const ProcessResult outcome
        = runEncoder({ "--no-prefix", "--no-suffix" }, repeated("ﾀ", kLength));
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.standardOutput, repeated("41 ", kLength - 1) + "41\n");
    EXPECT_EQ(outcome.standardError, "");
}

TEST(EncodeCommand, ConvertsAnArgumentLongerThanABlockWhole)
{
    constexpr std::size_t kLength = 100'000;
    const ProcessResult outcome = runEncoder({ std::string(kLength, 'A') }, "");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.standardOutput, "*2*2 " + repeated("16 ", kLength) + "##\n");
}

// A character of every length, its bytes split at every point between two blocks.
struct SplitCase
{
    std::string_view character;
    std::string_view codeGroups;
};

class EncodeSplitCharacterTest : public testing::TestWithParam<SplitCase>
{
};

TEST_P(EncodeSplitCharacterTest, JoinsACharacterSplitBetweenTwoBlocks)
{
    const SplitCase &c = GetParam();
    for (std::size_t bytesInFirstBlock = 1; bytesInFirstBlock < c.character.size();
         ++bytesInFirstBlock) {
        const std::size_t letters = kBlockBytes - bytesInFirstBlock;
        const std::string input = std::string(letters, 'A') + std::string(c.character) + "B";
        const ProcessResult outcome = runEncoder({}, input);
        EXPECT_EQ(outcome.exitCode, 0) << bytesInFirstBlock;
        EXPECT_EQ(outcome.standardOutput,
                  "*2*2 " + repeated("16 ", letters) + std::string(c.codeGroups) + "17 ##\n")
            << bytesInFirstBlock;
        EXPECT_EQ(outcome.standardError, "") << bytesInFirstBlock;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLength, EncodeSplitCharacterTest,
                         testing::Values(SplitCase { "\u00A0", "88 " }, // no-break space
                                         SplitCase { "ｱ", "11 " }, SplitCase { "が", "21 04 " },
                                         SplitCase { "😀", "" }));

// Input that turns out not to be UTF-8 after the first block: the digits written are those
// of the blocks before the one before the fault, whole code groups but for the last space,
// with no terminator and no line break.
struct LateFaultCase
{
    const char *name;
    std::string input;
    std::string bytePosition;
    std::string standardOutput;
};

class EncodeLateFaultTest : public testing::TestWithParam<LateFaultCase>
{
};

TEST_P(EncodeLateFaultTest, LeavesOnlyTheDigitsOfBlocksWellBeforeTheFault)
{
    const LateFaultCase &c = GetParam();
    const ProcessResult outcome = runEncoder({}, c.input);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.standardOutput, c.standardOutput);
    EXPECT_NE(outcome.standardError.find("not valid UTF-8 at byte " + c.bytePosition),
              std::string::npos)
        << outcome.standardError;
}

// 21,845 three-byte characters end in the first block, the next one begins there.
INSTANTIATE_TEST_SUITE_P(
    Faults, EncodeLateFaultTest,
    testing::Values(LateFaultCase { "BadByteInTheThirdBlock", repeated("ｱ", 50'000) + "\xFFｲ",
                                    "150001", "*2*2 " + repeated("11 ", 21'844) + "11" },
                    LateFaultCase { "BadByteInTheSecondBlock", repeated("ｱ", 30'000) + "\xFF",
                                    "90001", "" },
                    LateFaultCase { "CutShortAtTheEnd", repeated("ｱ", 30'000) + "\xE3\x81", "90001",
                                    "*2*2 " + repeated("11 ", 21'844) + "11" }),
    [](const testing::TestParamInfo<LateFaultCase> &info) { return info.param.name; });

// Output that cannot be written, for help and digits alike: a message and exit status 3.
struct OutputFaultCase
{
    const char *name;
    std::string redirections;
    std::vector<std::string> arguments;
    std::string standardInput;
    std::string reason;
};

class EncodeOutputFaultTest : public testing::TestWithParam<OutputFaultCase>
{
};

TEST_P(EncodeOutputFaultTest, ReportsTheWriteErrorAndFails)
{
    const OutputFaultCase &c = GetParam();
    const ProcessResult outcome
        = runEncoderRedirected(c.redirections, c.arguments, c.standardInput);
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_NE(outcome.standardError.find("cannot write standard output: " + c.reason),
              std::string::npos)
        << outcome.standardError;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EncodeOutputFaultTest,
    testing::Values(
        OutputFaultCase { "HelpToAFullDevice", ">/dev/full", { "--help" }, "", "No space left" },
        OutputFaultCase { "DigitsToAFullDevice", ">/dev/full", { "ｱ" }, "", "No space left" },
        OutputFaultCase {
            "ManyBlocksToAFullDevice", ">/dev/full", {}, repeated("ｱ", 100'000), "No space left" },
        OutputFaultCase { "HelpToAClosedOutput", ">&-", { "--help" }, "", "Bad file descriptor" },
        OutputFaultCase { "DigitsToAClosedOutput", ">&-", { "ｱ" }, "", "Bad file descriptor" }),
    [](const testing::TestParamInfo<OutputFaultCase> &info) { return info.param.name; });

TEST(EncodeCommand, ReportsAPipeClosedByItsReader)
{
    for (const std::vector<std::string> &arguments :
         { std::vector<std::string> { "--help" }, std::vector<std::string> { "ｱ" } }) {
        const ProcessResult outcome = runEncoderIntoClosedPipe(arguments);
        EXPECT_EQ(outcome.exitCode, 3) << arguments.front();
        EXPECT_NE(outcome.standardError.find("cannot write standard output: Broken pipe"),
                  std::string::npos)
            << outcome.standardError;
    }
}

// A message that arrives in several writes is read as one block: a fault within the first
// 64 KiB still writes nothing, and a good one is converted whole.
TEST(EncodeCommand, ReadsABlockWholeFromAPipeFedPieceByPiece)
{
    const struct
    {
        const char *pieces; // printf arguments, written with a pause between them
        std::string standardOutput;
        int exitCode;
    } cases[] = {
        { "'\\357\\275\\261' '\\357\\275\\262' '\\377'", "", 2 },
        { "'\\357\\275' '\\261\\357' '\\275\\262'", "*2*2 11 12 ##\n", 0 },
        { "'\\357\\275\\261' '\\357\\275'", "", 2 },
    };
    for (const auto &c : cases) {
        const std::string script = std::string("for piece in ") + c.pieces
            + "; do printf \"$piece\"; sleep 0.2; done | exec \"$0\"";
        const ProcessResult outcome
            = pipirun::testsupport::runProcess({ "/bin/sh", "-c", script, PIPIRUN_ENCODE_PATH });
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.pieces << ": " << outcome.standardError;
        EXPECT_EQ(outcome.standardOutput, c.standardOutput) << c.pieces;
    }
}

TEST(EncodeCommand, ReportsAnUnreadableStandardInput)
{
    for (const char *redirection : { "<&-", "</" }) {
        const ProcessResult outcome = runEncoderRedirected(redirection, {});
        EXPECT_EQ(outcome.exitCode, 3) << redirection;
        EXPECT_EQ(outcome.standardOutput, "") << redirection;
        EXPECT_NE(outcome.standardError.find("cannot read standard input"), std::string::npos)
            << outcome.standardError;
    }
}

} // namespace
