#include "bandresampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

namespace pipirun {

namespace {

// ITU-T G.712: a PCM channel passes up to 3,400 Hz, and input from 4.6 kHz up is kept at
// least 25 dB below its image. Here it is kept 40 dB below.
constexpr double kPassEndHz = 3400;
constexpr double kStopStartHz = 4600;
constexpr double kStopBandDb = 40;

// Rates that would need more phases than this (a rate sharing few factors with 8 kHz, or not
// a whole number) are followed to 2^-32 of a sample and filtered by the phase nearest below,
// at most 1 / kMaxPhases of a sample early.
constexpr std::int64_t kMaxPhases = 512;
constexpr std::int64_t kFineUnits = std::int64_t { 1 } << 32;

// Taps in eights, mostly two at a time: four independent sums in SSE registers, two in AVX.
constexpr std::size_t kLanes = 8;
using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));

// J. F. Kaiser's window and his estimates of its shape and length for a given stop band
// (A. V. Oppenheim and R. W. Schafer, "Discrete-Time Signal Processing", 7.6).
double kaiserBeta(double stopBandDb)
{
    if (stopBandDb > 50) {
        return 0.1102 * (stopBandDb - 8.7);
    }
    if (stopBandDb >= 21) {
        return 0.5842 * std::pow(stopBandDb - 21, 0.4) + 0.07886 * (stopBandDb - 21);
    }
    return 0;
}

double kaiserLength(double stopBandDb, double transitionRadians)
{
    return (stopBandDb - 8) / (2.285 * transitionRadians);
}

double sinc(double x)
{
    return x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

using Quad = float __attribute__((vector_size(4 * sizeof(float))));

// Four outputs at once, for four sums in flight however few the taps; count is a multiple of
// kLanes.
// Products of taps and samples, eight at a time, added to `sum`.
inline void addProducts(Lanes &sum, const float *taps, const float *samples)
{
    Lanes t, x;
    std::memcpy(&t, taps, sizeof t);
    std::memcpy(&x, samples, sizeof x);
    sum += t * x;
}

inline Quad sumHalves(const Lanes &lanes)
{
    return __builtin_shufflevector(lanes, lanes, 0, 1, 2, 3)
        + __builtin_shufflevector(lanes, lanes, 4, 5, 6, 7);
}

inline Quad sumsOf(const Lanes &sum0, const Lanes &sum1, const Lanes &sum2, const Lanes &sum3)
{
    const std::array<Quad, 4> halves
        = { sumHalves(sum0), sumHalves(sum1), sumHalves(sum2), sumHalves(sum3) };
    const Quad pairs01 = __builtin_shufflevector(halves[0], halves[1], 0, 4, 1, 5)
        + __builtin_shufflevector(halves[0], halves[1], 2, 6, 3, 7);
    const Quad pairs23 = __builtin_shufflevector(halves[2], halves[3], 0, 4, 1, 5)
        + __builtin_shufflevector(halves[2], halves[3], 2, 6, 3, 7);
    return __builtin_shufflevector(pairs01, pairs23, 0, 1, 4, 5)
        + __builtin_shufflevector(pairs01, pairs23, 2, 3, 6, 7);
}

inline Quad dot4(const std::array<const float *, 4> &taps,
                 const std::array<const float *, 4> &samples, std::size_t count)
{
    Lanes sum0 {};
    Lanes sum1 {};
    Lanes sum2 {};
    Lanes sum3 {};
    for (std::size_t i = 0; i < count; i += kLanes) {
        addProducts(sum0, taps[0] + i, samples[0] + i);
        addProducts(sum1, taps[1] + i, samples[1] + i);
        addProducts(sum2, taps[2] + i, samples[2] + i);
        addProducts(sum3, taps[3] + i, samples[3] + i);
    }
    return sumsOf(sum0, sum1, sum2, sum3);
}

// Eight outputs that share one row of taps (a rate that is a whole multiple of 8 kHz has one
// phase): each eight taps are loaded once for all of them, and eight sums in flight keep both
// multipliers busy. Each output is summed as dot4() sums it, so the outputs are the same.
[[gnu::always_inline]] inline void dot8SharedTaps(const float *taps,
                                                  const std::array<const float *, 8> &samples,
                                                  std::size_t count, float *out)
{
    Lanes sum0 {}, sum1 {}, sum2 {}, sum3 {}, sum4 {}, sum5 {}, sum6 {}, sum7 {};
    for (std::size_t i = 0; i < count; i += kLanes) {
        Lanes t;
        std::memcpy(&t, taps + i, sizeof t);
        const auto add = [&](Lanes &sum, const float *window) {
            Lanes x;
            std::memcpy(&x, window + i, sizeof x);
            sum += t * x;
        };
        add(sum0, samples[0]);
        add(sum1, samples[1]);
        add(sum2, samples[2]);
        add(sum3, samples[3]);
        add(sum4, samples[4]);
        add(sum5, samples[5]);
        add(sum6, samples[6]);
        add(sum7, samples[7]);
    }
    const Quad first = sumsOf(sum0, sum1, sum2, sum3);
    const Quad second = sumsOf(sum4, sum5, sum6, sum7);
    std::memcpy(out, &first, sizeof first);
    std::memcpy(out + 4, &second, sizeof second);
}

} // namespace

