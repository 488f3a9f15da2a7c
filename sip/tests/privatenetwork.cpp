#include "privatenetwork.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace pipirun::testsupport {

namespace {

bool onlyLoopback()
{
    struct if_nameindex *interfaces = if_nameindex();
    if (!interfaces) {
        return false;
    }
    bool loopbackOnly = true;
    for (const struct if_nameindex *entry = interfaces; entry->if_index != 0; ++entry) {
        loopbackOnly = loopbackOnly && std::strcmp(entry->if_name, "lo") == 0;
    }
    if_freenameindex(interfaces);
    return loopbackOnly;
}

bool writeFile(const char *path, const std::string &text)
{
    std::ofstream file(path);
    file << text;
    file.close();
    return bool(file);
}

// As `unshare -rn`: in a user namespace of its own, as its root, a user may make a network
// namespace; the peers started in it keep that root's rights there (SIPp's raw socket for
// replayed RTP). Only a process of one thread can enter one.
std::string enterUserNamespace()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        return std::string("cannot make a user and network namespace of its own (unshare: ")
            + std::strerror(errno) + "). These tests never use the machine's network";
    }
    // The groups must be given up before a group id can be mapped without privilege.
    if (!writeFile("/proc/self/setgroups", "deny")
        || !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
        || !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return "cannot map the user's ids into its namespace";
    }
    return {};
}

} // namespace

std::string enterPrivateNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        if (errno != EPERM) {
            return std::string("cannot make a network namespace of its own (unshare: ")
                + std::strerror(errno) + "). These tests never use the machine's network";
        }
        if (std::string reason = enterUserNamespace(); !reason.empty()) {
            return reason;
        }
    }
    if (!onlyLoopback()) {
        std::fprintf(stderr, "the new network namespace holds more than loopback\n");
        std::abort();
    }
    // As `ip link set lo up` does.
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (control < 0 || ::ioctl(control, SIOCGIFFLAGS, &request) != 0) {
        return std::string("cannot read the loopback interface: ") + std::strerror(errno);
    }
    request.ifr_flags |= IFF_UP;
    if (::ioctl(control, SIOCSIFFLAGS, &request) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(control);
        return "cannot bring the loopback interface up: " + reason;
    }
    ::close(control);
    return {};
}

PeerProcess::PeerProcess(const std::vector<std::string> &arguments,
                         const std::filesystem::path &log)
    : log_(log)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // The test's blocked signals are not the peer's.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
}

PeerProcess::~PeerProcess()
{
    stop();
}

int PeerProcess::wait(std::chrono::milliseconds guard)
{
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            endingSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            pid_ = -1;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            exitCode_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitCode_;
}

void PeerProcess::sendSignal(int number)
{
    if (pid_ > 0) {
        ::kill(pid_, number);
    }
}

void PeerProcess::stop()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        wait(std::chrono::seconds(5));
    }
}

std::string PeerProcess::output() const
{
    std::ifstream file(log_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool waitForUdpListener(int port, std::chrono::milliseconds guard)
{
    const auto deadline = std::chrono::steady_clock::now() + guard;
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X ", port);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const char *table : { "/proc/net/udp", "/proc/net/udp6" }) {
            std::ifstream file(table);
            std::string line;
            while (std::getline(file, line)) {
                // local_address is the second field: 0100007F:13C4
                const std::size_t colon = line.find(':', line.find(':') + 1);
                if (colon != std::string::npos && line.compare(colon, 6, hex) == 0) {
                    return true;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace pipirun::testsupport
