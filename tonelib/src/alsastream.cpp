#include "alsastream.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

#include "toneclips.h"

namespace chimo32 {

namespace {

constexpr const char *kDeviceName = "default";
constexpr unsigned kChannels = 1;
constexpr int kAllowResampling = 1; // for devices that do not run at the clips' rate
// Room for the stream thread to be kept off the CPU this long on a busy
// machine before the device runs dry.
constexpr unsigned kBufferTimeUs = 500'000;
// The device takes the buffer a period at a time, so what it has taken is
// known to a period: short periods keep that close to what it has played.
constexpr unsigned kPeriodTimeUs = 20'000;
// How often a waiting stream looks at the device's play position.
constexpr int kLookIntervalMs = 20;
constexpr std::chrono::milliseconds kDrainPoll { 2 };
// Clock jitter allowed to a device that reports its position ahead of real time.
constexpr std::uint64_t kPaceSlackFrames = kSampleRateHz / 100;
constexpr snd_pcm_uframes_t kSilenceBlockFrames = 512;
constexpr int kRecoverSilently = 1;

std::uint64_t framesIn(SteadyClock::duration duration)
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    return us <= 0 ? 0 : static_cast<std::uint64_t>(us) * kSampleRateHz / 1'000'000;
}

std::chrono::microseconds durationOf(std::uint64_t frames)
{
    return std::chrono::microseconds(frames * 1'000'000 / kSampleRateHz);
}

} // namespace

AlsaStream::AlsaStream(std::function<void(SteadyClock::time_point)> progressed)
    : progressed_(std::move(progressed))
{
}

AlsaStream::~AlsaStream()
{
    if (pcm_ != nullptr) {
        snd_pcm_close(pcm_);
    }
}

bool AlsaStream::open()
{
    lastProgress_ = lastLook_ = SteadyClock::now();
    if (int error = snd_pcm_open(&pcm_, kDeviceName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        error < 0) {
        pcm_ = nullptr;
        return fail(error);
    }
    if (int error = configure(); error < 0) {
        return fail(error);
    }
    return true;
}

// As snd_pcm_set_params(), which makes periods of a quarter of the buffer.
int AlsaStream::configure()
{
    snd_pcm_hw_params_t *hardware = nullptr;
    snd_pcm_hw_params_alloca(&hardware);
    unsigned rateHz = kSampleRateHz;
    unsigned bufferTimeUs = kBufferTimeUs;
    unsigned periodTimeUs = kPeriodTimeUs;
    if (int error = snd_pcm_hw_params_any(pcm_, hardware); error < 0) {
        return error;
    }
    if (int error = snd_pcm_hw_params_set_rate_resample(pcm_, hardware, kAllowResampling);
        error < 0) {
        return error;
    }
    if (int error = snd_pcm_hw_params_set_access(pcm_, hardware, SND_PCM_ACCESS_RW_INTERLEAVED);
        error < 0) {
        return error;
    }
    if (int error = snd_pcm_hw_params_set_format(pcm_, hardware, SND_PCM_FORMAT_S16); error < 0) {
        return error;
    }
    if (int error = snd_pcm_hw_params_set_channels(pcm_, hardware, kChannels); error < 0) {
        return error;
    }
    if (int error = snd_pcm_hw_params_set_rate_near(pcm_, hardware, &rateHz, nullptr); error < 0) {
        return error;
    }
    if (rateHz != kSampleRateHz) {
        return -EINVAL;
    }
    if (int error = snd_pcm_hw_params_set_buffer_time_near(pcm_, hardware, &bufferTimeUs, nullptr);
        error < 0) {
        return error;
    }
    if (int error = snd_pcm_hw_params_set_period_time_near(pcm_, hardware, &periodTimeUs, nullptr);
        error < 0) {
        return error;
    }
    if (int error = snd_pcm_hw_params(pcm_, hardware); error < 0) {
        return error;
    }
    if (int error = snd_pcm_get_params(pcm_, &bufferFrames_, &periodFrames_); error < 0) {
        return error;
    }
    // Starts once the buffer is full; wakes a waiting writer a period at a time.
    snd_pcm_sw_params_t *software = nullptr;
    snd_pcm_sw_params_alloca(&software);
    if (int error = snd_pcm_sw_params_current(pcm_, software); error < 0) {
        return error;
    }
    if (int error = snd_pcm_sw_params_set_start_threshold(
            pcm_, software, bufferFrames_ / periodFrames_ * periodFrames_);
        error < 0) {
        return error;
    }
    if (int error = snd_pcm_sw_params_set_avail_min(pcm_, software, periodFrames_); error < 0) {
        return error;
    }
    return snd_pcm_sw_params(pcm_, software);
}

bool AlsaStream::write(std::span<const int16_t> samples)
{
    while (!samples.empty()) {
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples.data(), samples.size());
        if (written == -EAGAIN || written == 0) {
            if (!waitForRoom()) {
                return false;
            }
        } else if (written < 0) {
            if (!recoverOrFail(static_cast<int>(written))) {
                return false;
            }
        } else {
            writtenFrames_ += written;
            audioFrames_ = writtenFrames_;
            samples = samples.subspan(written);
        }
    }
    return true;
}

