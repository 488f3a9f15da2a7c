// Decoding speed: an hour of keyed messages from a file, and the receiver alone.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <pipirun/receiver.h>

#include "testsupport.h"

namespace {

constexpr double kHourSeconds = 3600;
// A number and ｶﾞｯｺｳ, then a second's pause: 26 tones.
constexpr std::string_view kDial = "0312345678*2*2 21 04 43 25 13 ##@";
constexpr std::size_t kDialTones = 26;
constexpr double kGoalTimesRealTime = 1000;
constexpr double kGoalTimesRealTimeAt8000 = 5000; // on one core

std::vector<float> readSamples(const std::filesystem::path &path, int &rateHz)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        throw std::runtime_error(sf_strerror(nullptr));
    }
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    rateHz = info.samplerate;
    return samples;
}

// A message as chimora renders it, repeated to an hour, written in `format` at `rateHz`.
class HourOfTones
{
public:
    HourOfTones(int format, int rateHz, const char *name)
        : path_(folder_.path() / name)
    {
        const auto clip = folder_.path() / "message.wav";
        const auto rendered = pipirun::testsupport::runProcess(
            { CHIMORA_PATH, "--wav", clip.string(), "0312345678*2*2 21 04 43 25 13 ##@" });
        if (rendered.exitCode != 0) {
            throw std::runtime_error("chimora: " + rendered.standardError);
        }
        int clipRateHz = 0;
        std::vector<float> message = readSamples(clip, clipRateHz);
        const auto toRate = folder_.path() / "rate.wav";
        if (clipRateHz != rateHz) {
            const auto converted = pipirun::testsupport::runProcess(
                { "sox", clip.string(), "-r", std::to_string(rateHz), toRate.string() });
            if (converted.exitCode != 0) {
                throw std::runtime_error("sox: " + converted.standardError);
            }
            message = readSamples(toRate, clipRateHz);
        }
        messages_
            = static_cast<long>(kHourSeconds * rateHz / static_cast<double>(message.size())) + 1;
        SF_INFO info {};
        info.samplerate = rateHz;
        info.channels = 1;
        info.format = format;
        SNDFILE *file = sf_open(path_.c_str(), SFM_WRITE, &info);
        if (!file) {
            throw std::runtime_error(sf_strerror(nullptr));
        }
        for (long i = 0; i < messages_; ++i) {
            sf_writef_float(file, message.data(), static_cast<sf_count_t>(message.size()));
        }
        sf_close(file);
        seconds_ = static_cast<double>(messages_) * static_cast<double>(message.size()) / rateHz;
    }

    const std::filesystem::path &path() const { return path_; }
    double seconds() const { return seconds_; }
    long messages() const { return messages_; }

private:
    pipirun::testsupport::TemporaryFolder folder_;
    std::filesystem::path path_;
    long messages_ = 0;
    double seconds_ = 0;
};

void decodeHour(benchmark::State &state, int format, int rateHz, const char *name,
                double goal = kGoalTimesRealTime)
{
    const HourOfTones hour(format, rateHz, name);
    std::size_t digits = 0;
    for (auto _ : state) {
        digits = pipirun::decodeAudioFile(hour.path().string()).size();
    }
    const std::size_t keyed = static_cast<std::size_t>(hour.messages()) * kDialTones;
    if (digits != keyed) {
        state.SkipWithError(
            ("heard " + std::to_string(digits) + " digits of " + std::to_string(keyed)).c_str());
    }
    state.counters["audio_seconds"] = hour.seconds();
    state.counters["x_real_time_goal"] = goal;
    state.counters["x_real_time"] = benchmark::Counter(
        hour.seconds() * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// multimon-ng's speed on the hour at 22,050 Hz, once measured: ours must beat it there.
double gMultimonNgTimesRealTime = 0;

// multimon-ng on the same hour as raw 16-bit samples at 22,050 Hz, its own input rate.
void BM_MultimonNgHourRaw22050(benchmark::State &state)
{
    const HourOfTones hour(SF_FORMAT_RAW | SF_FORMAT_PCM_16, 22050, "hour.raw");
    std::size_t digits = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto result = pipirun::testsupport::runProcess(
            { "multimon-ng", "-q", "-a", "DTMF", "-t", "raw", hour.path().string() });
        digits = 0;
        for (std::size_t at = result.standardOutput.find("DTMF: "); at != std::string::npos;
             at = result.standardOutput.find("DTMF: ", at + 1)) {
            ++digits;
        }
    }
    state.counters["audio_seconds"] = hour.seconds();
    state.counters["digits"] = static_cast<double>(digits);
    state.counters["x_real_time"] = benchmark::Counter(
        hour.seconds() * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    gMultimonNgTimesRealTime
        = hour.seconds() * static_cast<double>(state.iterations()) / seconds.count();
}
BENCHMARK(BM_MultimonNgHourRaw22050)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// At multimon-ng's own rate the goal is its speed, when that was measured and is higher.
void BM_DecodeHourWav22050(benchmark::State &state)
{
    decodeHour(state, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, "hour.wav",
               std::max(kGoalTimesRealTime, gMultimonNgTimesRealTime));
}
BENCHMARK(BM_DecodeHourWav22050)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_DecodeHourWav48000(benchmark::State &state)
{
    decodeHour(state, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, "hour48.wav");
}
BENCHMARK(BM_DecodeHourWav48000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_DecodeHourUlaw8000(benchmark::State &state)
{
    decodeHour(state, SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, "hour8k.wav", kGoalTimesRealTimeAt8000);
}
BENCHMARK(BM_DecodeHourUlaw8000)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
