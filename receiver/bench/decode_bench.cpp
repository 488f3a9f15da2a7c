// Decoding speed: an hour of keyed messages from a file at 8, 22.05 and 48 kHz and from a pipe,
// each beside the bare detector (its own filter and detector fed the hour at 8 kHz from memory)
// and multimon-ng, measured in the same run.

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

#include "dtmfdetector.h"
#include "testsupport.h"
#include "tonefilter.h"

namespace {

constexpr double kHourSeconds = 3600;
// A number and ｶﾞｯｺｳ, then a second's pause: 26 tones.
constexpr std::string_view kDial = "0312345678*2*2 21 04 43 25 13 ##@";
constexpr std::size_t kDialTones = 26;
constexpr double kGoalTimesRealTimeAt8000 = 5000; // on one core
// Our time over the bare detector's, at most.
constexpr double kGoalOverBareAt8000 = 1.3;
constexpr double kGoalOverBareResampled = 2;
// Our time over multimon-ng's, below.
constexpr double kGoalOverMultimonNg = 1;
// Runs of each row beside its peers: the median ratio of so many stays put on a busy machine.
constexpr int kComparedRuns = 9;
// The bare detector's blocks, as large as the file reader's.
constexpr std::size_t kBareBlockSamples = 1 << 16;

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
            { CHIMORA_PATH, "--wav", clip.string(), std::string(kDial) });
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
    std::size_t tones() const { return static_cast<std::size_t>(messages_) * kDialTones; }

private:
    pipirun::testsupport::TemporaryFolder folder_;
    std::filesystem::path path_;
    long messages_ = 0;
    double seconds_ = 0;
};

std::size_t countOf(std::string_view text, std::string_view word)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos;
         at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

// The floor: the receiver's filter and detector on the hour at 8 kHz, already in memory in
// their own format, in large blocks; no file, no conversion, no rate change.
class BareDetector
{
public:
    BareDetector()
        : hour_(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, "hour8k-float.wav")
    {
        int rateHz = 0;
        samples_ = readSamples(hour_.path(), rateHz);
    }

    const HourOfTones &hour() const { return hour_; }

    std::size_t decode()
    {
        std::size_t digits = 0;
        pipirun::ToneFilter filter;
        pipirun::DtmfDetector detector({ [&digits](char, std::int64_t) { ++digits; }, nullptr },
                                       [&filter](double hz) { return filter.bandGainAt(hz); });
        for (std::size_t at = 0; at < samples_.size(); at += block_.size()) {
            const std::size_t count = std::min(block_.size(), samples_.size() - at);
            std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(at), count, block_.begin());
            const std::span<float> part = std::span(block_).first(count);
            filter.process(part);
            detector.process(part);
        }
        std::fill(block_.begin(), block_.end(), 0.0f); // the last tone's end
        filter.process(block_);
        detector.process(block_);
        return digits;
    }

private:
    HourOfTones hour_;
    std::vector<float> samples_;
    std::vector<float> block_ = std::vector<float>(kBareBlockSamples);
};

// multimon-ng on the same hour as raw 16-bit samples at 22,050 Hz, its own input rate (at
// other rates it would have sox convert first, whose time is left out).
class MultimonNg
{
public:
    const HourOfTones &hour() const { return hour_; }

    std::size_t decode() const
    {
        const auto result = pipirun::testsupport::runProcess(
            { "multimon-ng", "-q", "-a", "DTMF", "-t", "raw", hour_.path().string() });
        return countOf(result.standardOutput, "DTMF: ");
    }

private:
    HourOfTones hour_ { SF_FORMAT_RAW | SF_FORMAT_PCM_16, 22050, "hour.raw" };
};

BareDetector &bareDetector()
{
    static BareDetector bare;
    return bare;
}

MultimonNg &multimonNg()
{
    static MultimonNg multimon;
    return multimon;
}

// Seconds taken per second of audio.
template<typename Decode> double timed(const HourOfTones &hour, Decode decode, std::size_t &digits)
{
    const auto started = std::chrono::steady_clock::now();
    digits = decode();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
        / hour.seconds();
}

