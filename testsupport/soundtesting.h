// Helpers for tests that play real sound through the private sound server.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "testsupport.h"

namespace pipirun::testing {

inline constexpr int kRecordingRateHz = 22050;

// Records what the sound server in the environment plays, from the monitor of
// its default sink, as 22,050 Hz mono 16-bit samples.
class MonitorRecorder
{
public:
    // Returns once the recording runs.
    MonitorRecorder();
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder &) = delete;
    MonitorRecorder &operator=(const MonitorRecorder &) = delete;

    // Lets the last sound played reach the recording, then stops.
    std::vector<int16_t> stop();

private:
    TemporaryFolder folder_;
    pid_t pid_ = -1;
};

// The digits multimon-ng hears in 22,050 Hz mono samples.
std::string decodeDtmf(std::span<const int16_t> samples);

// A stretch of tone in a recording, from its first loud sample to just after
// its last: [begin, end).
struct ToneBurst
{
    std::size_t begin = 0;
    std::size_t end = 0;

    std::size_t length() const { return end - begin; }
};

// The tones of a recording, split where it stays quiet for at least 5 ms.
std::vector<ToneBurst> findToneBursts(std::span<const int16_t> samples);

// A sound server for one test alone, which the test may stop or kill. Points
// this process at it by XDG_RUNTIME_DIR and PULSE_SERVER.
class PrivateSoundServer
{
public:
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    bool isRunning() const { return started_; }
    // Sends `signal` to the server process (SIGKILL, SIGSTOP, SIGCONT).
    void signal(int signal);

private:
    int runScript(const char *command);

    TemporaryFolder folder_;
    bool started_ = false;
    bool stopped_ = false;
};

} // namespace pipirun::testing
