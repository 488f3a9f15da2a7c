// Plays short sounds through an ALSA device on a thread of its own, so that
// neither a slow sound server nor a lost one holds up the caller. No
// windowing code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace pipirun {

namespace sound {
class StreamWorker;
}

class ChimePlayer
{
public:
    // Called on the player's thread when a sound could not be played; never
    // after the player has stopped or gone. It must not call the player.
    using FailureHandler = std::function<void(const std::string &reason)>;

    // `rateHz`: mono 16-bit samples at this rate; ALSA converts them where needed.
    ChimePlayer(std::string device, int rateHz, FailureHandler onFailure = {});
    // Cuts a sound still playing short, without waiting for the sound server.
    ~ChimePlayer();
    ChimePlayer(const ChimePlayer &) = delete;
    ChimePlayer &operator=(const ChimePlayer &) = delete;

    // Returns at once. While a sound plays, a new one is dropped: chimes
    // that arrive together are heard as one.
    void play(std::span<const int16_t> samples);
    // Cuts the sound that plays short; returns at once.
    void stop();

private:
    const std::string device_;
    const int rateHz_;
    const std::shared_ptr<const FailureHandler> onFailure_;
    std::unique_ptr<sound::StreamWorker> worker_;
};

} // namespace pipirun
