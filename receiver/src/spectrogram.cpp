/*
 * Turns sound into a grid of byte levels, one column for each step in time and one row for each
 * frequency bin. Samples are clipped, mixed down to one channel and queued; overlapping windows of
 * the queue go through a real FFT, and the loudest level in each bin is kept for the column being
 * built. When the grid reaches its column limit, neighbouring columns are merged in pairs and each
 * new column then spans twice as many transforms, so memory stays bounded however long the input
 * is. Calls to process() come first and finish() once at the end, since it moves the result out.
 * Reading a file drives the same analyser block by block and can feed a DTMF receiver in the same
 * pass.
 */
#include <pipirun/spectrogram.h>

#include "audiosource.h"
#include "framereader.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <numbers>
#include <numeric>

namespace pipirun {

namespace {

// FFTW's planner is not thread-safe; only its execute is.
std::mutex &plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// NaN has to be caught first because std::clamp passes it through, and a single one would spread
// to every bin of each window that holds it. Infinities end at -1 or 1.
float clipped(float sample)
{
    if (std::isnan(sample)) {
        return 0;
    }
    return std::clamp(sample, -1.0f, 1.0f);
}

// Samples over all channels, as the receiver reads files: its resampler works much faster on
// large blocks.
constexpr std::int64_t kBlockSamples = 1 << 16;

// Frames mixed down at a time before their windows are analysed.
constexpr std::size_t kStretchFrames = 1 << 14;

} // namespace

// Owns the FFT's buffers together with the plan made for them: the plan keeps their addresses, so
// they must live as long as it does. A real input of n samples gives n / 2 + 1 complex bins.
struct SpectrumAnalyser::Transform
{
    explicit Transform(int size)
        : input(fftwf_alloc_real(static_cast<std::size_t>(size)))
        , output(fftwf_alloc_complex(static_cast<std::size_t>(size / 2 + 1)))
    {
        const std::lock_guard lock(plannerMutex());
        plan = fftwf_plan_dft_r2c_1d(size, input, output, FFTW_ESTIMATE);
    }
    ~Transform()
    {
        // Destroying a plan touches the planner's shared state too, so it needs the same lock as
        // making one.
        const std::lock_guard lock(plannerMutex());
        fftwf_destroy_plan(plan);
        fftwf_free(output);
        fftwf_free(input);
    }
    Transform(const Transform &) = delete;
    Transform &operator=(const Transform &) = delete;

    float *input;
    fftwf_complex *output;
    fftwf_plan plan = nullptr;
};

SpectrumAnalyser::SpectrumAnalyser(double rateHz, int channels)
    : rateHz_(rateHz)
    , channels_(channels)
{
    // Written as a negated range so that a NaN rate, for which every comparison is false, is
    // refused as well.
    if (!(rateHz >= DtmfReceiver::kMinRateHz && rateHz <= DtmfReceiver::kMaxRateHz)) {
        throw ReceiverError("a sample rate of " + std::to_string(rateHz)
                            + " Hz cannot be pictured");
    }
    if (channels < 1 || channels > DtmfReceiver::kMaxChannels) {
        throw ReceiverError(std::to_string(channels) + " channels cannot be pictured");
    }
    // Rounded up to a power of two, which FFTW transforms fast: 400 frames become 512.
    windowFrames_ = static_cast<int>(
        std::bit_ceil(static_cast<unsigned>(std::ceil(rateHz * kMinWindowSeconds))));
    hopFrames_ = std::max(1, static_cast<int>(std::lround(rateHz * kHopSeconds)));
    transform_ = std::make_unique<Transform>(windowFrames_);
    hann_.resize(static_cast<std::size_t>(windowFrames_));
    for (int i = 0; i < windowFrames_; ++i) {
        hann_[static_cast<std::size_t>(i)]
            = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / windowFrames_));
    }
    spectrogram_.binHz = rateHz / windowFrames_;
    spectrogram_.rows = static_cast<int>(kTopHz / spectrogram_.binHz) + 1;
    spectrogram_.hopSeconds = hopFrames_ / rateHz;
    column_.assign(static_cast<std::size_t>(spectrogram_.rows), 0);
    // Half a window of silence first, so that column 0 is centred on the first frame.
    mono_.assign(static_cast<std::size_t>(windowFrames_ / 2), 0.0f);
}

