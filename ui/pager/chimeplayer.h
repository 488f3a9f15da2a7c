// Plays short sounds through an ALSA device on a thread of its own, so that
// neither a slow sound server nor a lost one holds up the caller. No
// windowing code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>

namespace pipirun {

class ChimePlayer
{
public:
    // Called on the player's thread when a sound could not be played; never
    // after the player has gone. It must not call the player.
    using FailureHandler = std::function<void(const std::string &reason)>;

    // `rateHz`: mono 16-bit samples at this rate; ALSA converts them where needed.
    ChimePlayer(std::string device, int rateHz, FailureHandler onFailure = {});
    // A sound still playing is cut short. A thread held up by a hung sound
    // server is waited for a moment, then left to end on its own.
    ~ChimePlayer();
    ChimePlayer(const ChimePlayer &) = delete;
    ChimePlayer &operator=(const ChimePlayer &) = delete;

    // Returns at once. While a sound plays, a new one is dropped: chimes
    // that arrive together are heard as one.
    void play(std::span<const int16_t> samples);

private:
    struct State;

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace pipirun
