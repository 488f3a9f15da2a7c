#include "soundtesting.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace pipirun::testing {

namespace {

using namespace std::chrono_literals;

// Loud enough for a tone, far above the clips' quiet tail (at most 212).
constexpr int kToneThreshold = 1000;
constexpr std::size_t kQuietGapFrames = kRecordingRateHz * 5 / 1000;
// The recorder delivers in 20 ms pieces; what was played last needs a moment.
constexpr auto kRecordingTailTime = 300ms;
constexpr auto kRecorderStartTimeout = 5s;
constexpr std::size_t kRecorderStartedBytes = kRecordingRateHz / 10 * sizeof(int16_t);

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

pid_t spawn(const std::vector<std::string> &arguments, const std::filesystem::path &output,
            const std::filesystem::path &errors)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> argv;
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    return pid;
}

int waitForExit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pipirun-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ProcessResult runProcess(const std::vector<std::string> &arguments)
{
    TemporaryFolder folder;
    const auto output = folder.path() / "stdout";
    const auto errors = folder.path() / "stderr";
    ProcessResult result;
    result.exitCode = waitForExit(spawn(arguments, output, errors));
    result.standardOutput = readFile(output);
    result.standardError = readFile(errors);
    return result;
}

MonitorRecorder::MonitorRecorder()
{
    const auto recording = folder_.path() / "recording.raw";
    pid_ = spawn({ "parec", "-d", "@DEFAULT_MONITOR@", "--format=s16le", "--channels=1",
                   "--rate=" + std::to_string(kRecordingRateHz), "--latency-msec=20" },
                 recording, folder_.path() / "parec.log");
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

PrivateSoundServer::PrivateSoundServer()
{
    setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + (folder_.path() / "pulse/native").string()).c_str(), 1);
    started_ = runScript("start") == 0;
}

PrivateSoundServer::~PrivateSoundServer()
{
    if (stopped_) {
        // A stopped server must run again to hear that it is asked to end.
        signal(SIGCONT);
    }
    runScript("stop");
}

void PrivateSoundServer::signal(int signal)
{
    const std::string pid = readFile(folder_.path() / "pulse/pid");
    if (!pid.empty()) {
        kill(static_cast<pid_t>(std::stol(pid)), signal);
        stopped_ = signal == SIGSTOP;
    }
}

int PrivateSoundServer::runScript(const char *command)
{
    return runProcess({ "sh", PIPIRUN_SOUND_SERVER_SCRIPT, command }).exitCode;
}

} // namespace pipirun::testing