// Defined here, where Transform is a complete type that can be deleted.
SpectrumAnalyser::~SpectrumAnalyser() = default;

// Blocks may end anywhere, even inside a frame: of five stereo samples, two frames are mixed and
// the fifth sample waits in partialFrame_ for the next call.
void SpectrumAnalyser::process(std::span<const float> samples)
{
    std::size_t at = 0;
    // First the rest of a frame the last block split.
    while (!partialFrame_.empty() && at < samples.size()) {
        partialFrame_.push_back(clipped(samples[at++]));
        if (static_cast<int>(partialFrame_.size()) == channels_) {
            mono_.push_back(std::accumulate(partialFrame_.begin(), partialFrame_.end(), 0.0f)
                            / static_cast<float>(channels_));
            ++frames_;
            partialFrame_.clear();
            analyseWaiting();
        }
    }
    // Then whole frames, a stretch at a time, so that a long block waits in no long buffer.
    const auto channels = static_cast<std::size_t>(channels_);
    while (samples.size() - at >= channels) {
        const std::size_t frames = std::min((samples.size() - at) / channels, kStretchFrames);
        const std::size_t start = mono_.size();
        mono_.resize(start + frames);
        for (std::size_t frame = 0; frame < frames; ++frame, at += channels) {
            float sum = 0;
            for (std::size_t channel = 0; channel < channels; ++channel) {
                sum += clipped(samples[at + channel]);
            }
            mono_[start + frame] = sum / static_cast<float>(channels);
        }
        frames_ += static_cast<std::int64_t>(frames);
        analyseWaiting();
    }
    for (; at < samples.size(); ++at) {
        partialFrame_.push_back(clipped(samples[at]));
    }
}

// Consumed frames are only skipped by monoStart_ and erased once they fill a window, which saves
// moving the queue at every hop. With a window of 512, a hop of 128 and 1,024 frames queued,
// windows start at 0 to 512, monoStart_ reaches 640 and 384 frames stay.
void SpectrumAnalyser::analyseWaiting()
{
    const auto window = static_cast<std::size_t>(windowFrames_);
    while (mono_.size() - monoStart_ >= window) {
        analyseWindow(mono_.data() + monoStart_);
        monoStart_ += static_cast<std::size_t>(hopFrames_);
    }
    if (monoStart_ >= window) {
        mono_.erase(mono_.begin(), mono_.begin() + static_cast<std::ptrdiff_t>(monoStart_));
        monoStart_ = 0;
    }
}

void SpectrumAnalyser::analyseWindow(const float *window)
{
    for (int i = 0; i < windowFrames_; ++i) {
        transform_->input[i] = window[i] * hann_[static_cast<std::size_t>(i)];
    }
    fftwf_execute(transform_->plan);
    // A full-scale sine peaks at a quarter of the window's length under Hann's window.
    const float fullScale = static_cast<float>(windowFrames_) / 4;
    const float toFullScale = 1 / (fullScale * fullScale);
    for (int row = 0; row < spectrogram_.rows; ++row) {
        const float re = transform_->output[row][0];
        const float im = transform_->output[row][1];
        // The small addend turns silence into about -300 dB instead of minus infinity, which
        // lround could not convert.
        const float db = 10 * std::log10((re * re + im * im) * toFullScale + 1e-30f);
        const auto level = static_cast<std::uint8_t>(std::clamp(
            std::lround((db - Spectrogram::kFloorDb) / Spectrogram::kLevelStepDb), 0L, 255L));
        std::uint8_t &kept = column_[static_cast<std::size_t>(row)];
        // The first transform of a column overwrites what the last column left, so column_ is
        // never cleared in between.
        kept = pendingTransforms_ == 0 ? level : std::max(kept, level);
    }
    if (++pendingTransforms_ == mergedColumns_) {
        keepColumn();
    }
}

