// The sound output: ALSA's "default" device, mono 16-bit at the clips' rate.
#pragma once

#include <alsa/asoundlib.h>

#include <string_view>

#include "dialplayer.h"

namespace chimo32 {

// Never blocks for long: writes and the final drain wait with a time limit, so
// a sound server that goes away or hangs ends the dial string instead of the
// caller. A failure leaves the cause in errno.
class AlsaSink final : public ToneSink
{
public:
    AlsaSink() = default;
    ~AlsaSink() override;
    AlsaSink(const AlsaSink &) = delete;
    AlsaSink &operator=(const AlsaSink &) = delete;

    bool open() override;
    bool write(std::span<const int16_t> samples) override;
    bool drain() override;

private:
    bool waitForRoom();
    bool keepFed();
    bool startIfWaiting();
    bool recoverOrFail(int alsaError);
    bool fail(int alsaError);

    snd_pcm_t *pcm_ = nullptr;
    snd_pcm_uframes_t framesWritten_ = 0;
};

// Plays `dial` on the default device; false (errno set) when it could not.
bool playOnSoundOutput(std::string_view dial);

} // namespace chimo32
