// An ALSA device opened and set up for one stream, playback or capture.
#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <string>

namespace pipirun::sound {

struct PcmCloser
{
    void operator()(snd_pcm_t *pcm) const { snd_pcm_close(pcm); }
};
// Closing may wait on a hung sound server for the client's own 30 s: the
// last owner of a handle is a stream's own thread, never its caller's.
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

// Interleaved 16-bit samples.
struct PcmRequest
{
    snd_pcm_stream_t direction = SND_PCM_STREAM_PLAYBACK;
    unsigned rateHz = 0;
    // Playback needs its own rate (ALSA resamples for devices that do not run
    // at it); capture takes the nearest the device gives.
    bool exactRate = true;
    unsigned channels = 1; // as near as the device gives, for capture
    unsigned bufferTimeUs = 0;
    unsigned periodTimeUs = 0;
};

// What the device agreed to.
struct PcmLayout
{
    unsigned rateHz = 0;
    unsigned channels = 0;
    snd_pcm_uframes_t bufferFrames = 0;
    snd_pcm_uframes_t periodFrames = 0;
};

// Opens `device` non-blocking, so that every wait of a stream has a limit,
// and sets it up. Returns 0 or a negative ALSA error; `pcm` holds the device
// whenever it could be opened.
int openPcm(const std::string &device, const PcmRequest &request, PcmHandle &pcm,
            PcmLayout &layout);

} // namespace pipirun::sound
