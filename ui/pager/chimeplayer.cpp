#include "chimeplayer.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <memory>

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

ChimePlayer::ChimePlayer(std::string device, int rateHz, FailureHandler onFailure)
    : m_device(std::move(device))
    , m_rateHz(rateHz)
    , m_onFailure(std::move(onFailure))
    , m_thread(&ChimePlayer::run, this)
{
}

ChimePlayer::~ChimePlayer()
{
    {
        std::lock_guard lock(m_mutex);
        m_quitting = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void ChimePlayer::play(std::span<const int16_t> samples)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_playing || m_quitting)
            return;
        m_queued.assign(samples.begin(), samples.end());
        m_playing = true;
    }
    m_wake.notify_one();
}

void ChimePlayer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_playing || m_quitting; });
        if (m_quitting)
            return;
        const std::vector<int16_t> samples = std::move(m_queued);
        lock.unlock();
        std::string reason;
        const bool played = playNow(samples, reason);
        if (!played && m_onFailure)
            m_onFailure(reason);
        lock.lock();
        m_playing = false;
    }
}

bool ChimePlayer::playNow(std::span<const int16_t> samples, std::string &reason)
{
    snd_pcm_t *opened = nullptr;
    // Non-blocking throughout, so that every wait below has a limit.
    int result = snd_pcm_open(&opened, m_device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (result < 0) {
        reason = alsaReason(result);
        return false;
    }
    const Pcm pcm(opened);
    result = snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                static_cast<unsigned>(m_rateHz), 1, kLatencyMicroseconds);
    if (result < 0) {
        reason = alsaReason(result);
        return false;
    }

    std::vector<int16_t> stream(static_cast<std::size_t>(m_rateHz * kLeadIn.count() / 1000), 0);
    stream.insert(stream.end(), samples.begin(), samples.end());
    const auto length = std::chrono::milliseconds(stream.size() * 1000 / m_rateHz);
    const Clock::time_point deadline = Clock::now() + length + kGrace;
    const auto quitting = [this] {
        std::lock_guard lock(m_mutex);
        return m_quitting;
    };

    std::size_t written = 0;
    int recoveries = 0;
    while (written < stream.size()) {
        if (quitting())
            return true;
        if (Clock::now() > deadline) {
            reason = "the sound output does not take the sound";
            return false;
        }
        const snd_pcm_sframes_t frames
            = snd_pcm_writei(pcm.get(), stream.data() + written, stream.size() - written);
        if (frames == -EAGAIN) {
            snd_pcm_wait(pcm.get(), kWaitStepMilliseconds);
            continue;
        }
        if (frames < 0) {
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
    while (snd_pcm_state(pcm.get()) == SND_PCM_STATE_RUNNING && !quitting()) {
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
