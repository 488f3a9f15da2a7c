// Account files of the command-line tools and the password kept apart from them.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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

// The password asked on a terminal of the test's own: its echo is off while asked and on again
// however the prompt ends, the program's end by a signal kept as that signal's.
class PasswordPromptTest : public AccountFileTest
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(::openpty(&terminal_, &user_, nullptr, nullptr, nullptr), 0);
        account_ = write("asked.conf", "registrar = 127.0.0.1\nuser = 2000\n");
    }
    void TearDown() override
    {
        if (program_ > 0) {
            ::kill(program_, SIGKILL);
            ::waitpid(program_, nullptr, 0);
        }
        ::close(terminal_);
        ::close(user_);
    }

    // Loads the account in a process whose controlling terminal is ours; it ends with 0 when
    // given "s3cret".
    void start()
    {
        program_ = ::fork();
        ASSERT_GE(program_, 0);
        if (program_ == 0) {
            const rlimit noCore {};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::setsid();
            ::ioctl(user_, TIOCSCTTY, 0);
            try {
                ::_exit(loadAccount(account_).password == "s3cret" ? 0 : 1);
            } catch (const SipError &) {
                ::_exit(2);
            }
        }
    }

    // Whether the prompt came, within a generous guard.
    bool waitForPrompt()
    {
        const std::string prompt = "Password for sip:2000@127.0.0.1: ";
        std::string shown;
        for (int waits = 0; waits < 100 && shown.find(prompt) == std::string::npos; ++waits) {
            pollfd ready { terminal_, POLLIN, 0 };
            if (::poll(&ready, 1, 100) == 1) {
                char text[256];
                const ssize_t count = ::read(terminal_, text, sizeof text);
                if (count > 0) {
                    shown.append(text, std::size_t(count));
                }
            }
        }
        return shown.find(prompt) != std::string::npos;
    }

    // Whether the program sleeps, reading what is typed, within a generous guard. A signal
    // sent between the prompt and the read would wait for a key (as libbsd's readpassphrase
    // has it, a window no hand can hit).
    bool waitUntilReading()
    {
        const std::string stat = "/proc/" + std::to_string(program_) + "/stat";
        for (int waits = 0; waits < 1000; ++waits) {
            std::string line;
            std::getline(std::ifstream(stat), line);
            const std::size_t name = line.rfind(") ");
            if (name != std::string::npos && line.compare(name + 2, 1, "S") == 0) {
                return true;
            }
            ::usleep(10000);
        }
        return false;
    }

    bool echoes() const
    {
        termios settings {};
        return ::tcgetattr(user_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

    // As a terminal starts, whatever the case before left.
    void echoOn()
    {
        termios settings {};
        ASSERT_EQ(::tcgetattr(user_, &settings), 0);
        settings.c_lflag |= ECHO;
        ASSERT_EQ(::tcsetattr(user_, TCSANOW, &settings), 0);
    }

    void type(const std::string &keys)
    {
        ASSERT_EQ(::write(terminal_, keys.data(), keys.size()), ssize_t(keys.size()));
    }

    // The program's wait status, once it has ended.
    int end()
    {
        int status = 0;
        ::waitpid(std::exchange(program_, -1), &status, 0);
        return status;
    }

    int terminal_ = -1;
    int user_ = -1;
    fs::path account_;
    pid_t program_ = -1;
};

TEST_F(PasswordPromptTest, EchoComesBackWhateverEndsThePrompt)
{
    struct Case
    {
        const char *name;
        std::string keys; // typed, else
        int signal; // sent
        int endingSignal;
    };
    const std::vector<Case> cases = {
        { "Ctrl+C", "\x03", 0, SIGINT },
        { "Ctrl+\\", "\x1c", 0, SIGQUIT },
        { "SIGTERM", "", SIGTERM, SIGTERM },
        { "SIGHUP", "", SIGHUP, SIGHUP },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        echoOn();
        start();
        ASSERT_TRUE(waitForPrompt());
        EXPECT_FALSE(echoes());
        ASSERT_TRUE(waitUntilReading());
        if (testCase.signal) {
            ::kill(program_, testCase.signal);
        } else {
            type(testCase.keys);
        }
        const int status = end();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == testCase.endingSignal) << status;
        EXPECT_TRUE(echoes());
    }
}

TEST_F(PasswordPromptTest, TypedPasswordIsTakenOrRefused)
{
    struct Case
    {
        const char *name;
        std::string keys;
        int exitStatus;
    };
    const std::vector<Case> cases = {
        { "taken", "s3cret\n", 0 },
        // Refused, not cut short to a password that would fail at the registrar.
        { "too long", std::string(1025, 'x') + "\n", 2 },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        echoOn();
        start();
        ASSERT_TRUE(waitForPrompt());
        EXPECT_FALSE(echoes());
        type(testCase.keys);
        const int status = end();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == testCase.exitStatus) << status;
        EXPECT_TRUE(echoes());
    }
}

// Outside a shell's job control the stop is not taken; the prompt starts again, echo off.
TEST_F(PasswordPromptTest, CtrlZAsksAgain)
{
    start();
    ASSERT_TRUE(waitForPrompt());
    ASSERT_TRUE(waitUntilReading());
    type("wrong\x1a");
    ASSERT_TRUE(waitForPrompt());
    EXPECT_FALSE(echoes());
    type("s3cret\n");
    const int status = end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(echoes());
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
