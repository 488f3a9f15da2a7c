/*
 * Decodes an audio file or stream into digits by joining a byte source, a frame reader and a
 * DtmfReceiver. The reader's channel count and rate are checked first, then blocks of frames go
 * from the reader to the receiver, which calls onDigit. After the last block, an interruption kept
 * by the source is thrown before the receiver is flushed and the summary completed. The second
 * overload collects the digits in a vector.
 */
#include <pipirun/receiver.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "audiosource.h"
#include "framereader.h"

namespace pipirun {

namespace {

// Read in blocks of this many samples over all channels: the resampler works much faster on
// large blocks than on small ones.
constexpr std::int64_t kBlockSamples = 1 << 16;

using Kind = AudioFileError::Kind;

} // namespace

AudioFileSummary decodeAudioFile(const std::string &path, const DtmfReceiver::DigitHandler &onDigit,
                                 const AudioFileOptions &options)
{
    // Declared before the reader that is opened on it, so it is destroyed after it.
    AudioSource source(path, options.stop, options.stallLimit);
    const std::unique_ptr<FrameReader> file = openFrameReader(source);
    const int channels = file->channels();
    const double rateHz = file->rateHz();
    if (channels < 1) {
        throw AudioFileError(Kind::NotAudio, path + ": the file has no sound channel");
    }
    if (channels > DtmfReceiver::kMaxChannels) {
        throw AudioFileError(
            Kind::NotAudio,
            path + ": the file has " + std::to_string(channels) + " channels, more than the "
                + std::to_string(DtmfReceiver::kMaxChannels) + " that are listened to");
    }
    // Checked ahead of the receiver's constructor, so that the caller gets a NotAudio error naming
    // the path.
    if (rateHz < DtmfReceiver::kMinRateHz || rateHz > DtmfReceiver::kMaxRateHz) {
        throw AudioFileError(Kind::NotAudio,
                             path + ": the sample rate of "
                                 + std::to_string(static_cast<long long>(rateHz))
                                 + " Hz is not usable audio");
    }

    DtmfReceiver receiver(rateHz, onDigit, { .channels = channels, .rejectedTonesHz = {} });
    AudioFileSummary summary { rateHz, 0, false };
    // Integer samples go to the receiver as they are, which converts them once on its way.
    const auto readAll = [&]<typename Sample>(Sample) {
        // Whole frames only: 6 channels give 10922 frames, or 65532 samples.
        const std::int64_t blockFrames = std::max<std::int64_t>(1, kBlockSamples / channels);
        std::vector<Sample> interleaved(static_cast<std::size_t>(blockFrames * channels));
        for (;;) {
            if (options.stop.stop_requested()) {
                throw AudioFileError(Kind::Cancelled, path + ": cancelled");
            }
            const std::int64_t frames = file->read(interleaved.data(), blockFrames);
            if (frames <= 0) {
                break;
            }
            receiver.process(std::span<const Sample>(interleaved.data(),
                                                     static_cast<std::size_t>(frames * channels)));
            summary.framesRead += frames;
            if (options.onProgress) {
                options.onProgress(
                    { static_cast<double>(summary.framesRead) / rateHz, source.fractionRead() });
            }
        }
    };
    if (file->holdsShortSamples()) {
        // The argument's value is not used; its type alone picks the sample type of the buffer and
        // of the calls.
        readAll(std::int16_t {});
    } else {
        readAll(float {});
    }
    // A stream that stalls, fails or is cancelled has its socket closed, which looks like an
    // ordinary end to the reader. Without this check, a cut-off stream would pass for a complete
    // one.
    source.throwIfInterrupted();
    receiver.finish();
    summary.endedEarly = file->endedEarly(summary.framesRead);
    // A negative frame means no damage and leaves the field at -1. Frame 24000 at 48 kHz gives 0.5
    // s.
    if (const std::int64_t damaged = file->firstDamagedFrame(); damaged >= 0) {
        summary.firstDamageSeconds = static_cast<double>(damaged) / rateHz;
    }
    return summary;
}

// An error thrown midway passes through, and the digits heard until then are lost with the vector;
// the other overload has handed them over by that time.
std::vector<HeardDigit> decodeAudioFile(const std::string &path, const AudioFileOptions &options)
{
    std::vector<HeardDigit> digits;
    decodeAudioFile(
        path, [&digits](const HeardDigit &digit) { digits.push_back(digit); }, options);
    return digits;
}

} // namespace pipirun
