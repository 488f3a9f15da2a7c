// Helpers for tests that play real sound through the private sound server.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "testsupport.h"

namespace pipirun::testsupport {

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

// The programs of a sound stack that a test may signal.
enum class SoundProcess {
    Daemon, // pulseaudio, or pipewire itself
    PulseServer, // what speaks PulseAudio's protocol: pulseaudio, or pipewire-pulse
    SessionManager, // wireplumber; PulseAudio has none
};

// The stack named by PIPIRUN_SOUND_STACK (see sound-server.sh), pulseaudio when unset.
std::string soundStack();

// The ALSA plugin through which programs reach the server of `stack`: "pulse" or "pipewire".
std::string alsaPluginOf(const std::string &stack);

// The ALSA PCM plugins this process has loaded, by name ("pulse", "pipewire", ...).
std::set<std::string> loadedAlsaPlugins();

// A sound server for one test alone, which the test may stop, kill or
// restart. Points this process at it by XDG_RUNTIME_DIR and PULSE_SERVER; the
// stack and ALSA's configuration come from the environment.
class PrivateSoundServer
{
public:
    enum class Start {
        Warm, // its first stream already paid for, and its sink's latency kept low
        Cold, // as a desktop's server starts: the first capture waits about 2 s
    };

    explicit PrivateSoundServer(Start start = Start::Warm);
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    bool isRunning() const { return started_; }
    // Sends `signal` (SIGKILL, SIGSTOP, SIGTERM...) to `process`; false when
    // the stack has no such process or it does not run.
    bool signal(int signal, SoundProcess process = SoundProcess::Daemon);
    // Ends the whole server and starts it afresh, as a desktop's service
    // manager restarts it.
    bool restart();

private:
    int runScript(const char *command);

    TemporaryFolder folder_;
    Start start_;
    bool started_ = false;
};

} // namespace pipirun::testsupport
