#include "alsasink.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace chimo32 {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char *kDeviceName = "default";
constexpr unsigned kChannels = 1;
constexpr int kAllowResampling = 1; // for devices that do not run at the clips' rate
// Room for the player thread to be kept off the CPU this long on a busy
// machine before the device runs dry; an underrun loses what was queued.
constexpr unsigned kBufferLatencyUs = 500'000;
// The longest the device may take no audio before we call it hung. A sink
// waking from suspend can take seconds; a server that went away is reported
// at once through its connection, long before this.
constexpr std::chrono::milliseconds kStallTimeoutMs { 3000 };
constexpr std::chrono::milliseconds kDrainPollMs { 2 };
constexpr snd_pcm_uframes_t kSilenceBlockFrames = 512;
constexpr int kRecoverSilently = 1;

// alsa-lib prints its errors to standard error; a library must not. The
// handler is process-wide.
void ignoreAlsaError(const char *, int, const char *, int, const char *, ...) { }

void silenceAlsaLib()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&ignoreAlsaError); });
}

std::chrono::microseconds durationOf(snd_pcm_uframes_t frames)
{
    return std::chrono::microseconds(frames * 1'000'000 / kSampleRateHz);
}

} // namespace

AlsaSink::~AlsaSink()
{
    if (pcm_ != nullptr) {
        // Drops whatever has not been played: after a failure nothing more is heard.
        snd_pcm_close(pcm_);
    }
}

bool AlsaSink::open()
{
    silenceAlsaLib();
    if (int error = snd_pcm_open(&pcm_, kDeviceName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        error < 0) {
        pcm_ = nullptr;
        return fail(error);
    }
    if (int error
        = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels,
                             kSampleRateHz, kAllowResampling, kBufferLatencyUs);
        error < 0) {
        return fail(error);
    }
    return true;
}

bool AlsaSink::write(std::span<const int16_t> samples)
{
    while (!samples.empty()) {
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples.data(), samples.size());
        if (written == -EAGAIN) {
            if (!waitForRoom()) {
                return false;
            }
        } else if (written < 0) {
            if (!recoverOrFail(static_cast<int>(written))) {
                return false;
            }
        } else {
            framesWritten_ += written;
            samples = samples.subspan(written);
        }
    }
    return true;
}

bool AlsaSink::waitForRoom()
{
    const int ready = snd_pcm_wait(pcm_, static_cast<int>(kStallTimeoutMs.count()));
    if (ready == 0) {
        return fail(-ETIMEDOUT);
    }
    return ready > 0 || recoverOrFail(ready);
}

// snd_pcm_drain() waits without a time limit inside the sound server's client
// library. Instead, keep the stream running on silence until the delay shows
// that the last sample written has been played, then close, which drops the
// silence.
bool AlsaSink::drain()
{
    const snd_pcm_uframes_t endOfAudio = framesWritten_;
    snd_pcm_uframes_t playedBefore = 0;
    auto lastProgress = SteadyClock::now();
    for (;;) {
        if (!keepFed() || !startIfWaiting()) {
            return false;
        }
        snd_pcm_sframes_t delay = 0;
        if (int error = snd_pcm_delay(pcm_, &delay); error < 0) {
            if (!recoverOrFail(error)) {
                return false;
            }
            continue;
        }
        const snd_pcm_uframes_t played = framesWritten_ - std::max<snd_pcm_sframes_t>(delay, 0);
        if (played >= endOfAudio) {
            return true;
        }
        if (played != playedBefore) {
            playedBefore = played;
            lastProgress = SteadyClock::now();
        } else if (SteadyClock::now() - lastProgress > kStallTimeoutMs) {
            return fail(-ETIMEDOUT);
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::microseconds>(durationOf(endOfAudio - played), kDrainPollMs));
    }
}

// A stream starts once its buffer is full. Until it runs, the delay says
// nothing about what was played (the pulse plugin may report 0).
bool AlsaSink::startIfWaiting()
{
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) {
        return true;
    }
    if (int error = snd_pcm_start(pcm_); error < 0) {
        return fail(error);
    }
    return true;
}

// Fills the free part of the buffer with silence without waiting, so that the
// stream never runs dry while the last samples play.
bool AlsaSink::keepFed()
{
    static constexpr std::array<int16_t, kSilenceBlockFrames> silence {};
    for (;;) {
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, silence.data(), silence.size());
        if (written == -EAGAIN) {
            return true;
        }
        if (written < 0) {
            return recoverOrFail(static_cast<int>(written));
        }
        framesWritten_ += written;
    }
}

// An underrun (the machine was busy) or a suspend is survivable; anything else
// means the output is gone.
bool AlsaSink::recoverOrFail(int alsaError)
{
    if (alsaError == -EPIPE || alsaError == -ESTRPIPE) {
        if (int error = snd_pcm_recover(pcm_, alsaError, kRecoverSilently); error < 0) {
            return fail(error);
        }
        return true;
    }
    return fail(alsaError);
}

bool AlsaSink::fail(int alsaError)
{
    errno = -alsaError;
    return false;
}

bool playOnSoundOutput(std::string_view dial)
{
    AlsaSink sink;
    ThreadSleepClock clock;
    return playDialString(dial, sink, clock);
}

} // namespace chimo32
