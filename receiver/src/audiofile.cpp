#include <pipirun/receiver.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <sndfile.h>

namespace pipirun {

namespace {

// Read in blocks of this many samples over all channels: the resampler works much faster on
// large blocks than on small ones.
constexpr sf_count_t kBlockSamples = 1 << 16;

struct SndfileCloser
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};

// libsndfile reads a cut-off file as a shorter one and notes in its log, for each chunk whose
// header claims more than the file holds, the size it "should be".
bool headerClaimsMoreThanTheFileHolds(SNDFILE *file)
{
    std::string log(4096, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    return log.find("(should be") != std::string::npos;
}

} // namespace

AudioFileSummary decodeAudioFile(const std::string &path, const DtmfReceiver::DigitHandler &onDigit,
                                 DtmfReceiver::Options options)
{
    SF_INFO info {};
    const std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        throw ReceiverError(path + ": " + sf_strerror(nullptr));
    }
    if (info.channels < 1) {
        throw ReceiverError(path + ": the file has no sound channel");
    }
    if (info.channels > DtmfReceiver::kMaxChannels) {
        throw ReceiverError(path + ": the file has " + std::to_string(info.channels)
                            + " channels, more than the "
                            + std::to_string(DtmfReceiver::kMaxChannels) + " that are listened to");
    }
    if (info.samplerate < DtmfReceiver::kMinRateHz || info.samplerate > DtmfReceiver::kMaxRateHz) {
        throw ReceiverError(path + ": the sample rate of " + std::to_string(info.samplerate)
                            + " Hz is not usable audio");
    }

    options.channels = info.channels;
    DtmfReceiver receiver(info.samplerate, onDigit, std::move(options));
    const sf_count_t blockFrames = std::max<sf_count_t>(1, kBlockSamples / info.channels);
    std::vector<float> interleaved(static_cast<std::size_t>(blockFrames * info.channels));
    AudioFileSummary summary { static_cast<double>(info.samplerate), 0, false };
    for (;;) {
        const sf_count_t frames = sf_readf_float(file.get(), interleaved.data(), blockFrames);
        if (frames <= 0) {
            break;
        }
        receiver.process({ interleaved.data(), static_cast<std::size_t>(frames * info.channels) });
        summary.framesRead += frames;
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        throw ReceiverError(path + ": " + sf_strerror(file.get()));
    }
    receiver.finish();
    summary.endedEarly
        = summary.framesRead < info.frames || headerClaimsMoreThanTheFileHolds(file.get());
    return summary;
}

std::vector<HeardDigit> decodeAudioFile(const std::string &path, DtmfReceiver::Options options)
{
    std::vector<HeardDigit> digits;
    decodeAudioFile(
        path, [&digits](const HeardDigit &digit) { digits.push_back(digit); }, std::move(options));
    return digits;
}

} // namespace pipirun
