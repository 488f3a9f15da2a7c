#include <pipirun/receiver.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <soxr.h>

#include "dtmfdetector.h"

namespace pipirun {

namespace {

// spandsp confirms a tone on the second of two agreeing 102-sample analysis blocks, so the tone
// began two to three blocks before the report.
constexpr std::int64_t kConfirmationSamples = 255;

// The resampler's output is taken in pieces of this size.
constexpr std::size_t kResampledBlockSamples = 4096;

struct SoxrDeleter
{
    void operator()(soxr *resampler) const { soxr_delete(resampler); }
};

std::int16_t toSample(float value)
{
    if (std::isnan(value)) { // a damaged file's; clamping would leave it as it is
        return 0;
    }
    return static_cast<std::int16_t>(std::lrint(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

} // namespace

class DtmfReceiver::Impl
{
public:
    Impl(double inputRateHz, DigitHandler onDigit)
        : onDigit_(std::move(onDigit))
        , detector_([this](char digit, std::int64_t confirmedAtSample) {
            report(digit, confirmedAtSample);
        })
    {
        if (!(inputRateHz >= kMinRateHz && inputRateHz <= kMaxRateHz)) {
            throw ReceiverError("the sample rate must be between "
                                + std::to_string(static_cast<int>(kMinRateHz)) + " and "
                                + std::to_string(static_cast<int>(kMaxRateHz)) + " hertz");
        }
        if (inputRateHz != DtmfDetector::kRateHz) {
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
            // Medium quality keeps the filter, and so the delay when listening, short; the
            // tones lie far below the new Nyquist frequency.
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
            soxr_error_t error = nullptr;
            resampler_.reset(
                soxr_create(inputRateHz, DtmfDetector::kRateHz, 1, &error, &io, &quality, nullptr));
            if (error) {
                throw ReceiverError(std::string("cannot resample: ") + error);
            }
        }
    }

    void process(std::span<const float> samples)
    {
        if (!resampler_) {
            converted_.resize(samples.size());
            std::transform(samples.begin(), samples.end(), converted_.begin(), toSample);
            detector_.process(converted_);
            return;
        }
        // The resampler's filter would spread a NaN over the samples around it.
        if (std::any_of(samples.begin(), samples.end(), [](float v) { return std::isnan(v); })) {
            cleaned_.assign(samples.begin(), samples.end());
            std::replace_if(
                cleaned_.begin(), cleaned_.end(), [](float v) { return std::isnan(v); }, 0.0f);
            samples = cleaned_;
        }
        while (!samples.empty()) {
            std::size_t consumed = 0;
            const std::size_t produced = resample(samples.data(), samples.size(), &consumed);
            samples = samples.subspan(consumed);
            if (consumed == 0 && produced == 0) {
                break;
            }
        }
    }

    void finish()
    {
        if (resampler_) {
            while (resample(nullptr, 0, nullptr) > 0) { }
        }
    }

private:
    // Resamples what it can of the input (none at the end, to flush) and detects in it.
    std::size_t resample(const float *input, std::size_t inputSamples, std::size_t *consumed)
    {
        std::size_t produced = 0;
        const soxr_error_t error = soxr_process(resampler_.get(), input, inputSamples, consumed,
                                                resampled_.data(), resampled_.size(), &produced);
        if (error) {
            throw ReceiverError(std::string("resampling failed: ") + error);
        }
        detector_.process(std::span(resampled_).first(produced));
        return produced;
    }

    void report(char digit, std::int64_t confirmedAtSample)
    {
        if (onDigit_) {
            const std::int64_t start
                = std::max<std::int64_t>(0, confirmedAtSample - kConfirmationSamples);
            onDigit_({ digit, static_cast<double>(start) / DtmfDetector::kRateHz });
        }
    }

    DigitHandler onDigit_;
    DtmfDetector detector_;
    std::unique_ptr<soxr, SoxrDeleter> resampler_;
    std::array<std::int16_t, kResampledBlockSamples> resampled_ {};
    std::vector<std::int16_t> converted_;
    std::vector<float> cleaned_;
};

DtmfReceiver::DtmfReceiver(double inputRateHz, DigitHandler onDigit)
    : impl_(std::make_unique<Impl>(inputRateHz, std::move(onDigit)))
{
}

DtmfReceiver::~DtmfReceiver() = default;

void DtmfReceiver::process(std::span<const float> samples)
{
    impl_->process(samples);
}

void DtmfReceiver::finish()
{
    impl_->finish();
}

} // namespace pipirun
