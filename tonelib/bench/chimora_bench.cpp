// How long Chimora takes for a whole number against its nominal length, and
// against the naive way of a new stream per clip; how closely each tone keeps
// to its schedule in the recording; and what a process's first call costs
// beside its second, with ALSA's own share of it.

#include <benchmark/benchmark.h>

#include <alsa/asoundlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "alsasink.h"
#include "chimo32.h"
#include "dialactions.h"
#include "dialplayer.h"
#include "soundtesting.h"
#include "toneclips.h"

namespace {

constexpr const char *kNumber = "0312345678##";
constexpr std::size_t kTones = 12;

double milliseconds(std::size_t frames)
{
    return frames * 1000.0 / chimo32::kSampleRateHz;
}

double secondsOf(auto duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Twelve clips, eleven pauses, and the lead-in.
double nominalMs()
{
    return kTones * milliseconds(chimo32::kClipFrames)
        + (kTones - 1) * std::chrono::milliseconds(chimo32::kInterTonePause).count()
        + std::chrono::milliseconds(chimo32::kLeadIn).count();
}

// Tones of the number found sample for sample in the recording: a new stream
// can lose its first milliseconds.
double wholeTones(std::span<const int16_t> recording)
{
    double whole = 0;
    for (const char *c = kNumber; *c != '\0'; ++c) {
        const auto clip = chimo32::toneClip(chimo32::dialAction(*c).clip).samples();
        whole += std::ranges::search(recording, clip.first(chimo32::kToneFrames)).empty() ? 0 : 1;
    }
    return whole;
}

// Largest distance of a tone's onset from where the schedule puts it, counted
// from the first tone.
double worstOnsetDeviationMs(std::span<const int16_t> recording)
{
    const auto bursts = pipirun::testsupport::findToneBursts(recording);
    if (bursts.size() != kTones) {
        return NAN;
    }
    const std::size_t period = chimo32::kClipFrames + chimo32::framesFor(chimo32::kInterTonePause);
    double worst = 0;
    for (std::size_t k = 0; k < kTones; ++k) {
        const auto actual = static_cast<double>(bursts[k].begin - bursts[0].begin);
        const auto scheduled = static_cast<double>(k * period);
        worst = std::max(worst, std::abs(actual - scheduled) * 1000 / chimo32::kSampleRateHz);
    }
    return worst;
}

void BM_Chimora(benchmark::State &state)
{
    double totalSeconds = 0;
    double worstDeviation = 0;
    double fewestWholeTones = kTones;
    for (auto _ : state) {
        pipirun::testsupport::MonitorRecorder recorder;
        const auto start = std::chrono::steady_clock::now();
        if (Chimora(kNumber) != 1) {
            state.SkipWithError("Chimora failed");
            break;
        }
        const double seconds = secondsOf(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        const auto recording = recorder.stop();
        worstDeviation = std::max(worstDeviation, worstOnsetDeviationMs(recording));
        fewestWholeTones = std::min(fewestWholeTones, wholeTones(recording));
    }
    state.counters["nominal_ms"] = nominalMs();
    state.counters["over_nominal_ms"] = totalSeconds * 1000 / state.iterations() - nominalMs();
    state.counters["onset_worst_ms"] = worstDeviation;
    state.counters["whole_tones"] = fewestWholeTones;
}

// What a player that opens a stream per clip spends on the same twelve clips.
void BM_NewStreamPerClip(benchmark::State &state)
{
    double totalSeconds = 0;
    double fewestWholeTones = kTones;
    for (auto _ : state) {
        pipirun::testsupport::MonitorRecorder recorder;
        const auto start = std::chrono::steady_clock::now();
        for (const char *c = kNumber; *c != '\0'; ++c) {
            chimo32::AlsaSink sink;
            const auto &clip = chimo32::toneClip(chimo32::dialAction(*c).clip);
            if (!sink.open() || !sink.write(clip.samples()) || !sink.drain()) {
                state.SkipWithError("playing a clip failed");
                break;
            }
        }
        const double seconds = secondsOf(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        fewestWholeTones = std::min(fewestWholeTones, wholeTones(recorder.stop()));
    }
    const double nominal = kTones * milliseconds(chimo32::kClipFrames);
    state.counters["nominal_ms"] = nominal;
    state.counters["over_nominal_ms"] = totalSeconds * 1000 / state.iterations() - nominal;
    state.counters["whole_tones"] = fewestWholeTones;
}

constexpr const char *kFirstCallProbe = "--first-call-probe";
constexpr const char *kFirstOpenProbe = "--first-open-probe";

class DiscardingSink final : public chimo32::ToneSink
{
public:
    bool open() override { return true; }
    bool write(std::span<const int16_t>) override { return true; }
    bool drain() override { return true; }
};

class NoSleep final : public chimo32::Sleeper
{
public:
    void sleepFor(std::chrono::milliseconds) override { }
};

double microsecondsOf(auto call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

// Run in a process of its own, so that nothing is made yet: the player's own
// work (no device) and then Chimora, each called twice; prints the four times.
int runFirstCallProbe()
{
    DiscardingSink sink;
    NoSleep noSleep;
    const auto player = [&] { chimo32::playDialString("1", sink, noSleep); };
    const double playerFirst = microsecondsOf(player);
    const double playerSecond = microsecondsOf(player);
    bool played = true;
    const auto chimora = [&] { played = Chimora("1") == 1 && played; };
    const double chimoraFirst = microsecondsOf(chimora);
    const double chimoraSecond = microsecondsOf(chimora);
    std::printf("%f %f %f %f\n", playerFirst, playerSecond, chimoraFirst, chimoraSecond);
    return played ? 0 : 1;
}

// ALSA's own part, without the library: opening and closing the default
// device twice. A process's first open reads ALSA's configuration and loads
// the plug-in that reaches the sound server.
int runFirstOpenProbe()
{
    bool opened = true;
    const auto openAndClose = [&] {
        snd_pcm_t *pcm = nullptr;
        opened = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0
            && opened;
        if (pcm != nullptr) {
            snd_pcm_close(pcm);
        }
    };
    const double first = microsecondsOf(openAndClose);
    const double second = microsecondsOf(openAndClose);
    std::printf("%f %f\n", first, second);
    return opened ? 0 : 1;
}

// Runs this program again with `probe` and reads the times it prints;
// empty when it failed.
std::vector<double> probeFreshProcess(const char *probe)
{
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    char self[] = "/proc/self/exe";
    std::string option = probe;
    char *argv[] = { self, option.data(), nullptr };
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string output;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    int status = 0;
    if (!spawned || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0) {
        return {};
    }
    std::vector<double> times;
    std::istringstream stream(output);
    for (double time; stream >> time;) {
        times.push_back(time);
    }
    return times;
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values.empty() ? NAN : values[values.size() / 2];
}

// A process's first dial against its second, each process new: the player's
// own part with no device, the whole Chimora call, and ALSA's own opening of
// the device, which the library cannot do before it is called.
void BM_FirstCallAgainstSecond(benchmark::State &state)
{
    constexpr std::size_t kCallTimes = 4;
    constexpr std::size_t kOpenTimes = 2;
    std::array<std::vector<double>, kCallTimes + kOpenTimes> samples;
    for (auto _ : state) {
        std::vector<double> times = probeFreshProcess(kFirstCallProbe);
        const std::vector<double> opens = probeFreshProcess(kFirstOpenProbe);
        if (times.size() != kCallTimes || opens.size() != kOpenTimes) {
            state.SkipWithError("a probe process failed");
            break;
        }
        times.insert(times.end(), opens.begin(), opens.end());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i].push_back(times[i]);
        }
    }
    state.counters["player_first_us"] = median(samples[0]);
    state.counters["player_second_us"] = median(samples[1]);
    state.counters["chimora_first_ms"] = median(samples[2]) / 1000;
    state.counters["chimora_second_ms"] = median(samples[3]) / 1000;
    state.counters["chimora_first_over_second"] = median(samples[2]) / median(samples[3]);
    state.counters["alsa_open_first_ms"] = median(samples[4]) / 1000;
    state.counters["alsa_open_second_ms"] = median(samples[5]) / 1000;
}

BENCHMARK(BM_Chimora)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewStreamPerClip)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstCallAgainstSecond)->Iterations(9)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], kFirstCallProbe) == 0) {
        return runFirstCallProbe();
    }
    if (argc == 2 && std::strcmp(argv[1], kFirstOpenProbe) == 0) {
        return runFirstOpenProbe();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
