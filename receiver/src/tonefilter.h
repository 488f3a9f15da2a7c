// What the DTMF detector hears: the telephone band of the signal at 8 kHz, with chosen pure
// tones notched out.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace pipirun {

// A second-order section (transposed direct form II), designed by the bilinear transform.
class Biquad
{
public:
    static Biquad highPass(double cornerHz, double q, double rateHz);
    static Biquad lowPass(double cornerHz, double q, double rateHz);
    static Biquad notch(double centreHz, double bandwidthHz, double rateHz);

    void process(std::span<float> samples);
    struct Coefficients
    {
        double b0, b1, b2, a1, a2;
    };
    Coefficients coefficients() const { return { b0_, b1_, b2_, a1_, a2_ }; }
    // The magnitude of the response at frequencyHz.
    double gainAt(double frequencyHz) const;

private:
    Biquad(double b0, double b1, double b2, double a0, double a1, double a2, double rateHz);

    double b0_, b1_, b2_, a1_, a2_;
    double rateHz_;
    double z1_ = 0;
    double z2_ = 0;
};

// Four sections in a row, run side by side in one vector register: each works on the sample
// the one before it finished a step earlier, so the output lags the input by three samples.
class Cascade
{
public:
    explicit Cascade(const std::array<Biquad, 4> &sections);
    void process(std::span<float> samples);

private:
    using Lanes = float __attribute__((vector_size(4 * sizeof(float))));
    Lanes b0_, b1_, b2_, a1_, a2_;
    Lanes z1_ {};
    Lanes z2_ {};
    Lanes outputs_ {};
};

class ToneFilter
{
public:
    static constexpr double kRateHz = 8000;

    // Rejected tones at or above the Nyquist frequency are left out: none can be there.
    explicit ToneFilter(std::span<const double> rejectedTonesHz = {});

    void process(std::span<float> samples);
    // The band filter's gain at frequencyHz, notches left out, so that the detector can give
    // each tone its level before filtering.
    double bandGainAt(double frequencyHz) const;

private:
    std::vector<Biquad> notches_;
    // A high-pass and a low-pass section for each of the two pole pairs.
    std::array<Biquad, 4> bandSections_;
    Cascade band_;
};

} // namespace pipirun
