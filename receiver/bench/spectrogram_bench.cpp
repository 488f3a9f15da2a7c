// The picture of an hour of recording: the spectrum alone, at the rates recordings come in,
// with the memory its levels take.

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <pipirun/spectrogram.h>

namespace {

constexpr int kHourSeconds = 3600;
constexpr int kBlockSeconds = 60;

// A minute of a tone pair in faint noise, fed again and again, so that an hour at 96 kHz needs
// no gigabyte of samples.
std::vector<float> minuteOfSound(double rateHz)
{
    std::mt19937 generator(7);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::vector<float> samples(static_cast<std::size_t>(rateHz * kBlockSeconds));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = i / rateHz;
        samples[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 770 * t)
                                        + 0.3 * std::sin(2 * std::numbers::pi * 1336 * t))
            + noise(generator);
    }
    return samples;
}

void BM_SpectrogramOfAnHour(benchmark::State &state)
{
    const auto rateHz = static_cast<double>(state.range(0));
    const std::vector<float> minute = minuteOfSound(rateHz);
    std::size_t bytes = 0;
    for (auto _ : state) {
        pipirun::SpectrumAnalyser analyser(rateHz, 1);
        for (int second = 0; second < kHourSeconds; second += kBlockSeconds) {
            analyser.process(minute);
        }
        const pipirun::Spectrogram picture = analyser.finish();
        bytes = picture.levels.size();
        benchmark::DoNotOptimize(picture.levels.data());
    }
    state.counters["times_real_time"] = benchmark::Counter(
        kHourSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["picture_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_SpectrogramOfAnHour)
    ->Arg(8000)
    ->Arg(22050)
    ->Arg(48000)
    ->Arg(96000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
