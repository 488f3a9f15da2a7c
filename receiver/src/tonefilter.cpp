#include "tonefilter.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace pipirun {

namespace {

// Fourth-order Butterworth sections: the poles of the two sections have these Q values.
constexpr double kButterworthQ[] = { 0.54119610, 1.30656296 };

// Below the lowest row tone (697 Hz, ITU-T Q.23): mains hum and its harmonics, and most of
// the low-frequency weight of pink noise and room rumble, are kept from the detector.
constexpr double kHighPassHz = 400;
// The top of the telephone band. Speech and music above the tones stay in, for they tell
// the detector's tone-to-total test that more than two tones are sounding.
constexpr double kLowPassHz = 3400;

// Wide enough for a tone's onset and a few hertz of clock error, narrow enough to leave the
// touch tones alone (the nearest lies 460 Hz below the chime's lower tone).
constexpr double kNotchBandwidthHz = 60;

} // namespace

Biquad::Biquad(double b0, double b1, double b2, double a0, double a1, double a2, double rateHz)
    : b0_(b0 / a0)
    , b1_(b1 / a0)
    , b2_(b2 / a0)
    , a1_(a1 / a0)
    , a2_(a2 / a0)
    , rateHz_(rateHz)
{
}

// The forms of R. Bristow-Johnson's "Audio EQ Cookbook".
Biquad Biquad::highPass(double cornerHz, double q, double rateHz)
{
    const double w = 2 * std::numbers::pi * cornerHz / rateHz;
    const double alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w);
    return { (1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha, rateHz };
}

Biquad Biquad::lowPass(double cornerHz, double q, double rateHz)
{
    const double w = 2 * std::numbers::pi * cornerHz / rateHz;
    const double alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w);
    return { (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha, rateHz };
}

Biquad Biquad::notch(double centreHz, double bandwidthHz, double rateHz)
{
    const double w = 2 * std::numbers::pi * centreHz / rateHz;
    const double alpha = std::sin(w) / (2 * (centreHz / bandwidthHz));
    const double c = std::cos(w);
    return { 1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha, rateHz };
}

void Biquad::process(std::span<float> samples)
{
    double z1 = z1_;
    double z2 = z2_;
    for (float &sample : samples) {
        const double x = sample;
        const double y = b0_ * x + z1;
        z1 = b1_ * x - a1_ * y + z2;
        z2 = b2_ * x - a2_ * y;
        sample = static_cast<float>(y);
    }
    z1_ = z1;
    z2_ = z2;
}

Cascade::Cascade(const std::array<Biquad, 4> &sections)
{
    for (int lane = 0; lane < 4; ++lane) {
        const Biquad::Coefficients c = sections[static_cast<std::size_t>(lane)].coefficients();
        b0_[lane] = static_cast<float>(c.b0);
        b1_[lane] = static_cast<float>(c.b1);
        b2_[lane] = static_cast<float>(c.b2);
        a1_[lane] = static_cast<float>(c.a1);
        a2_[lane] = static_cast<float>(c.a2);
    }
}

void Cascade::process(std::span<float> samples)
{
    Lanes z1 = z1_;
    Lanes z2 = z2_;
    Lanes outputs = outputs_;
    for (float &sample : samples) {
        Lanes inputs = __builtin_shufflevector(outputs, outputs, 0, 0, 1, 2);
        inputs[0] = sample;
        outputs = b0_ * inputs + z1;
        z1 = b1_ * inputs - a1_ * outputs + z2;
        z2 = b2_ * inputs - a2_ * outputs;
        sample = outputs[3];
    }
    z1_ = z1;
    z2_ = z2;
    outputs_ = outputs;
}

double Biquad::gainAt(double frequencyHz) const
{
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * frequencyHz / rateHz_);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((b0_ + b1_ * z1 + b2_ * z2) / (1.0 + a1_ * z1 + a2_ * z2));
}

ToneFilter::ToneFilter(std::span<const double> rejectedTonesHz)
    : bandSections_ { Biquad::highPass(kHighPassHz, kButterworthQ[0], kRateHz),
                      Biquad::highPass(kHighPassHz, kButterworthQ[1], kRateHz),
                      Biquad::lowPass(kLowPassHz, kButterworthQ[0], kRateHz),
                      Biquad::lowPass(kLowPassHz, kButterworthQ[1], kRateHz) }
    , band_(bandSections_)
{
    for (const double toneHz : rejectedTonesHz) {
        if (toneHz + kNotchBandwidthHz / 2 < kRateHz / 2) {
            notches_.push_back(Biquad::notch(toneHz, kNotchBandwidthHz, kRateHz));
        }
    }
}

void ToneFilter::process(std::span<float> samples)
{
    for (Biquad &notch : notches_) {
        notch.process(samples);
    }
    band_.process(samples);
}

double ToneFilter::bandGainAt(double frequencyHz) const
{
    double gain = 1;
    for (const Biquad &section : bandSections_) {
        gain *= section.gainAt(frequencyHz);
    }
    return gain;
}

} // namespace pipirun