BandResampler::BandResampler(double inputRateHz)
{
    const double wholeRate = std::round(inputRateHz);
    if (wholeRate == inputRateHz) {
        const auto rate = static_cast<std::int64_t>(wholeRate);
        const auto output = static_cast<std::int64_t>(kOutputRateHz);
        const std::int64_t common = std::gcd(rate, output);
        units_ = phases_ = output / common;
        step_ = rate / common;
    }
    if (wholeRate != inputRateHz || phases_ > kMaxPhases) {
        phases_ = kMaxPhases;
        units_ = kFineUnits;
        step_ = std::llround(inputRateHz * static_cast<double>(kFineUnits) / kOutputRateHz);
    }

    // Below 8 kHz the band shrinks with the input's.
    const double scale = std::min(1.0, inputRateHz / kOutputRateHz);
    const double passEndHz = kPassEndHz * scale;
    const double stopStartHz = kStopStartHz * scale;
    const double cutoff = (passEndHz + stopStartHz) / 2 / inputRateHz; // of the input rate
    const double transition = 2 * std::numbers::pi * (stopStartHz - passEndHz) / inputRateHz;
    const auto half
        = static_cast<std::size_t>(std::ceil(kaiserLength(kStopBandDb, transition) / 2));
    halfTaps_ = (half + kLanes / 2 - 1) / (kLanes / 2) * (kLanes / 2);
    taps_ = 2 * halfTaps_;

    const double beta = kaiserBeta(kStopBandDb);
    const double reach = static_cast<double>(halfTaps_);
    coefficients_.resize(static_cast<std::size_t>(phases_) * taps_);
    std::vector<double> row(taps_);
    for (std::int64_t phase = 0; phase < phases_; ++phase) {
        // Tap k weighs the input sample halfTaps_ - 1 - k before the one at or just before
        // the output sample, which lies phase / phases_ of a sample after that one.
        for (std::size_t k = 0; k < taps_; ++k) {
            const double t = static_cast<double>(phase) / static_cast<double>(phases_)
                + static_cast<double>(halfTaps_) - 1 - static_cast<double>(k);
            const double edge = std::max(0.0, 1 - (t / reach) * (t / reach));
            row[k] = 2 * cutoff * sinc(2 * cutoff * t)
                * std::cyl_bessel_i(0.0, beta * std::sqrt(edge));
        }
        // Unit gain at 0 Hz in every phase.
        const double sum = std::accumulate(row.begin(), row.end(), 0.0);
        std::transform(row.begin(), row.end(),
                       coefficients_.begin()
                           + static_cast<std::ptrdiff_t>(phase)
                               * static_cast<std::ptrdiff_t>(taps_),
                       [sum](double tap) { return static_cast<float>(tap / sum); });
    }

    // Silence before the first sample.
    history_.assign(halfTaps_ - 1, 0.0f);
    held_ = history_.size();
    next_ = halfTaps_ - 1;
}

