// The SIP tests' network: a namespace of their own holding only the loopback interface, so
// that nothing they send can leave the machine; and the peers they start in it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace pipirun::testsupport {

// Moves the process into a new network namespace and brings its loopback interface up.
// Returns an empty string when done, else why it could not be done (the tests then skip).
// Aborts when the namespace holds any interface but loopback.
std::string enterPrivateNetwork();

// A program running beside the test, its output in files, stopped when destroyed.
class PeerProcess
{
public:
    PeerProcess(const std::vector<std::string> &arguments, const std::filesystem::path &log);
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Waits for the program's end, killing it past `guard`; its exit code, -1 when killed.
    int wait(std::chrono::milliseconds guard);
    void stop();
    void sendSignal(int number);
    // The signal that ended it, once it has ended; 0 when it exited.
    int endingSignal() const { return endingSignal_; }
    std::string output() const; // standard output and error, as far as written

private:
    pid_t pid_ = -1;
    int exitCode_ = -1;
    int endingSignal_ = 0;
    std::filesystem::path log_;
};

// Waits until something listens on `port` (UDP) of 127.0.0.1, up to `guard`.
bool waitForUdpListener(int port, std::chrono::milliseconds guard);

} // namespace pipirun::testsupport
