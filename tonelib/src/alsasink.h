// The sound output: ALSA's "default" device, mono 16-bit at the clips' rate.
#pragma once

#include <memory>
#include <string_view>

#include "dialplayer.h"

namespace pipirun::sound {
class PlaybackStream;
class StreamWorker;
} // namespace pipirun::sound

namespace chimo32 {

// Never blocks for long: the stream runs on a worker thread, and every call
// gives up once the device has played nothing for the stall timeout, even
// while that thread is held inside the sound client. It reports success
// only for audio that the device shows as played.
class AlsaSink final : public ToneSink
{
public:
    AlsaSink();
    // Waits for the stream to close only while the stall timeout allows; a
    // close held by a hung sound client finishes on the worker thread.
    ~AlsaSink() override;
    AlsaSink(const AlsaSink &) = delete;
    AlsaSink &operator=(const AlsaSink &) = delete;

    bool open() override;
    bool write(std::span<const int16_t> samples) override;
    bool drain() override;

    // The errno value of the last failure.
    int error() const { return error_; }

private:
    template<class Step> bool run(Step step);

    std::unique_ptr<pipirun::sound::StreamWorker> worker_;
    std::shared_ptr<pipirun::sound::PlaybackStream> stream_;
    int error_ = 0;
};

// Plays `dial` on the default device; false (errno set) when it could not.
bool playOnSoundOutput(std::string_view dial);

} // namespace chimo32