#if defined(__x86_64__)
// Half the time with AVX and FMA, where the processor has them.
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void BandResampler::convertUpTo(std::int64_t endSample, std::vector<float> &output)
{
    // Output k from here lies (phase_ + k * step_) / units_ input samples on, and needs the
    // input up to halfTaps_ samples after that.
    const auto held = static_cast<std::int64_t>(held_);
    const std::int64_t room
        = std::min(held - static_cast<std::int64_t>(next_ + halfTaps_), endSample - nextSample_);
    if (room <= 0) {
        return;
    }
    const auto count = static_cast<std::size_t>((room * units_ - phase_ + step_ - 1) / step_);
    const std::size_t start = output.size();
    output.resize(start + count);
    float *out = output.data() + start;

    const std::int64_t wholeStep = step_ / units_;
    const std::int64_t phaseStep = step_ % units_;
    std::size_t next = next_;
    std::int64_t phase = phase_;
    const auto taps = [&] {
        return coefficients_.data() + static_cast<std::size_t>(phase * phases_ / units_) * taps_;
    };
    const auto samples = [&] { return history_.data() + next + 1 - halfTaps_; };
    const auto advance = [&] {
        phase += phaseStep;
        next += static_cast<std::size_t>(wholeStep);
        if (phase >= units_) {
            phase -= units_;
            ++next;
        }
    };
    std::size_t k = 0;
    if (phases_ == 1) {
        // Every output a whole step on from the one before.
        const auto stride = static_cast<std::size_t>(wholeStep);
        for (; k + 8 <= count; k += 8) {
            std::array<const float *, 8> windows;
            for (std::size_t j = 0; j < windows.size(); ++j) {
                windows[j] = samples() + j * stride;
            }
            dot8SharedTaps(coefficients_.data(), windows, taps_, out + k);
            next += windows.size() * stride;
        }
    }
    for (; k + 4 <= count; k += 4) {
        std::array<const float *, 4> rows;
        std::array<const float *, 4> windows;
        for (std::size_t j = 0; j < 4; ++j) {
            rows[j] = taps();
            windows[j] = samples();
            advance();
        }
        const Quad four = dot4(rows, windows, taps_);
        std::memcpy(out + k, &four, sizeof four);
    }
    // The rest one at a time, summed as the others, so that where a block ends changes nothing.
    for (; k < count; ++k) {
        const float *row = taps();
        const float *window = samples();
        out[k] = dot4({ row, row, row, row }, { window, window, window, window }, taps_)[0];
        advance();
    }
    nextSample_ += static_cast<std::int64_t>(next - next_);
    next_ = next;
    phase_ = phase;

    // Keep what the next output reaches back to.
    const std::size_t drop = std::min(next_ + 1 - halfTaps_, held_);
    std::copy(history_.begin() + static_cast<std::ptrdiff_t>(drop),
              history_.begin() + static_cast<std::ptrdiff_t>(held_), history_.begin());
    held_ -= drop;
    next_ -= drop;
}

std::span<float> BandResampler::inputSpace(std::size_t count)
{
    // The room stays once made: a block is written over, never cleared first.
    if (held_ + count > history_.size()) {
        history_.resize(held_ + count);
    }
    const std::span<float> space = std::span(history_).subspan(held_, count);
    held_ += count;
    inputSamples_ += static_cast<std::int64_t>(count);
    return space;
}

void BandResampler::convert(std::vector<float> &output)
{
    convertUpTo(inputSamples_, output);
}

void BandResampler::finish(std::vector<float> &output)
{
    const std::int64_t end = inputSamples_;
    const std::span<float> silence = inputSpace(halfTaps_);
    std::fill(silence.begin(), silence.end(), 0.0f);
    convertUpTo(end, output);
}

} // namespace pipirun
