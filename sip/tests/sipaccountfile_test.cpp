// Account files of the command-line tools and the password kept apart from them.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <pipirun/sipaccountfile.h>

#include "testsupport.h"

namespace pipirun::sip {
namespace {

using pipirun::testsupport::TemporaryFolder;
namespace fs = std::filesystem;

class AccountFileTest : public testing::Test
{
protected:
    fs::path write(const std::string &name, const std::string &text,
                   fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write)
    {
        const fs::path path = folder_.path() / name;
        std::ofstream(path) << text;
        fs::permissions(path, permissions);
        return path;
    }

    TemporaryFolder folder_;
};

TEST_F(AccountFileTest, ReadsAnAccountWithItsPasswordFile)
{
    write("alice.password", "s3cret = with spaces\nsecond line is not the password\n");
    const fs::path path = write("alice.conf",
                                "# the office line\n"
                                "registrar = 192.0.2.1:5060\n"
                                "user = alice\n"
                                "domain = example.test\n"
                                "transport = tcp\n"
                                "expires = 300\n"
                                "password-file = alice.password\n");
    const Account account = loadAccount(path);
    EXPECT_EQ(account.registrar, "192.0.2.1:5060");
    EXPECT_EQ(account.user, "alice");
    EXPECT_EQ(account.domain, "example.test");
    EXPECT_EQ(account.transport, Transport::Tcp);
    EXPECT_EQ(account.expires, std::chrono::seconds(300));
    EXPECT_EQ(account.password, "s3cret = with spaces");
    EXPECT_EQ(account.addressOfRecord(), "sip:alice@example.test");
}

// The certificates trusted for a TLS registrar, beside the account file when relative.
TEST_F(AccountFileTest, ReadsTheCertificatesOfATlsRegistrar)
{
    write("p", "s3cret\n");
    const fs::path path = write("tls.conf",
                                "registrar = 192.0.2.1:5061\nuser = alice\n"
                                "transport = tls\nca-file = office-ca.pem\n"
                                "password-file = p\n");
    const Account account = loadAccount(path);
    EXPECT_EQ(account.transport, Transport::Tls);
    EXPECT_EQ(account.caFile, (folder_.path() / "office-ca.pem").string());
    EXPECT_TRUE(loadAccount(write("system.conf",
                                  "registrar = 192.0.2.1:5061\nuser = alice\n"
                                  "transport = tls\npassword-file = p\n"))
                    .caFile.empty());
}

TEST_F(AccountFileTest, DomainDefaultsToTheRegistrarsHost)
{
    Account account;
    account.registrar = "192.0.2.1:5070";
    account.user = "2000";
    EXPECT_EQ(account.addressOfRecord(), "sip:2000@192.0.2.1");
}

TEST_F(AccountFileTest, RefusesWhatIsWrong)
{
    struct Case
    {
        const char *name;
        std::string account;
        fs::perms passwordPermissions;
        std::string reason;
    };
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    const std::string good = "registrar = 127.0.0.1\nuser = alice\n";
    const std::vector<Case> cases = {
        { "password readable by the group", good + "password-file = p\n",
          ownerOnly | fs::perms::group_read, "others can read or change this password file" },
        { "password readable by anyone", good + "password-file = p\n",
          ownerOnly | fs::perms::others_read, "others can read or change this password file" },
        { "password in the account", good + "password = s3cret\n", ownerOnly,
          ":3: a password is not kept in the account file" },
        { "unknown key", good + "pasword-file = p\n", ownerOnly,
          ":3: unknown key \"pasword-file\"" },
        { "not key = value", "registrar 127.0.0.1\n", ownerOnly, ":1: not a \"key = value\" line" },
        { "transport", good + "transport = sctp\n", ownerOnly,
          ":3: transport is udp, tcp or tls, not \"sctp\"" },
        { "expires", good + "expires = -5\n", ownerOnly, "expires is a positive number" },
        { "no user", "registrar = 127.0.0.1\npassword-file = p\n", ownerOnly,
          "an account needs registrar and user" },
        { "missing password file", good + "password-file = gone\n", ownerOnly,
          "gone: No such file or directory" },
        // Nobody writes to it: reading would wait for ever.
        { "password file a FIFO", good + "password-file = fifo\n", ownerOnly,
          "fifo: not a regular file" },
        { "password file a folder", good + "password-file = .\n", ownerOnly, "not a regular file" },
    };
    ASSERT_EQ(::mkfifo((folder_.path() / "fifo").c_str(), 0600), 0);
    for (const Case &testCase : cases) {
        write("p", "s3cret\n", testCase.passwordPermissions);
        const fs::path path = write("account.conf", testCase.account);
        try {
            loadAccount(path);
            ADD_FAILURE() << testCase.name << ": taken";
        } catch (const SipError &error) {
            EXPECT_NE(std::string(error.what()).find(testCase.reason), std::string::npos)
                << testCase.name << ": " << error.what();
        }
    }
    EXPECT_THROW(loadAccount((folder_.path() / "none.conf").string()), SipError);
    EXPECT_THROW(loadAccount((folder_.path() / "fifo").string()), SipError);
}

TEST_F(AccountFileTest, NamesAreLookedUpInTheConfigurationFolder)
{
    ::setenv("XDG_CONFIG_HOME", "/config", 1);
    EXPECT_EQ(accountFilePath("office"), fs::path("/config/pipirun/accounts/office.conf"));
    EXPECT_EQ(accountFilePath("./office.conf"), fs::path("./office.conf"));
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace pipirun::sip