double median(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Times `decode` over the hour (it returns the digits heard), each iteration beside the bare
// detector and multimon-ng, so that a busy machine slows all three alike; sets the speed and
// the ratios to both peers, the median of each iteration's own. Which of ours and the bare
// detector goes first alternates, so that neither always meets a cache the other warmed.
template<typename Decode>
void timeHour(benchmark::State &state, const HourOfTones &hour, Decode decode, double goalOverBare)
{
    std::size_t digits = 0;
    std::size_t peerDigits = 0;
    double ours = 0;
    std::vector<double> overBare;
    std::vector<double> overMultimon;
    for (auto _ : state) {
        const auto bare = [&] {
            return timed(
                bareDetector().hour(), [] { return bareDetector().decode(); }, peerDigits);
        };
        const bool bareFirst = overBare.size() % 2 == 1;
        double bareSeconds = bareFirst ? bare() : 0;
        const double seconds = timed(hour, decode, digits);
        if (!bareFirst) {
            bareSeconds = bare();
        }
        const double multimonSeconds = timed(
            multimonNg().hour(), [] { return multimonNg().decode(); }, peerDigits);
        state.SetIterationTime(seconds * hour.seconds());
        ours += seconds;
        overBare.push_back(seconds / bareSeconds);
        overMultimon.push_back(seconds / multimonSeconds);
    }
    if (digits != hour.tones()) {
        state.SkipWithError(
            ("heard " + std::to_string(digits) + " digits of " + std::to_string(hour.tones()))
                .c_str());
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["audio_seconds"] = hour.seconds();
    state.counters["x_real_time"] = iterations / ours;
    state.counters["over_bare"] = median(overBare);
    state.counters["over_bare_highest"] = *std::ranges::max_element(overBare);
    state.counters["over_bare_goal"] = goalOverBare;
    state.counters["over_multimon_ng"] = median(overMultimon);
    state.counters["over_multimon_ng_goal"] = kGoalOverMultimonNg;
}

// The peers alone, for their own speed.
template<typename Peer> void timePeer(benchmark::State &state, Peer &peer)
{
    std::size_t digits = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double taken = timed(
            peer.hour(), [&] { return peer.decode(); }, digits);
        state.SetIterationTime(taken * peer.hour().seconds());
        seconds += taken;
    }
    state.counters["audio_seconds"] = peer.hour().seconds();
    state.counters["digits"] = static_cast<double>(digits);
    state.counters["x_real_time"] = static_cast<double>(state.iterations()) / seconds;
}

void BM_BareDetectorHour8000(benchmark::State &state)
{
    timePeer(state, bareDetector());
}
BENCHMARK(BM_BareDetectorHour8000)->Unit(benchmark::kSecond)->Iterations(3)->UseManualTime();

void BM_MultimonNgHourRaw22050(benchmark::State &state)
{
    timePeer(state, multimonNg());
}
BENCHMARK(BM_MultimonNgHourRaw22050)->Unit(benchmark::kSecond)->Iterations(3)->UseManualTime();

void decodeHour(benchmark::State &state, int format, int rateHz, const char *name,
                double goalOverBare)
{
    const HourOfTones hour(format, rateHz, name);
    timeHour(
        state, hour, [&] { return pipirun::decodeAudioFile(hour.path().string()).size(); },
        goalOverBare);
    if (rateHz == 8000) {
        state.counters["x_real_time_goal"] = kGoalTimesRealTimeAt8000;
    }
}

void BM_DecodeHourUlaw8000(benchmark::State &state)
{
    decodeHour(state, SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, "hour8k.wav", kGoalOverBareAt8000);
}
BENCHMARK(BM_DecodeHourUlaw8000)
    ->Unit(benchmark::kSecond)
    ->Iterations(kComparedRuns)
    ->UseManualTime();

void BM_DecodeHourWav22050(benchmark::State &state)
{
    decodeHour(state, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, "hour.wav", kGoalOverBareResampled);
}
BENCHMARK(BM_DecodeHourWav22050)
    ->Unit(benchmark::kSecond)
    ->Iterations(kComparedRuns)
    ->UseManualTime();

void BM_DecodeHourWav48000(benchmark::State &state)
{
    decodeHour(state, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, "hour48.wav",
               kGoalOverBareResampled);
}
BENCHMARK(BM_DecodeHourWav48000)
    ->Unit(benchmark::kSecond)
    ->Iterations(kComparedRuns)
    ->UseManualTime();

// The whole program reading raw samples from a pipe, as from another program's output.
void BM_DecodeRawPipe8000(benchmark::State &state)
{
    const HourOfTones hour(SF_FORMAT_RAW | SF_FORMAT_PCM_16, 8000, "hour8k.raw");
    timeHour(
        state, hour,
        [&] {
            const auto result = pipirun::testsupport::runProcess(
                { "sh", "-c", "cat \"$0\" | exec \"$1\" --raw 8000 --digits", hour.path().string(),
                  PIPIRUN_DECODE_PATH });
            return static_cast<std::size_t>(std::ranges::count_if(
                result.standardOutput, [](char c) { return c != '\n' && c != ' '; }));
        },
        kGoalOverBareAt8000);
}
BENCHMARK(BM_DecodeRawPipe8000)
    ->Unit(benchmark::kSecond)
    ->Iterations(kComparedRuns)
    ->UseManualTime();

} // namespace

BENCHMARK_MAIN();
