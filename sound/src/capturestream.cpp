#include <pipirun/sound/capturestream.h>

#include <cerrno>
#include <cstddef>

namespace pipirun::sound {

namespace {

constexpr unsigned kPeriodTimeUs = 10'000;
constexpr unsigned kBufferTimeUs = 200'000;
// How long a read waits for audio before it hands back what it has (nothing),
// so that its caller looks at the stop request.
constexpr int kWaitMs = 100;
constexpr int kRecoverSilently = 1;
constexpr float kFullScale = 32768.0f;

} // namespace

CaptureStream::CaptureStream(std::string device, unsigned preferredRateHz, WorkerLink &link)
    : device_(std::move(device))
    , preferredRateHz_(preferredRateHz)
    , link_(link)
{
}

bool CaptureStream::open()
{
    const PcmRequest request {
        .direction = SND_PCM_STREAM_CAPTURE,
        .rateHz = preferredRateHz_,
        .exactRate = false,
        .channels = 1,
        .bufferTimeUs = kBufferTimeUs,
        .periodTimeUs = kPeriodTimeUs,
    };
    if (int error = openPcm(device_, request, pcm_, layout_); error < 0) {
        return fail(error);
    }
    interleaved_.resize(layout_.periodFrames * layout_.channels);
    if (int error = snd_pcm_start(pcm_.get()); error < 0) {
        return fail(error);
    }
    // The stall clock starts with the stream: a server just started gives
    // its first block after about 2 s, and that is no fault.
    lastProgress_ = Clock::now();
    link_.progressed(lastProgress_);
    return true;
}

bool CaptureStream::read(std::vector<float> &samples)
{
    samples.clear();
    if (link_.stopRequested()) {
        return fail(-ECANCELED);
    }
    if (Clock::now() - lastProgress_ > kStallTimeout) {
        return fail(-ETIMEDOUT);
    }
    const int ready = snd_pcm_wait(pcm_.get(), kWaitMs);
    if (ready == 0) {
        return true;
    }
    const snd_pcm_sframes_t frames
        = ready < 0 ? ready : snd_pcm_readi(pcm_.get(), interleaved_.data(), layout_.periodFrames);
    if (frames == -EAGAIN || frames == 0) {
        return true;
    }
    if (frames < 0) {
        return recoverOrFail(static_cast<int>(frames));
    }
    lastProgress_ = Clock::now();
    recoveredSinceProgress_ = false;
    link_.progressed(lastProgress_);
    samples.resize(static_cast<std::size_t>(frames) * layout_.channels);
    for (std::size_t at = 0; at < samples.size(); ++at) {
        samples[at] = interleaved_[at] / kFullScale;
    }
    return true;
}

// An overrun (the machine was busy) or a suspend starts the device afresh. A
// device that fails again before giving audio is gone, however often it
// agrees to start afresh.
bool CaptureStream::recoverOrFail(int alsaError)
{
    if ((alsaError != -EPIPE && alsaError != -ESTRPIPE) || recoveredSinceProgress_) {
        return fail(alsaError);
    }
    if (int error = snd_pcm_recover(pcm_.get(), alsaError, kRecoverSilently); error < 0) {
        return fail(error);
    }
    recoveredSinceProgress_ = true;
    if (int error = snd_pcm_start(pcm_.get()); error < 0) {
        return fail(error);
    }
    return true;
}

bool CaptureStream::fail(int alsaError)
{
    error_ = -alsaError;
    return false;
}

} // namespace pipirun::sound
