// The sound output: ALSA's "default" device, mono 16-bit at the clips' rate.
#pragma once

#include <memory>
#include <string_view>
#include <thread>

#include "dialplayer.h"

namespace chimo32 {

struct StreamChannel;
enum class StreamRequest;

// Never blocks for long: the stream runs on a thread of its own, and every
// call gives up once the device has played nothing for the stall timeout,
// even while that thread is held inside the sound client. It reports success
// only for audio that the device shows as played.
class AlsaSink final : public ToneSink
{
public:
    AlsaSink();
    // Waits for the stream to close only while the stall timeout allows; a
    // close held by a hung sound client finishes on the stream thread.
    ~AlsaSink() override;
    AlsaSink(const AlsaSink &) = delete;
    AlsaSink &operator=(const AlsaSink &) = delete;

    bool open() override;
    bool write(std::span<const int16_t> samples) override;
    bool drain() override;

    // The errno value of the last failure.
    int error() const { return error_; }

private:
    bool run(StreamRequest request, std::span<const int16_t> samples = {});

    std::shared_ptr<StreamChannel> channel_;
    std::thread thread_;
    int error_ = 0;
};

// Plays `dial` on the default device; false (errno set) when it could not.
bool playOnSoundOutput(std::string_view dial);

} // namespace chimo32
