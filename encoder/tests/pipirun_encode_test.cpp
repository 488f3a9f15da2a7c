// Runs the built pipirun-encode as a process.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport.h"

namespace {

using pipirun::testing::ProcessResult;

// Puts the program's path first, so arguments holds only what a user would type after the name.
ProcessResult runEncoder(std::vector<std::string> arguments, std::string_view standardInput)
{
    arguments.insert(arguments.begin(), PIPIRUN_ENCODE_PATH);
    return pipirun::testing::runProcess(arguments, standardInput);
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

// Standard output must match to the byte, final line break included; an empty expectation thus
// proves that a refused run wrote nothing.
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

// gtest makes this part of the test's name, so each name must be unique within its suite and hold
// no spaces.
std::string caseName(const testing::TestParamInfo<CommandCase> &info)
{
    return info.param.name;
}

// Every case here exits with 0. "がっこう" gives five code groups from four characters, as the voiced
// が yields "21 04"; its line break adds nothing, and the one in the output is the program's own.
// Without the terminator the space after the last group stays. Line breaks alone still convert, to
// the bare marks "*2*2 ##".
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

// Status 1 is for an empty message; the other refusals give 2. In InvalidUtf8Input the kana takes
// bytes 1 to 3, so the bad \xFF is byte 4. "\xC0\xAF" is an overlong "/", and "\xED\xA0\x80"
// encodes the surrogate U+D800; UTF-8 allows neither.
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
    // Each "ﾀ" takes three bytes, so the input is 150,000 bytes, and a block border at 65,536
    // falls inside a character.
    constexpr std::size_t kLength = 50'000;
    std::string message;
    for (std::size_t i = 0; i < kLength; ++i) {
        message += "ﾀ";
    }
    const ProcessResult outcome = runEncoder({ "--no-prefix", "--no-suffix" }, message);
    EXPECT_EQ(outcome.exitCode, 0);
    // "41 " for each character plus the line break: 150,001 bytes.
    EXPECT_EQ(outcome.standardOutput.size(), 3 * kLength + 1);
    EXPECT_TRUE(outcome.standardOutput.ends_with("41 41 \n"));
}

} // namespace
