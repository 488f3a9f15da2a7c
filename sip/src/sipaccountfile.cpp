#include <pipirun/sipaccountfile.h>

#include <bsd/readpassphrase.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

namespace pipirun::sip {

namespace {

constexpr mode_t kOthersMayAccess = S_IRWXG | S_IRWXO;

std::string trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The longest password taken; a longer one is refused, not cut short.
constexpr std::size_t kMostPasswordBytes = 1024;

// Asked on the terminal with its echo off. libbsd puts the terminal back whatever ends the
// prompt: Ctrl+C, SIGTERM or SIGHUP take their course once the echo is back, and after a
// stop (Ctrl+Z) the password is asked again. No terminal: nothing.
std::optional<std::string> askPassword(const std::string &prompt, const std::filesystem::path &path)
{
    // One byte past the longest, to tell a password cut short; one for the NUL.
    std::array<char, kMostPasswordBytes + 2> typed {};
    if (!readpassphrase(prompt.c_str(), typed.data(), typed.size(), RPP_REQUIRE_TTY)) {
        if (errno == ENOTTY) {
            return std::nullopt;
        }
        throw SipError(path.string() + ": the password could not be read from the terminal: "
                       + std::strerror(errno));
    }
    std::string password(typed.data());
    explicit_bzero(typed.data(), typed.size());
    if (password.size() > kMostPasswordBytes) {
        throw SipError(path.string() + ": the password is longer than "
                       + std::to_string(kMostPasswordBytes) + " bytes");
    }
    return password;
}

} // namespace

std::string Account::addressOfRecord() const
{
    std::string host = domain;
    if (host.empty()) {
        host = registrar.substr(
            0, registrar.rfind(':') == std::string::npos ? registrar.size() : registrar.rfind(':'));
    }
    return "sip:" + user + "@" + host;
}

std::filesystem::path accountFilePath(const std::string &name)
{
    if (name.find('/') != std::string::npos) {
        return name;
    }
    std::filesystem::path config;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        config = xdg;
    } else if (const char *home = std::getenv("HOME"); home && *home) {
        config = std::filesystem::path(home) / ".config";
    } else {
        throw SipError("neither XDG_CONFIG_HOME nor HOME is set; give the account file's path");
    }
    return config / "pipirun" / "accounts" / (name + ".conf");
}

namespace {

// Settings, not data: a file larger than this is no account.
constexpr std::size_t kMostFileBytes = 64 * 1024;

// The whole of a regular file. A FIFO or a device in its place would hold the
// open or the read for ever, so it is refused before anything is read.
std::string readSettingFile(const std::filesystem::path &path, bool secret)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        throw SipError(path.string() + ": " + std::strerror(errno));
    }
    struct stat status
    {
    };
    const auto refuse = [&](const std::string &reason) {
        ::close(descriptor);
        throw SipError(path.string() + ": " + reason);
    };
    if (::fstat(descriptor, &status) != 0) {
        refuse(std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        refuse("not a regular file");
    }
    if (secret && (status.st_mode & kOthersMayAccess) != 0) {
        refuse("others can read or change this password file; make it the owner's alone "
               "(chmod 600)");
    }
    std::string contents;
    std::array<char, 4096> buffer;
    ssize_t count;
    while ((count = ::read(descriptor, buffer.data(), buffer.size())) > 0) {
        contents.append(buffer.data(), std::size_t(count));
        if (contents.size() > kMostFileBytes) {
            refuse("larger than " + std::to_string(kMostFileBytes / 1024) + " KiB");
        }
    }
    if (count < 0) {
        refuse(std::strerror(errno));
    }
    ::close(descriptor);
    return contents;
}

} // namespace

std::string readPasswordFile(const std::filesystem::path &path)
{
    const std::string contents = readSettingFile(path, true);
    const std::size_t end = contents.find_first_of("\r\n");
    return end == std::string::npos ? contents : contents.substr(0, end);
}

Account loadAccount(const std::string &name, PasswordPrompt prompt)
{
    const std::filesystem::path path = accountFilePath(name);
    std::istringstream file(readSettingFile(path, false));
    Account account;
    std::optional<std::filesystem::path> passwordFile;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        const std::string content = trimmed(line);
        if (content.empty() || content.front() == '#') {
            continue;
        }
        const std::size_t equals = content.find('=');
        const std::string where = path.string() + ":" + std::to_string(number) + ": ";
        if (equals == std::string::npos) {
            throw SipError(where + "not a \"key = value\" line");
        }
        const std::string key = trimmed(std::string_view(content).substr(0, equals));
        const std::string value = trimmed(std::string_view(content).substr(equals + 1));
        if (key == "registrar") {
            account.registrar = value;
        } else if (key == "user") {
            account.user = value;
        } else if (key == "domain") {
            account.domain = value;
        } else if (key == "transport") {
            if (value == "udp") {
                account.transport = Transport::Udp;
            } else if (value == "tcp") {
                account.transport = Transport::Tcp;
            } else if (value == "tls") {
                account.transport = Transport::Tls;
            } else {
                throw SipError(where + "transport is udp, tcp or tls, not \"" + value + "\"");
            }
        } else if (key == "expires") {
            int seconds = 0;
            const auto [end, error]
                = std::from_chars(value.data(), value.data() + value.size(), seconds);
            if (error != std::errc() || end != value.data() + value.size() || seconds <= 0) {
                throw SipError(where + "expires is a positive number of seconds");
            }
            account.expires = std::chrono::seconds(seconds);
        } else if (key == "ca-file") {
            account.caFile = (path.parent_path() / value).string();
        } else if (key == "password-file") {
            passwordFile = path.parent_path() / value;
        } else if (key == "password") {
            throw SipError(where
                           + "a password is not kept in the account file; put it in a file of "
                             "its own (password-file) or leave it out to be asked");
        } else {
            throw SipError(where + "unknown key \"" + key + "\"");
        }
    }
    if (account.registrar.empty() || account.user.empty()) {
        throw SipError(path.string() + ": an account needs registrar and user");
    }
    if (passwordFile) {
        account.password = readPasswordFile(*passwordFile);
    } else if (prompt == PasswordPrompt::None) {
        return account;
    } else if (const std::optional<std::string> asked
               = askPassword("Password for " + account.addressOfRecord() + ": ", path)) {
        account.password = *asked;
    } else {
        throw SipError(path.string()
                       + ": no password-file, and no terminal to ask for the password on");
    }
    return account;
}

} // namespace pipirun::sip
