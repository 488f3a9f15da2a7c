/*
 * Runs spandsp's DTMF detector over the first channel of an audio file and returns the digits it
 * reports. heardBySpandsp() reads the file in blocks of float frames, brings each block to 16-bit
 * samples at 8 kHz, through soxr or by plain conversion when the rate already fits, and hands it
 * to a Detector. The Detector removes the DC offset, passes the samples on in fixed steps, and
 * appends digits to the caller's string from spandsp's callback. Once the file is read, the
 * resampler is flushed before the string is returned.
 */
#include "spandspreceiver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include <sndfile.h>
#include <soxr.h>

// In the order they need one another.
#include <spandsp/telephony.h>

#include <spandsp/dc_restore.h>
#include <spandsp/logging.h>

#include <spandsp/super_tone_rx.h>

#include <spandsp/dtmf.h>

namespace pipirun::bench {

namespace {

constexpr double kDetectorRateHz = 8000;
constexpr std::size_t kBlockFrames = 4096;
// The detector was fed in steps this short.
constexpr std::size_t kStepSamples = 8;

// Registers its own address with spandsp and keeps a reference to the caller's string, so it must
// stay where it was built and the string must outlive it.
class Detector
{
public:
    explicit Detector(std::string &digits)
        : digits_(digits)
        , detector_(dtmf_rx_init(nullptr, nullptr, nullptr), &dtmf_rx_free)
    {
        if (!detector_) {
            throw std::runtime_error("cannot start spandsp's DTMF detector");
        }
        dtmf_rx_set_realtime_callback(detector_.get(), &Detector::onToneChange, this);
        dc_restore_init(&dcFilter_);
    }

    // Samples short of a full step wait in step_ for the next call, so the caller's block sizes do
    // not change the steps the detector gets.
    void process(std::span<const std::int16_t> samples)
    {
        for (const std::int16_t sample : samples) {
            dc_restore(&dcFilter_, sample);
            const int restored = sample - dc_restore_estimate(&dcFilter_);
            // Taking out the offset can leave the 16-bit range: 32767 with an estimate of -100
            // gives 32867, which is held at 32767 instead of wrapping to a negative value.
            step_.push_back(static_cast<std::int16_t>(std::clamp(restored, -32768, 32767)));
            if (step_.size() == kStepSamples) {
                dtmf_rx(detector_.get(), step_.data(), kStepSamples);
                step_.clear();
            }
        }
    }

private:
    static void onToneChange(void *self, int code, int /*level*/, int /*delay*/)
    {
        if (code != 0) { // 0 reports the end of a tone
            static_cast<Detector *>(self)->digits_ += static_cast<char>(code);
        }
    }

    std::string &digits_;
    std::unique_ptr<dtmf_rx_state_t, decltype(&dtmf_rx_free)> detector_;
    dc_restore_state_t dcFilter_ {};
    std::vector<std::int16_t> step_;
};

// NaN is caught first because clamp would let it through to lrint, which has no defined result for
// it. Values beyond full scale are clipped, so 1.5 gives 32767 and -1 gives -32767.
std::int16_t toSample(float value)
{
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<std::int16_t>((std::lrint)(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

} // namespace

std::string heardBySpandsp(const std::filesystem::path &path)
{
    SF_INFO info {};
    const std::unique_ptr<SNDFILE, decltype(&sf_close)> file(sf_open(path.c_str(), SFM_READ, &info),
                                                             &sf_close);
    if (!file) {
        // With no handle to ask, a null argument makes libsndfile give the reason for the failed
        // open.
        throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
    }
    std::string digits;
    Detector detector(digits);
    std::unique_ptr<soxr, decltype(&soxr_delete)> resampler(nullptr, &soxr_delete);
    if (info.samplerate != kDetectorRateHz) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
        soxr_error_t error = nullptr;
        resampler.reset(
            soxr_create(info.samplerate, kDetectorRateHz, 1, &error, &io, &quality, nullptr));
        if (error) {
            throw std::runtime_error(std::string("soxr: ") + error);
        }
    }
    std::vector<float> interleaved(kBlockFrames * static_cast<std::size_t>(info.channels));
    std::vector<float> first(kBlockFrames);
    std::vector<std::int16_t> converted(kBlockFrames);
    const auto resample = [&](const float *input, std::size_t frames) {
        std::size_t produced = 0;
        do {
            std::size_t consumed = 0;
            // One call may take only part of the input when the output buffer fills, so the loop
            // goes on with the rest. A null input tells soxr that the stream has ended; the loop
            // then runs until a call produces nothing.
            soxr_process(resampler.get(), input, frames, &consumed, converted.data(),
                         converted.size(), &produced);
            detector.process(std::span(converted).first(produced));
            if (input) {
                input += consumed;
            }
            frames -= consumed;
        } while (frames > 0 || (!input && produced > 0));
    };
    for (;;) {
        const sf_count_t frames = sf_readf_float(file.get(), interleaved.data(), kBlockFrames);
        if (frames <= 0) {
            break;
        }
        const auto count = static_cast<std::size_t>(frames);
        for (std::size_t frame = 0; frame < count; ++frame) {
            first[frame] = interleaved[frame * static_cast<std::size_t>(info.channels)];
        }
        if (resampler) {
            resample(first.data(), count);
        } else {
            std::transform(first.begin(), first.begin() + frames, converted.begin(), toSample);
            detector.process(std::span(converted).first(count));
        }
    }
    if (resampler) {
        // Brings out the last samples, which soxr still holds back in its filter.
        resample(nullptr, 0);
    }
    return digits;
}

} // namespace pipirun::bench
