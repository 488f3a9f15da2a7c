// Plays short sounds through an ALSA device on a thread of its own, so that
// neither a slow sound server nor a lost one holds up the caller. No
// windowing code.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace pipirun {

class ChimePlayer
{
public:
    // Called on the player's thread when a sound could not be played.
    using FailureHandler = std::function<void(const std::string &reason)>;

    // `rateHz`: mono 16-bit samples at this rate; ALSA converts them where needed.
    ChimePlayer(std::string device, int rateHz, FailureHandler onFailure = {});
    ~ChimePlayer(); // a sound still playing is cut short
    ChimePlayer(const ChimePlayer &) = delete;
    ChimePlayer &operator=(const ChimePlayer &) = delete;

    // Returns at once. While a sound plays, a new one is dropped: chimes
    // that arrive together are heard as one.
    void play(std::span<const int16_t> samples);

private:
    void run();
    bool playNow(std::span<const int16_t> samples, std::string &reason);

    const std::string m_device;
    const int m_rateHz;
    const FailureHandler m_onFailure;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<int16_t> m_queued;
    bool m_playing = false;
    bool m_quitting = false;
    std::thread m_thread;
};

} // namespace pipirun
