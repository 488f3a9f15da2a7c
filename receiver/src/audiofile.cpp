#include <pipirun/receiver.h>

#include <memory>
#include <string>
#include <vector>

#include "audiosource.h"
#include "framereader.h"

namespace pipirun {

namespace {

constexpr std::int64_t kBlockFrames = 8192;

using Kind = AudioFileError::Kind;

} // namespace

AudioFileSummary decodeAudioFile(const std::string &path, const DtmfReceiver::DigitHandler &onDigit,
                                 const AudioFileOptions &options)
{
    AudioSource source(path, options.stop, options.stallLimit);
    const std::unique_ptr<FrameReader> file = openFrameReader(source);
    const int channels = file->channels();
    const double rateHz = file->rateHz();
    if (channels < 1) {
        throw AudioFileError(Kind::NotAudio, path + ": the file has no sound channel");
    }
    if (rateHz < DtmfReceiver::kMinRateHz || rateHz > DtmfReceiver::kMaxRateHz) {
        throw AudioFileError(Kind::NotAudio,
                             path + ": the sample rate of "
                                 + std::to_string(static_cast<long long>(rateHz))
                                 + " Hz is not usable audio");
    }

    DtmfReceiver receiver(rateHz, onDigit);
    std::vector<float> interleaved(static_cast<std::size_t>(kBlockFrames * channels));
    std::vector<float> firstChannel(static_cast<std::size_t>(kBlockFrames));
    AudioFileSummary summary { rateHz, 0, false };
    for (;;) {
        if (options.stop.stop_requested()) {
            throw AudioFileError(Kind::Cancelled, path + ": cancelled");
        }
        const std::int64_t frames = file->read(interleaved.data(), kBlockFrames);
        if (frames <= 0) {
            break;
        }
        for (std::int64_t frame = 0; frame < frames; ++frame) {
            firstChannel[static_cast<std::size_t>(frame)]
                = interleaved[static_cast<std::size_t>(frame * channels)];
        }
        receiver.process({ firstChannel.data(), static_cast<std::size_t>(frames) });
        summary.framesRead += frames;
    }
    source.throwIfInterrupted();
    receiver.finish();
    summary.endedEarly = file->endedEarly(summary.framesRead);
    if (const std::int64_t damaged = file->firstDamagedFrame(); damaged >= 0) {
        summary.firstDamageSeconds = static_cast<double>(damaged) / rateHz;
    }
    return summary;
}

std::vector<HeardDigit> decodeAudioFile(const std::string &path, const AudioFileOptions &options)
{
    std::vector<HeardDigit> digits;
    decodeAudioFile(
        path, [&digits](const HeardDigit &digit) { digits.push_back(digit); }, options);
    return digits;
}

} // namespace pipirun
