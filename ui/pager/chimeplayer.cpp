/*
 * Plays one sound at a time through ALSA on a thread that lives as long as the player. play()
 * copies the samples into the shared State and wakes run(), which passes them to playNow() and
 * then waits for the next. The device is opened for each sound and closed after it. The mutex
 * guards the flags and the queued samples but is free while a sound plays, so neither play() nor
 * the destructor has to wait for the device to get it.
 */
#include "chimeplayer.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace pipirun {

namespace {

using Clock = std::chrono::steady_clock;

// A new stream can lose its first milliseconds on the way to a sound server.
constexpr std::chrono::milliseconds kLeadIn { 30 };
constexpr unsigned kLatencyMicroseconds = 100'000;
// Beyond the sound's own length: what a working server needs to start and finish it.
constexpr std::chrono::seconds kGrace { 2 };
constexpr int kWaitStepMilliseconds = 10;
// snd_pcm_recover can report success on a device that is gone for good.
constexpr int kMaxRecoveries = 3;
constexpr std::chrono::seconds kEndingWait { 2 };

struct PcmCloser
{
    void operator()(snd_pcm_t *pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

std::string alsaReason(int error)
{
    return snd_strerror(error);
}

} // namespace

// Everything the player's thread touches, so that it may outlive the player.
struct ChimePlayer::State
{
    const std::string device;
    const int rateHz;
    const FailureHandler onFailure;

    // Guards queued, playing, quitting and ended. playNow() runs without it, which is why
    // isQuitting() takes it for itself.
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<int16_t> queued;
    bool playing = false;
    bool quitting = false;
    bool ended = false;

    bool isQuitting()
    {
        std::lock_guard lock(mutex);
        return quitting;
    }
    void run();
    bool playNow(std::span<const int16_t> samples, std::string &reason);
};

// The thread holds a shared_ptr of its own to the State. Members are built in the order they are
// declared, so m_state has to stand before m_thread.
ChimePlayer::ChimePlayer(std::string device, int rateHz, FailureHandler onFailure)
    : m_state(std::make_shared<State>(std::move(device), rateHz, std::move(onFailure)))
    , m_thread([state = m_state] { state->run(); })
{
}

ChimePlayer::~ChimePlayer()
{
    std::unique_lock lock(m_state->mutex);
    m_state->quitting = true;
    m_state->wake.notify_all();
    // run() sets ended with the mutex held, so once this wait succeeds the thread has only to
    // return and join() is short.
    if (m_state->wake.wait_for(lock, kEndingWait, [this] { return m_state->ended; })) {
        lock.unlock();
        m_thread.join();
    } else {
        // The thread's own reference keeps the State alive until run() returns, and quitting keeps
        // it from calling onFailure.
        m_thread.detach();
    }
}

void ChimePlayer::play(std::span<const int16_t> samples)
{
    {
        std::lock_guard lock(m_state->mutex);
        // playing stays set until run() has finished the sound, so queued is not overwritten
        // before the thread has taken it.
        if (m_state->playing || m_state->quitting)
            return;
        m_state->queued.assign(samples.begin(), samples.end());
        m_state->playing = true;
    }
    m_state->wake.notify_all();
}

void ChimePlayer::State::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return playing || quitting; });
        if (quitting)
            break;
        const std::vector<int16_t> samples = std::move(queued);
        lock.unlock();
        std::string reason;
        const bool played = playNow(samples, reason);
        lock.lock();
        // The mutex is held during the call: the destructor cannot get past the handler while it
        // runs, and a handler that called play() would lock up on the same mutex.
        if (!played && !quitting && onFailure)
            onFailure(reason);
        playing = false;
    }
    ended = true;
    wake.notify_all();
}

// Being cut short by quitting returns true, since that is no failure to report.
bool ChimePlayer::State::playNow(std::span<const int16_t> samples, std::string &reason)
{
    snd_pcm_t *opened = nullptr;
    // Non-blocking throughout, so that every wait below has a limit.
    int result = snd_pcm_open(&opened, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (result < 0) {
        reason = alsaReason(result);
        return false;
    }
    const Pcm pcm(opened);
    result = snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                static_cast<unsigned>(rateHz), 1, kLatencyMicroseconds);
    if (result < 0) {
        reason = alsaReason(result);
        return false;
    }

    std::vector<int16_t> stream(static_cast<std::size_t>(rateHz * kLeadIn.count() / 1000), 0);
    stream.insert(stream.end(), samples.begin(), samples.end());
    // 4000 samples at 8000 Hz become 4240 with the lead-in, which is 530 ms, so the deadline lies
    // 2.53 s ahead.
    const auto length = std::chrono::milliseconds(stream.size() * 1000 / rateHz);
    const Clock::time_point deadline = Clock::now() + length + kGrace;

    std::size_t written = 0;
    int recoveries = 0;
    while (written < stream.size()) {
        if (isQuitting())
            return true;
        if (Clock::now() > deadline) {
            reason = "the sound output does not take the sound";
            return false;
        }
        const snd_pcm_sframes_t frames
            = snd_pcm_writei(pcm.get(), stream.data() + written, stream.size() - written);
        // The buffer is full. The wait is limited to 10 ms, so that quitting and the deadline are
        // soon checked again.
        if (frames == -EAGAIN) {
            snd_pcm_wait(pcm.get(), kWaitStepMilliseconds);
            continue;
        }
        if (frames < 0) {
            // written has not moved, so the same samples are offered again after a recovery. The
            // count runs over the whole sound: a fourth error ends it.
            const int recovered = snd_pcm_recover(pcm.get(), static_cast<int>(frames), 1);
            if (recovered < 0 || ++recoveries > kMaxRecoveries) {
                reason = alsaReason(static_cast<int>(frames));
                return false;
            }
            continue;
        }
        written += static_cast<std::size_t>(frames);
    }
    // A sound shorter than the buffer never reaches the start threshold.
    if (snd_pcm_state(pcm.get()) == SND_PCM_STATE_PREPARED)
        snd_pcm_start(pcm.get());

    // Lets the sound play out; closing earlier would cut it off.
    while (snd_pcm_state(pcm.get()) == SND_PCM_STATE_RUNNING && !isQuitting()) {
        // Frames still to be heard; none left, or an error here, ends the wait as a success.
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm.get(), &delay) < 0 || delay <= 0)
            break;
        if (Clock::now() > deadline) {
            reason = "the sound output stopped playing";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMilliseconds));
    }
    return true;
}

} // namespace pipirun
