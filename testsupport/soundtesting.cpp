#include "soundtesting.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "process.h"

namespace pipirun::testsupport {

namespace {

using namespace std::chrono_literals;

// Loud enough for a tone, far above the clips' quiet tail (at most 212).
constexpr int kToneThreshold = 1000;
constexpr std::size_t kQuietGapFrames = kRecordingRateHz * 5 / 1000;
// The recorder delivers in 20 ms pieces; what was played last needs a moment.
constexpr auto kRecordingTailTime = 300ms;
constexpr auto kRecorderStartTimeout = 5s;
constexpr std::size_t kRecorderStartedBytes = kRecordingRateHz / 10 * sizeof(int16_t);

} // namespace

MonitorRecorder::MonitorRecorder()
{
    const auto recording = folder_.path() / "recording.raw";
    pid_ = spawnProcess({ "parec", "-d", "@DEFAULT_MONITOR@", "--format=s16le", "--channels=1",
                          "--rate=" + std::to_string(kRecordingRateHz), "--latency-msec=20" },
                        "/dev/null", recording, folder_.path() / "parec.log");
    const auto deadline = std::chrono::steady_clock::now() + kRecorderStartTimeout;
    std::error_code ignored;
    while (std::filesystem::file_size(recording, ignored) < kRecorderStartedBytes) {
        if (std::chrono::steady_clock::now() > deadline || waitpid(pid_, nullptr, WNOHANG) != 0) {
            pid_ = -1;
            throw std::runtime_error("parec does not record: "
                                     + readFile(folder_.path() / "parec.log"));
        }
        std::this_thread::sleep_for(10ms);
    }
}

MonitorRecorder::~MonitorRecorder()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitForExit(pid_);
    }
}

std::vector<int16_t> MonitorRecorder::stop()
{
    std::this_thread::sleep_for(kRecordingTailTime);
    kill(pid_, SIGTERM);
    waitForExit(pid_);
    pid_ = -1;
    const std::string bytes = readFile(folder_.path() / "recording.raw");
    std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
    return samples;
}

std::string decodeDtmf(std::span<const int16_t> samples)
{
    TemporaryFolder folder;
    const auto raw = folder.path() / "samples.raw";
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char *>(samples.data()),
                  static_cast<std::streamsize>(samples.size_bytes()));
    }
    const ProcessResult result
        = runProcess({ "multimon-ng", "-q", "-a", "DTMF", "-t", "raw", raw.string() });
    if (result.exitCode != 0) {
        throw std::runtime_error("multimon-ng failed: " + result.standardError);
    }
    std::string digits;
    std::istringstream lines(result.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("DTMF: ") && line.size() > 6) {
            digits += line[6];
        }
    }
    return digits;
}

std::vector<ToneBurst> findToneBursts(std::span<const int16_t> samples)
{
    std::vector<ToneBurst> bursts;
    std::size_t quietFrames = kQuietGapFrames;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < kToneThreshold) {
            ++quietFrames;
            continue;
        }
        if (quietFrames >= kQuietGapFrames) {
            bursts.push_back({ i, i });
        }
        bursts.back().end = i + 1;
        quietFrames = 0;
    }
    return bursts;
}

std::string soundStack()
{
    const char *stack = std::getenv("PIPIRUN_SOUND_STACK");
    return stack != nullptr && *stack != '\0' ? stack : "pulseaudio";
}

std::string alsaPluginOf(const std::string &stack)
{
    return stack == "pipewire-alsa" ? "pipewire" : "pulse";
}

std::set<std::string> loadedAlsaPlugins()
{
    static const std::regex plugin(R"(/libasound_module_pcm_(\w+)\.so$)");
    std::set<std::string> plugins;
    std::ifstream maps("/proc/self/maps");
    std::smatch match;
    for (std::string line; std::getline(maps, line);) {
        if (std::regex_search(line, match, plugin)) {
            plugins.insert(match[1]);
        }
    }
    return plugins;
}

namespace {

const char *programOf(SoundProcess process, const std::string &stack)
{
    const bool pipewire = stack.starts_with("pipewire");
    switch (process) {
    case SoundProcess::Daemon:
        return pipewire ? "pipewire" : "pulseaudio";
    case SoundProcess::PulseServer:
        return pipewire ? "pipewire-pulse" : "pulseaudio";
    case SoundProcess::SessionManager:
        return pipewire ? "wireplumber" : nullptr;
    }
    return nullptr;
}

} // namespace

PrivateSoundServer::PrivateSoundServer(Start start)
    : start_(start)
{
    setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + (folder_.path() / "pulse/native").string()).c_str(), 1);
    started_ = runScript("start") == 0;
}

PrivateSoundServer::~PrivateSoundServer()
{
    runScript("stop");
}

bool PrivateSoundServer::signal(int signal, SoundProcess process)
{
    const char *program = programOf(process, soundStack());
    if (program == nullptr) {
        return false;
    }
    const std::string pid = readFile(folder_.path() / (std::string(program) + ".pid"));
    return !pid.empty() && kill(static_cast<pid_t>(std::stol(pid)), signal) == 0;
}

bool PrivateSoundServer::restart()
{
    runScript("stop");
    started_ = runScript("start") == 0;
    return started_;
}

int PrivateSoundServer::runScript(const char *command)
{
    const char *cold = start_ == Start::Cold ? "PIPIRUN_SOUND_COLD=1" : "PIPIRUN_SOUND_COLD=0";
    return runProcess({ "env", cold, "sh", PIPIRUN_SOUND_SERVER_SCRIPT, command }).exitCode;
}

} // namespace pipirun::testsupport
