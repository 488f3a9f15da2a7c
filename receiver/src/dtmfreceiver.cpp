#include <pipirun/receiver.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <soxr.h>

#include "dtmfdetector.h"
#include "tonefilter.h"

namespace pipirun {

namespace {

// Channels are detected in turns of this many frames at 8 kHz (16 ms), so that digits heard on
// different channels are reported in the order they came.
constexpr std::size_t kTurnFrames = 128;
// The resampler's output is taken in pieces of this many samples over all channels: it works
// much faster on large pieces than on small ones.
constexpr std::size_t kResampledSamples = 1 << 15;

struct SoxrDeleter
{
    void operator()(soxr *resampler) const { soxr_delete(resampler); }
};

// Before any filter: a filter would spread a NaN or an infinity over every sample after it.
// Written without a branch, so that it runs over a block in vector registers.
float finiteSample(float value)
{
    const bool isNumber = value == value; // NaN, a damaged file's, is not equal to itself
    return isNumber ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
}

void checkOptions(const DtmfReceiver::Options &options)
{
    if (options.channels < 1 || options.channels > DtmfReceiver::kMaxChannels) {
        throw ReceiverError("the channel count must be between 1 and "
                            + std::to_string(DtmfReceiver::kMaxChannels));
    }
    for (const double toneHz : options.rejectedTonesHz) {
        if (!(toneHz > 0) || !std::isfinite(toneHz)) {
            throw ReceiverError("a rejected tone must be a positive frequency");
        }
    }
}

// One channel's way from samples at 8 kHz to tones, and the tone it hears now.
class ChannelListener
{
public:
    ChannelListener(std::span<const double> rejectedTonesHz, DtmfDetector::Handlers handlers)
        : filter_(rejectedTonesHz)
        , detector_(
              std::move(handlers), [this](double hz) { return filter_.bandGainAt(hz); },
              rejectedTonesHz)
    {
    }
    ChannelListener(const ChannelListener &) = delete;
    ChannelListener &operator=(const ChannelListener &) = delete;

    void process(std::span<float> samples)
    {
        filter_.process(samples);
        detector_.process(samples);
    }

    // The tone this channel hears or heard last, for telling one tone on several channels
    // from two.
    char digit = 0;
    bool sounding = false;
    std::int64_t endSample = 0;

private:
    ToneFilter filter_;
    DtmfDetector detector_;
};

} // namespace

class DtmfReceiver::Impl
{
public:
    Impl(double inputRateHz, DigitHandler onDigit, Options options)
        : onDigit_(std::move(onDigit))
        , channels_(static_cast<std::size_t>(options.channels))
    {
        if (!(inputRateHz >= kMinRateHz && inputRateHz <= kMaxRateHz)) {
            throw ReceiverError("the sample rate must be between "
                                + std::to_string(static_cast<int>(kMinRateHz)) + " and "
                                + std::to_string(static_cast<int>(kMaxRateHz)) + " hertz");
        }
        checkOptions(options);
        if (inputRateHz != DtmfDetector::kRateHz) {
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            // Medium quality keeps the filter, and so the delay when listening, short; the
            // tones lie far below the new Nyquist frequency.
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
            soxr_error_t error = nullptr;
            resampler_.reset(soxr_create(inputRateHz, DtmfDetector::kRateHz,
                                         static_cast<unsigned>(channels_), &error, &io, &quality,
                                         nullptr));
            if (error) {
                throw ReceiverError(std::string("cannot resample: ") + error);
            }
        }
        listeners_.reserve(channels_);
        for (std::size_t channel = 0; channel < channels_; ++channel) {
            listeners_.push_back(std::make_unique<ChannelListener>(
                options.rejectedTonesHz,
                DtmfDetector::Handlers {
                    [this, channel](char digit, std::int64_t start) {
                        onToneStart(channel, digit, start);
                    },
                    [this, channel](std::int64_t end) { onToneEnd(channel, end); } }));
        }
        resampledFrames_ = std::max(kTurnFrames, kResampledSamples / channels_);
        resampled_.resize(resampledFrames_ * channels_);
        channelSamples_.resize(kTurnFrames);
    }