void SpectrumAnalyser::keepColumn()
{
    spectrogram_.levels.insert(spectrogram_.levels.end(), column_.begin(), column_.end());
    pendingTransforms_ = 0;
    if (spectrogram_.columns() < kMaxColumns) {
        return;
    }
    const auto rows = static_cast<std::size_t>(spectrogram_.rows);
    std::vector<std::uint8_t> &levels = spectrogram_.levels;
    // Merging in place works because column c is written only after 2c and 2c + 1, which are never
    // behind it, have been read. kMaxColumns must be even for the pairs to cover every column.
    for (std::size_t column = 0; 2 * column + 1 < static_cast<std::size_t>(kMaxColumns); ++column) {
        for (std::size_t row = 0; row < rows; ++row) {
            levels[column * rows + row]
                = std::max(levels[2 * column * rows + row], levels[(2 * column + 1) * rows + row]);
        }
    }
    levels.resize(levels.size() / 2);
    mergedColumns_ *= 2;
    spectrogram_.hopSeconds = mergedColumns_ * hopFrames_ / rateHz_;
    // The middle of the first column's transforms: four of them, centred at 0, 1, 2 and 3 hops,
    // give 1.5 hops.
    spectrogram_.firstColumnSeconds = (mergedColumns_ - 1) * hopFrames_ / rateHz_ / 2;
}

Spectrogram SpectrumAnalyser::finish()
{
    // Half a window of silence last, so that the last column is centred on the last frame.
    const std::int64_t given = frames_;
    // An unfinished frame is dropped, or the silence would complete it and be counted from the
    // wrong channel. The frame count was taken beforehand because process() counts the silence
    // too.
    partialFrame_.clear();
    process(std::vector<float>(static_cast<std::size_t>(windowFrames_ / 2 * channels_), 0.0f));
    if (pendingTransforms_ > 0) {
        keepColumn();
    }
    spectrogram_.durationSeconds = static_cast<double>(given) / rateHz_;
    return std::move(spectrogram_);
}

Spectrogram spectrogramOfFile(const std::string &path, const DtmfReceiver::DigitHandler &onDigit,
                              const AudioFileOptions &options)
{
    // Declared before the reader, which refers to it, and so destroyed after it.
    AudioSource source(path, options.stop, options.stallLimit);
    const std::unique_ptr<FrameReader> file = openFrameReader(source);
    const int channels = file->channels();
    std::unique_ptr<SpectrumAnalyser> analyser;
    std::unique_ptr<DtmfReceiver> receiver;
    try {
        analyser = std::make_unique<SpectrumAnalyser>(file->rateHz(), channels);
        if (onDigit) {
            receiver = std::make_unique<DtmfReceiver>(
                file->rateHz(), onDigit,
                DtmfReceiverOptions { .channels = channels, .rejectedTonesHz = {} });
        }
    } catch (const ReceiverError &error) {
        throw AudioFileError(AudioFileError::Kind::NotAudio, path + ": " + error.what());
    }
    // The analyser's constructor has already refused a channel count below 1, so this cannot
    // divide by zero. Stereo gives 32,768 frames a block.
    const std::int64_t blockFrames = std::max<std::int64_t>(1, kBlockSamples / channels);
    std::vector<float> interleaved(static_cast<std::size_t>(blockFrames * channels));
    for (;;) {
        if (options.stop.stop_requested()) {
            throw AudioFileError(AudioFileError::Kind::Cancelled, path + ": cancelled");
        }
        const std::int64_t frames = file->read(interleaved.data(), blockFrames);
        if (frames <= 0) {
            break;
        }
        const std::span<const float> block(interleaved.data(),
                                           static_cast<std::size_t>(frames * channels));
        analyser->process(block);
        if (receiver) {
            receiver->process(block);
        }
    }
    // A stall or a stop can look to the reader like a plain end; without this check a recording
    // cut short would be returned as a whole one.
    source.throwIfInterrupted();
    if (receiver) {
        receiver->finish();
    }
    return analyser->finish();
}

} // namespace pipirun
