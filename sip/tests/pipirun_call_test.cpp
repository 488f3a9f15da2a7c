// pipirun-call and pipirun-decode --sip-listen refusing what they cannot do, before any call.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "privatenetwork.h"
#include "testsupport.h"

namespace pipirun {
namespace {

std::string gSkipReason;

using testsupport::ProcessResult;
using testsupport::runProcess;
using testsupport::TemporaryFolder;

struct UsageCase
{
    std::vector<std::string> command;
    int exitCode;
    std::string message;
};

// A fault that let a call through would place it only inside the test's own network.
TEST(SipToolsTest, RefuseBadUsage)
{
    if (!gSkipReason.empty()) {
        GTEST_SKIP() << gSkipReason;
    }
    TemporaryFolder folder;
    const std::filesystem::path password = folder.path() / "open.password";
    std::ofstream(password) << "s3cret\n";
    std::filesystem::permissions(password,
                                 std::filesystem::perms::owner_read
                                     | std::filesystem::perms::owner_write
                                     | std::filesystem::perms::others_read);
    const std::filesystem::path account = folder.path() / "open.conf";
    std::ofstream(account)
        << "registrar = 127.0.0.1\nuser = alice\npassword-file = open.password\n";

    const std::string call = PIPIRUN_CALL_PATH;
    const std::string decode = PIPIRUN_DECODE_PATH;
    const std::vector<UsageCase> cases = {
        { { call }, 2, "give a target and a dial string" },
        { { call, "sip:pager@127.0.0.1" }, 2, "give a target and a dial string" },
        { { call, "--codec", "opus", "sip:a@127.0.0.1", "1" }, 2, "is not a list of pcmu" },
        { { call, "--codec", "pcmu,", "sip:a@127.0.0.1", "1" }, 2, "is not a list of pcmu" },
        { { call, "--timeout", "0", "sip:a@127.0.0.1", "1" }, 2, "not a positive number" },
        { { call, "--timeout", "x", "sip:a@127.0.0.1", "1" }, 2, "not a positive number" },
        { { call, "0312345678", "1" }, 2, "a number is called through an account" },
        { { call, "sip:a@127.0.0.1", "@@ab" }, 2, "the dial string has no digit" },
        { { call, "--account", (folder.path() / "none.conf").string(), "2000", "1" },
          2,
          "No such file or directory" },
        { { call, "--account", account.string(), "2000", "1" },
          2,
          "others can read or change this password file" },
        { { call, "--bogus" }, 2, "see --help" },
        { { decode, "--sip-listen", "65536" }, 2, "is not a number from 0 to 65535" },
        { { decode, "--sip-listen", "5070", "--digits" }, 2, "go with --once and --fullwidth" },
        { { decode, "--sip-listen", "5070", "--listen" }, 2, "go with --once and --fullwidth" },
        { { decode, "--sip-account", account.string() },
          2,
          "others can read or change this password file" },
    };
    for (const UsageCase &testCase : cases) {
        const ProcessResult result = runProcess(testCase.command);
        std::string shown;
        for (const std::string &argument : testCase.command) {
            shown += argument + " ";
        }
        EXPECT_EQ(result.exitCode, testCase.exitCode) << shown;
        EXPECT_NE(result.standardError.find(testCase.message), std::string::npos)
            << shown << ": " << result.standardError;
    }
}

TEST(SipToolsTest, HelpNamesEveryOption)
{
    const ProcessResult result = runProcess({ PIPIRUN_CALL_PATH, "--help" });
    EXPECT_EQ(result.exitCode, 0);
    for (const char *option : { "--account", "--events", "--inband", "--codec", "--timeout" }) {
        EXPECT_NE(result.standardOutput.find(option), std::string::npos) << option;
    }
}

} // namespace
} // namespace pipirun

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!testing::GTEST_FLAG(list_tests)) {
        pipirun::gSkipReason = pipirun::testsupport::enterPrivateNetwork();
    }
    return RUN_ALL_TESTS();
}
