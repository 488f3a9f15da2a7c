// How long Chimora takes for a whole number against its nominal length, and
// against the naive way of a new stream per clip; and how closely each tone
// keeps to its schedule in the recording.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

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
    const auto bursts = pipirun::testing::findToneBursts(recording);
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
        pipirun::testing::MonitorRecorder recorder;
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
        pipirun::testing::MonitorRecorder recorder;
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

BENCHMARK(BM_Chimora)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewStreamPerClip)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
