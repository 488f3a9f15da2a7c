// Runs the built pipirun-encode as a process.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char **environ;

namespace {

// A file in the temporary folder, removed again at the end of the scope.
class TemporaryFile
{
public:
    explicit TemporaryFile(std::string_view contents)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pipirun-encode-XXXXXX");
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            throw std::filesystem::filesystem_error("mkstemp",
                                                    std::error_code(errno, std::system_category()));
        }
        close(fd);
        path_ = pattern;
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TemporaryFile() { std::filesystem::remove(path_); }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    const std::string &path() const { return path_; }

    std::string contents() const
    {
        std::ifstream file(path_, std::ios::binary);
        return { std::istreambuf_iterator<char>(file), {} };
    }

private:
    std::string path_;
};

struct Outcome
{
    int exitCode = -1;
    std::string standardOutput;
    std::string standardError;
};

Outcome runEncoder(const std::vector<std::string> &arguments, std::string_view standardInput)
{
    const TemporaryFile input(standardInput);
    const TemporaryFile output("");
    const TemporaryFile errors("");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.path().c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.path().c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.path().c_str(), O_WRONLY, 0);

    std::string program = PIPIRUN_ENCODE_PATH;
    std::vector<char *> argv { program.data() };
    std::vector<std::string> copies(arguments);
    for (std::string &argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    Outcome outcome;
    pid_t pid = 0;
    const int spawnError
        = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawnError);
        return outcome;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    }
    outcome.standardOutput = output.contents();
    outcome.standardError = errors.contents();
    return outcome;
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
    const Outcome outcome = runEncoder(c.arguments, c.standardInput);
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
            "NoPrefixNoSuffix", { "--no-prefix", "--no-suffix", "ｱｲｳ" }, "", 0, "11 12 13 \n", "" },
        CommandCase {
            "OptionAfterMessage", { "abc", "--no-suffix" }, "", 0, "*2*2 16 17 18 \n", "" },
        CommandCase { "StandardInput",
                      { "--no-prefix", "--no-suffix" },
                      "がっこう\n",
                      0,
                      "21 04 43 25 13 \n",
                      "" },
        CommandCase { "StandardInputOfLineBreaksOnly", {}, "\r\n", 0, "*2*2 ##\n", "" },
        CommandCase { "MessageAfterDoubleDash", { "--", "-1" }, "", 0, "*2*2 69 96 ##\n", "" }),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Refused, EncodeCommandTest,
    testing::Values(
        CommandCase { "EmptyStandardInput", {}, "", 1, "", "文字が入ってませんヨ♪\n" },
        CommandCase { "EmptyArgument", { "" }, "", 1, "", "文字が入ってませんヨ♪\n" },
        CommandCase { "InvalidUtf8Input", {}, "ｱ\xFF", 2, "", "not valid UTF-8 at byte 4" },
        CommandCase { "OverlongUtf8Input", {}, "\xC0\xAF", 2, "", "UTF-8" },
        CommandCase { "EncodedSurrogateArgument", { "\xED\xA0\x80" }, "", 2, "", "UTF-8" },
        CommandCase { "UnknownOption", { "--bogus", "ｱ" }, "", 2, "", "--bogus" },
        CommandCase { "OptionWithValue", { "--no-prefix=1", "ｱ" }, "", 2, "", "--no-prefix" },
        CommandCase { "TwoMessages", { "ｱ", "ｲ" }, "", 2, "", "one argument" }),
    caseName);

TEST(EncodeCommand, ExplainsItsOptionsInJapaneseAndEnglish)
{
    const Outcome outcome = runEncoder({ "--help" }, "");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.standardError, "");
    for (const char *part :
         { "使い方", "Usage", "--no-prefix", "--no-suffix", "標準入力", "standard input" }) {
        EXPECT_NE(outcome.standardOutput.find(part), std::string::npos) << part;
    }
}

TEST(EncodeCommand, ConvertsALongStandardInputWhole)
{
    constexpr std::size_t kLength = 50'000;
    std::string message;
    for (std::size_t i = 0; i < kLength; ++i) {
        message += "ﾀ";
    }
    const Outcome outcome = runEncoder({ "--no-prefix", "--no-suffix" }, message);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.standardOutput.size(), 3 * kLength + 1);
    EXPECT_TRUE(outcome.standardOutput.ends_with("41 41 \n"));
}

} // namespace
