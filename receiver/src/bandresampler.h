// Any sample rate to the detector's 8 kHz, keeping the telephone band: a polyphase low-pass
// filter (a Kaiser-windowed sinc), one pass over the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pipirun {

class BandResampler
{
public:
    static constexpr double kOutputRateHz = 8000;

    explicit BandResampler(double inputRateHz);

    // Room for `count` more input samples at the end of what is held; the caller fills it
    // with finite samples before calling convert().
    std::span<float> inputSpace(std::size_t count);
    // Appends to `output` every sample at 8 kHz that the input so far completes. Each output
    // sample lies at its own time in the input, so nothing is delayed but for the filter's
    // reach past it (about a millisecond).
    void convert(std::vector<float> &output);
    // Appends the samples up to the end of the input, as if silence followed it.
    void finish(std::vector<float> &output);

private:
    void convertUpTo(std::int64_t endSample, std::vector<float> &output);

    std::size_t halfTaps_ = 0;
    std::size_t taps_ = 0;
    // Output sample n lies at input sample n * step_ / units_; its taps are those of the
    // phase nearest below.
    std::int64_t units_ = 1;
    std::int64_t step_ = 1;
    std::int64_t phases_ = 1;
    // One row of taps_ coefficients per phase.
    std::vector<float> coefficients_;
    // The input from the first sample the next output reaches; `next_` is the index in it of
    // the input sample at or just before the next output.
    std::vector<float> history_;
    std::size_t held_ = 0; // of history_, which may be larger
    std::size_t next_ = 0;
    std::int64_t phase_ = 0; // in units_
    std::int64_t nextSample_ = 0; // where `next_` lies in the whole input
    std::int64_t inputSamples_ = 0;
};

} // namespace pipirun
