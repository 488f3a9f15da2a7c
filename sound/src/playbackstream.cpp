#include <pipirun/sound/playbackstream.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

namespace pipirun::sound {

namespace {

constexpr unsigned kChannels = 1;
// A whole telephone number fits, so that it is written at once, and this is
// PulseAudio's own latency for a stream that asks for none: an idle sink
// keeps it and plays the stream straight away. A stream asking for less
// makes the idle sink play out the silence it has already planned (up to 2 s)
// before it plays a sample: on a null sink, 1.3 s of tones took 2.5-3.2 s
// that way, and 1.3 s this way.
constexpr unsigned kBufferTimeUs = 2'000'000;
// What the device has taken is known to a period, so a stream ends up to a
// period late: short periods keep that small. On that 2 s buffer, 20 ms
// brings the idle sink's wait back (2.2-2.5 s for the same tones); 40 ms
// does not, and adds about 10 ms to a one-digit call on a sink that a
// recorder holds at low latency.
constexpr unsigned kPeriodTimeUs = 40'000;
// How often a waiting stream looks at the device's play position.
constexpr int kLookIntervalMs = 20;
constexpr std::chrono::milliseconds kDrainPoll { 2 };
// Clock jitter allowed to a device that reports its position ahead of real
// time, as a share of a second.
constexpr unsigned kPaceSlackPerSecond = 100;
constexpr snd_pcm_uframes_t kSilenceBlockFrames = 512;
constexpr int kRecoverSilently = 1;

} // namespace

PlaybackStream::PlaybackStream(std::string device, unsigned rateHz, WorkerLink &link)
    : device_(std::move(device))
    , rateHz_(rateHz)
    , link_(link)
{
}

bool PlaybackStream::open()
{
    lastProgress_ = lastLook_ = Clock::now();
    const PcmRequest request {
        .direction = SND_PCM_STREAM_PLAYBACK,
        .rateHz = rateHz_,
        .exactRate = true,
        .channels = kChannels,
        .bufferTimeUs = kBufferTimeUs,
        .periodTimeUs = kPeriodTimeUs,
    };
    if (int error = openPcm(device_, request, pcm_, layout_); error < 0) {
        return fail(error);
    }
    return true;
}

bool PlaybackStream::write(std::span<const int16_t> samples)
{
    while (!samples.empty()) {
        const snd_pcm_sframes_t written
            = snd_pcm_writei(pcm_.get(), samples.data(), samples.size());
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

bool PlaybackStream::waitForRoom()
{
    if (!startIfWaiting() || !measurePlayed()) {
        return false;
    }
    if (link_.stopRequested()) {
        return fail(-ECANCELED);
    }
    if (stalled()) {
        return fail(-ETIMEDOUT);
    }
    const int ready = snd_pcm_wait(pcm_.get(), kLookIntervalMs);
    return ready >= 0 || recoverOrFail(ready);
}

// snd_pcm_drain() waits without a time limit inside the sound server's client
// library. Instead, keep the stream running on silence until the device shows
// that the last sample written has been played; closing drops the silence.
bool PlaybackStream::drain()
{
    for (;;) {
        if (!keepFed() || !startIfWaiting() || !measurePlayed()) {
            return false;
        }
        if (playedFrames_ >= audioFrames_) {
            return true;
        }
        if (link_.stopRequested()) {
            return fail(-ECANCELED);
        }
        if (stalled()) {
            return fail(-ETIMEDOUT);
        }
        const auto left
            = std::chrono::microseconds((audioFrames_ - playedFrames_) * 1'000'000 / rateHz_);
        std::this_thread::sleep_for(std::min<std::chrono::microseconds>(left, kDrainPoll));
    }
}

// A stream starts once a period is in; one that waits for room, or drains,
// before that would wait for ever.
bool PlaybackStream::startIfWaiting()
{
    if (snd_pcm_state(pcm_.get()) != SND_PCM_STATE_PREPARED) {
        return true;
    }
    if (int error = snd_pcm_start(pcm_.get()); error < 0) {
        return recoverOrFail(error);
    }
    return true;
}

// Fills the free part of the buffer with silence without waiting, so that the
// stream never runs dry while the last samples play.
bool PlaybackStream::keepFed()
{
    static constexpr std::array<int16_t, kSilenceBlockFrames> silence {};
    snd_pcm_uframes_t fed = 0;
    while (fed < layout_.bufferFrames) {
        const snd_pcm_sframes_t written = snd_pcm_writei(
            pcm_.get(), silence.data(),
            std::min<snd_pcm_uframes_t>(silence.size(), layout_.bufferFrames - fed));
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
bool PlaybackStream::measurePlayed()
{
    const auto now = Clock::now();
    if (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_PREPARED) {
        lastLook_ = now; // not started: nothing plays
        return true;
    }
    snd_pcm_sframes_t avail = 0;
    snd_pcm_sframes_t delay = 0;
    if (int error = snd_pcm_avail_delay(pcm_.get(), &avail, &delay); error < 0) {
        return recoverOrFail(error);
    }
    const snd_pcm_sframes_t bufferFrames = static_cast<snd_pcm_sframes_t>(layout_.bufferFrames);
    const auto buffered = static_cast<std::uint64_t>(
        bufferFrames - std::clamp<snd_pcm_sframes_t>(avail, 0, bufferFrames));
    const std::uint64_t taken = writtenFrames_ - std::min(buffered, writtenFrames_);
    const std::uint64_t pastDelay = writtenFrames_
        - std::min(static_cast<std::uint64_t>(std::max<snd_pcm_sframes_t>(delay, 0)),
                   writtenFrames_);
    if (!paceStarted_) {
        paceStarted_ = true;
        paceFrames_ = playedFrames_;
        paceStart_ = now;
    }
    const std::uint64_t paced
        = paceFrames_ + framesIn(now - paceStart_) + rateHz_ / kPaceSlackPerSecond;
    const std::uint64_t played = std::min({ taken, pastDelay, paced });
    lastLook_ = now;
    if (played > playedFrames_) {
        playedFrames_ = played;
        lastProgress_ = now;
        recoveredSinceProgress_ = false;
        link_.progressed(now);
    }
    return true;
}

bool PlaybackStream::stalled() const
{
    return Clock::now() - lastProgress_ > kStallTimeout;
}

std::uint64_t PlaybackStream::framesIn(Clock::duration duration) const
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    return us <= 0 ? 0 : static_cast<std::uint64_t>(us) * rateHz_ / 1'000'000;
}

// The most the device can have played by `now`: what it showed at the last
// look, and real time since.
std::uint64_t PlaybackStream::mayHavePlayedFrames(Clock::time_point now) const
{
    return playedFrames_ + framesIn(now - lastLook_);
}

// An underrun (the machine was busy) or a suspend starts the device afresh,
// which drops whatever it still held: that is survivable only when all the
// audio can have been played already. Anything else means the output is gone.
bool PlaybackStream::recoverOrFail(int alsaError)
{
    if (alsaError != -EPIPE && alsaError != -ESTRPIPE) {
        return fail(alsaError);
    }
    if (mayHavePlayedFrames(Clock::now()) < audioFrames_) {
        return fail(alsaError);
    }
    // A device that fails again before playing anything is gone, however
    // often it agrees to start afresh.
    if (recoveredSinceProgress_) {
        return fail(alsaError);
    }
    if (int error = snd_pcm_recover(pcm_.get(), alsaError, kRecoverSilently); error < 0) {
        return fail(error);
    }
    recoveredSinceProgress_ = true;
    playedFrames_ = std::max(playedFrames_, writtenFrames_);
    paceStarted_ = false;
    return true;
}

bool PlaybackStream::fail(int alsaError)
{
    error_ = -alsaError;
    return false;
}

} // namespace pipirun::sound