    void process(std::span<const float> samples)
    {
        cleaned_.assign(pending_.begin(), pending_.end());
        pending_.clear();
        cleaned_.resize(cleaned_.size() + samples.size());
        std::transform(samples.begin(), samples.end(), cleaned_.end() - samples.size(),
                       finiteSample);
        const std::size_t whole = cleaned_.size() - cleaned_.size() % channels_;
        pending_.assign(cleaned_.begin() + whole, cleaned_.end());
        std::span<const float> frames = std::span(cleaned_).first(whole);
        if (!resampler_) {
            detectInTurns(frames);
            return;
        }
        while (!frames.empty()) {
            std::size_t consumed = 0;
            const std::size_t produced
                = resample(frames.data(), frames.size() / channels_, &consumed);
            frames = frames.subspan(consumed * channels_);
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
        // Silence after the end, so that a tone that ends the stream completes its blocks.
        std::fill(resampled_.begin(), resampled_.end(), 0.0f);
        detect(std::span<const float>(resampled_).first(kTurnFrames * channels_));
    }

private:
    // Resamples what it can of the input (none at the end, to flush) and detects in it.
    std::size_t resample(const float *input, std::size_t inputFrames, std::size_t *consumed)
    {
        std::size_t produced = 0;
        const soxr_error_t error = soxr_process(resampler_.get(), input, inputFrames, consumed,
                                                resampled_.data(), resampledFrames_, &produced);
        if (error) {
            throw ReceiverError(std::string("resampling failed: ") + error);
        }
        detectInTurns(std::span<const float>(resampled_).first(produced * channels_));
        return produced;
    }

    void detectInTurns(std::span<const float> frames)
    {
        while (!frames.empty()) {
            const std::size_t turn = std::min(frames.size(), kTurnFrames * channels_);
            detect(frames.first(turn));
            frames = frames.subspan(turn);
        }
    }

    // Interleaved frames at 8 kHz, at most kTurnFrames of them.
    void detect(std::span<const float> frames)
    {
        const std::size_t count = frames.size() / channels_;
        for (std::size_t channel = 0; channel < channels_; ++channel) {
            for (std::size_t frame = 0; frame < count; ++frame) {
                channelSamples_[frame] = frames[frame * channels_ + channel];
            }
            listeners_[channel]->process(std::span(channelSamples_).first(count));
        }
    }

    void onToneStart(std::size_t channel, char digit, std::int64_t start)
    {
        ChannelListener &listener = *listeners_[channel];
        listener.digit = digit;
        listener.sounding = true;
        // The same tone on another channel at the same time has been reported already.
        for (const auto &other : listeners_) {
            if (other.get() != &listener && other->digit == digit
                && (other->sounding || other->endSample > start)) {
                return;
            }
        }
        if (onDigit_) {
            onDigit_({ digit, static_cast<double>(start) / DtmfDetector::kRateHz });
        }
    }

    void onToneEnd(std::size_t channel, std::int64_t end)
    {
        listeners_[channel]->sounding = false;
        listeners_[channel]->endSample = end;
    }

    DigitHandler onDigit_;
    std::size_t channels_;
    std::unique_ptr<soxr, SoxrDeleter> resampler_;
    std::vector<std::unique_ptr<ChannelListener>> listeners_;
    std::vector<float> pending_; // the start of a frame that the last block split
    std::vector<float> cleaned_;
    std::size_t resampledFrames_ = 0;
    std::vector<float> resampled_;
    std::vector<float> channelSamples_;
};

DtmfReceiver::DtmfReceiver(double inputRateHz, DigitHandler onDigit, Options options)
    : impl_(std::make_unique<Impl>(inputRateHz, std::move(onDigit), std::move(options)))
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