bool AlsaStream::waitForRoom()
{
    if (!startIfWaiting() || !measurePlayed()) {
        return false;
    }
    if (stalled()) {
        return fail(-ETIMEDOUT);
    }
    const int ready = snd_pcm_wait(pcm_, kLookIntervalMs);
    return ready >= 0 || recoverOrFail(ready);
}

// snd_pcm_drain() waits without a time limit inside the sound server's client
// library. Instead, keep the stream running on silence until the device shows
// that the last sample written has been played; closing drops the silence.
bool AlsaStream::drain()
{
    for (;;) {
        if (!keepFed() || !startIfWaiting() || !measurePlayed()) {
            return false;
        }
        if (playedFrames_ >= audioFrames_) {
            return true;
        }
        if (stalled()) {
            return fail(-ETIMEDOUT);
        }
        std::this_thread::sleep_for(std::min<std::chrono::microseconds>(
            durationOf(audioFrames_ - playedFrames_), kDrainPoll));
    }
}

// A stream starts once its buffer is full; one that waits for room without
// having started would wait for ever.
bool AlsaStream::startIfWaiting()
{
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) {
        return true;
    }
    if (int error = snd_pcm_start(pcm_); error < 0) {
        return recoverOrFail(error);
    }
    return true;
}

// Fills the free part of the buffer with silence without waiting, so that the
// stream never runs dry while the last samples play.
bool AlsaStream::keepFed()
{
    static constexpr std::array<int16_t, kSilenceBlockFrames> silence {};
    snd_pcm_uframes_t fed = 0;
    while (fed < bufferFrames_) {
        const snd_pcm_sframes_t written = snd_pcm_writei(
            pcm_, silence.data(), std::min<snd_pcm_uframes_t>(silence.size(), bufferFrames_ - fed));
        if (written == -EAGAIN || written == 0) {
            return true;
        }
        if (written < 0) {
            return recoverOrFail(static_cast<int>(written));
        }
        writtenFrames_ += written;
        fed += written;
    }
    return true;
}

// Played is what the device has both taken from the buffer and reports as
// past its delay, and no more than real time allows since it started: sound
// clients extrapolate the delay while a stalled server plays nothing.
bool AlsaStream::measurePlayed()
{
    const auto now = SteadyClock::now();
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) {
        lastLook_ = now; // not started: nothing plays
        return true;
    }
    snd_pcm_sframes_t avail = 0;
    snd_pcm_sframes_t delay = 0;
    if (int error = snd_pcm_avail_delay(pcm_, &avail, &delay); error < 0) {
        return recoverOrFail(error);
    }
    const auto buffered = static_cast<std::uint64_t>(
        bufferFrames_ - std::clamp<snd_pcm_sframes_t>(avail, 0, bufferFrames_));
    const std::uint64_t taken = writtenFrames_ - std::min(buffered, writtenFrames_);
    const std::uint64_t pastDelay = writtenFrames_
        - std::min(static_cast<std::uint64_t>(std::max<snd_pcm_sframes_t>(delay, 0)),
                   writtenFrames_);
    if (!paceStarted_) {
        paceStarted_ = true;
        paceFrames_ = playedFrames_;
        paceStart_ = now;
    }
    const std::uint64_t paced = paceFrames_ + framesIn(now - paceStart_) + kPaceSlackFrames;
    const std::uint64_t played = std::min({ taken, pastDelay, paced });
    lastLook_ = now;
    if (played > playedFrames_) {
        playedFrames_ = played;
        lastProgress_ = now;
        recoveredSinceProgress_ = false;
        progressed_(now);
    }
    return true;
}

bool AlsaStream::stalled() const
{
    return SteadyClock::now() - lastProgress_ > kStallTimeout;
}

// The most the device can have played by `now`: what it showed at the last
// look, and real time since.
std::uint64_t AlsaStream::mayHavePlayedFrames(SteadyClock::time_point now) const
{
    return playedFrames_ + framesIn(now - lastLook_);
}

// An underrun (the machine was busy) or a suspend starts the device afresh,
// which drops whatever it still held: that is survivable only when all the
// audio can have been played already. Anything else means the output is gone.
bool AlsaStream::recoverOrFail(int alsaError)
{
    if (alsaError != -EPIPE && alsaError != -ESTRPIPE) {
        return fail(alsaError);
    }
    if (mayHavePlayedFrames(SteadyClock::now()) < audioFrames_) {
        return fail(alsaError);
    }
    // A device that fails again before playing anything is gone, however
    // often it agrees to start afresh.
    if (recoveredSinceProgress_) {
        return fail(alsaError);
    }
    if (int error = snd_pcm_recover(pcm_, alsaError, kRecoverSilently); error < 0) {
        return fail(error);
    }
    recoveredSinceProgress_ = true;
    playedFrames_ = std::max(playedFrames_, writtenFrames_);
    paceStarted_ = false;
    return true;
}

bool AlsaStream::fail(int alsaError)
{
    error_ = -alsaError;
    return false;
}

} // namespace chimo32
