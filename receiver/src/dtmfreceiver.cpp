#include <pipirun/receiver.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bandresampler.h"
#include "dtmfdetector.h"
#include "tonefilter.h"

namespace pipirun {

namespace {

// Channels are detected in turns of this many frames at 8 kHz (16 ms), so that digits heard on
// different channels are reported in the order they came.
constexpr std::size_t kTurnFrames = 128;
// Input is taken in pieces of at most this many frames, which bounds what is held however
// large a block the caller gives.
constexpr std::size_t kPieceFrames = 1 << 14;

// Before any filter: a filter would spread a NaN or an infinity over every sample after it.
// Written without a branch, so that it runs over a block in vector registers.
float finiteSample(float value)
{
    const bool isNumber = value == value; // NaN, a damaged file's, is not equal to itself
    return isNumber ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
}

float toFloat(float sample)
{
    return finiteSample(sample);
}

float toFloat(std::int16_t sample)
{
    return static_cast<float>(sample) * (1.0f / 32768);
}

void copySamples(std::span<const float> from, std::span<float> to)
{
    using Lanes = float __attribute__((vector_size(4 * sizeof(float))));
    constexpr std::size_t kLanes = 4;
    const Lanes zero {};
    const Lanes low = zero - 1;
    const Lanes high = zero + 1;
    std::size_t i = 0;
    for (; i + kLanes <= from.size(); i += kLanes) {
        Lanes v;
        std::memcpy(&v, from.data() + i, sizeof v);
        v = v == v ? v : zero;
        v = v < low ? low : v;
        v = v > high ? high : v;
        std::memcpy(to.data() + i, &v, sizeof v);
    }
    std::transform(from.begin() + static_cast<std::ptrdiff_t>(i), from.end(),
                   to.begin() + static_cast<std::ptrdiff_t>(i), finiteSample);
}

// Integers are finite and within full scale already.
void copySamples(std::span<const std::int16_t> from, std::span<float> to)
{
    constexpr std::size_t kLanes = 8;
    using Shorts = std::int16_t __attribute__((vector_size(kLanes * sizeof(std::int16_t))));
    using Ints = std::int32_t __attribute__((vector_size(kLanes / 2 * sizeof(std::int32_t))));
    using Lanes = float __attribute__((vector_size(kLanes / 2 * sizeof(float))));
    std::size_t i = 0;
    for (; std::endian::native == std::endian::little && i + kLanes <= from.size(); i += kLanes) {
        Shorts v;
        std::memcpy(&v, from.data() + i, sizeof v);
        // Each short to the top of an int, shifted back down with its sign.
        const Shorts zero {};
        const auto low
            = reinterpret_cast<Ints>(__builtin_shufflevector(zero, v, 0, 8, 1, 9, 2, 10, 3, 11))
            >> 16;
        const auto high
            = reinterpret_cast<Ints>(__builtin_shufflevector(zero, v, 4, 12, 5, 13, 6, 14, 7, 15))
            >> 16;
        const Lanes first = __builtin_convertvector(low, Lanes) * (1.0f / 32768);
        const Lanes second = __builtin_convertvector(high, Lanes) * (1.0f / 32768);
        std::memcpy(to.data() + i, &first, sizeof first);
        std::memcpy(to.data() + i + kLanes / 2, &second, sizeof second);
    }
    std::transform(from.begin() + static_cast<std::ptrdiff_t>(i), from.end(),
                   to.begin() + static_cast<std::ptrdiff_t>(i),
                   [](std::int16_t sample) { return toFloat(sample); });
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
        listeners_.reserve(channels_);
        for (std::size_t channel = 0; channel < channels_; ++channel) {
            listeners_.push_back(std::make_unique<ChannelListener>(
                options.rejectedTonesHz,
                DtmfDetector::Handlers {
                    [this, channel](char digit, std::int64_t start) {
                        onToneStart(channel, digit, start);
                    },
                    [this, channel](std::int64_t end) { onToneEnd(channel, end); } }));
            if (inputRateHz != DtmfDetector::kRateHz) {
                resamplers_.emplace_back(inputRateHz);
            }
        }
        atDetectorRate_.resize(channels_);
    }

    template<typename Sample> void process(std::span<const Sample> samples)
    {
        // Complete the frame that the last block split.
        if (!pending_.empty()) {
            const std::size_t missing = std::min(channels_ - pending_.size(), samples.size());
            for (const Sample sample : samples.first(missing)) {
                pending_.push_back(toFloat(sample));
            }
            samples = samples.subspan(missing);
            if (pending_.size() < channels_) {
                return;
            }
            takeFrames(std::span<const float>(pending_));
            pending_.clear();
        }
        const std::size_t whole = samples.size() - samples.size() % channels_;
        for (const Sample sample : samples.subspan(whole)) {
            pending_.push_back(toFloat(sample));
        }
        samples = samples.first(whole);
        while (!samples.empty()) {
            const std::size_t piece = std::min(samples.size(), kPieceFrames * channels_);
            takeFrames(samples.first(piece));
            samples = samples.subspan(piece);
        }
    }

    void finish()
    {
        for (std::size_t channel = 0; channel < resamplers_.size(); ++channel) {
            atDetectorRate_[channel].clear();
            resamplers_[channel].finish(atDetectorRate_[channel]);
        }
        if (!resamplers_.empty()) {
            detect();
        }
        // Silence after the end, so that a tone that ends the stream completes its blocks.
        for (std::vector<float> &samples : atDetectorRate_) {
            samples.assign(kTurnFrames, 0.0f);
        }
        detect();
    }

private:
    // Whole interleaved frames: each channel's samples, made finite, to the detector's rate.
    template<typename Sample> void takeFrames(std::span<const Sample> frames)
    {
        const std::size_t count = frames.size() / channels_;
        for (std::size_t channel = 0; channel < channels_; ++channel) {
            std::vector<float> &out = atDetectorRate_[channel];
            out.clear();
            const std::span<float> in = resamplers_.empty()
                ? (out.resize(count), std::span(out))
                : resamplers_[channel].inputSpace(count);
            if (channels_ == 1) {
                copySamples(frames, in);
            } else {
                for (std::size_t frame = 0; frame < count; ++frame) {
                    in[frame] = toFloat(frames[frame * channels_ + channel]);
                }
            }
            if (!resamplers_.empty()) {
                resamplers_[channel].convert(out);
            }
        }
        detect();
    }

    // What each channel has at 8 kHz, the same count on every channel; a single channel all
    // at once, several in turns.
    void detect()
    {
        const std::size_t count = atDetectorRate_[0].size();
        const std::size_t turn = channels_ == 1 ? count : kTurnFrames;
        for (std::size_t start = 0; start < count; start += turn) {
            const std::size_t length = std::min(turn, count - start);
            for (std::size_t channel = 0; channel < channels_; ++channel) {
                listeners_[channel]->process(
                    std::span(atDetectorRate_[channel]).subspan(start, length));
            }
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
    std::vector<std::unique_ptr<ChannelListener>> listeners_;
    std::vector<BandResampler> resamplers_; // none at the detector's own rate
    std::vector<float> pending_; // the start of a frame that the last block split
    std::vector<std::vector<float>> atDetectorRate_; // per channel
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

void DtmfReceiver::process(std::span<const std::int16_t> samples)
{
    impl_->process(samples);
}

void DtmfReceiver::finish()
{
    impl_->finish();
}

} // namespace pipirun
