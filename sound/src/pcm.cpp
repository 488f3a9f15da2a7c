/*
 * Opens an ALSA device for capture or playback and reports failure as a negative error code. The
 * device is opened first, then its hardware parameters are fixed, and only then its software
 * parameters, which are built from the period size the hardware step wrote into the layout.
 * Callers must size their buffers from that layout, because the device may grant other values than
 * the request asked for.
 */
#include <pipirun/sound/pcm.h>

#include <cerrno>

namespace pipirun::sound {

namespace {

// Each call narrows one shared set of possible configurations, so an earlier choice limits the
// later ones: format, channels and rate win over buffer time, and buffer time over period time.
int configureHardware(snd_pcm_t *pcm, const PcmRequest &request, PcmLayout &layout)
{
    snd_pcm_hw_params_t *hardware = nullptr;
    snd_pcm_hw_params_alloca(&hardware);
    layout.rateHz = request.rateHz;
    layout.channels = request.channels;
    unsigned bufferTimeUs = request.bufferTimeUs;
    unsigned periodTimeUs = request.periodTimeUs;
    const bool playback = request.direction == SND_PCM_STREAM_PLAYBACK;
    if (int error = snd_pcm_hw_params_any(pcm, hardware); error < 0) {
        return error;
    }
    if (request.exactRate) {
        if (int error = snd_pcm_hw_params_set_rate_resample(pcm, hardware, 1); error < 0) {
            return error;
        }
    }
    if (int error = snd_pcm_hw_params_set_access(pcm, hardware, SND_PCM_ACCESS_RW_INTERLEAVED);
        error < 0) {
        return error;
    }
    if (int error = snd_pcm_hw_params_set_format(pcm, hardware, SND_PCM_FORMAT_S16); error < 0) {
        return error;
    }
    // A playback caller's samples are already laid out for its channel count, so another count is
    // an error. Capture takes the nearest: asked for 1, a device may give 2, and layout.channels
    // then says 2.
    if (int error = playback ? snd_pcm_hw_params_set_channels(pcm, hardware, request.channels)
                             : snd_pcm_hw_params_set_channels_near(pcm, hardware, &layout.channels);
        error < 0) {
        return error;
    }
    if (int error = snd_pcm_hw_params_set_rate_near(pcm, hardware, &layout.rateHz, nullptr);
        error < 0) {
        return error;
    }
    // The nearest rate can still differ: 44100 granted for 48000 would play slow and low.
    if (request.exactRate && layout.rateHz != request.rateHz) {
        return -EINVAL;
    }
    if (int error = snd_pcm_hw_params_set_buffer_time_near(pcm, hardware, &bufferTimeUs, nullptr);
        error < 0) {
        return error;
    }
    if (int error = snd_pcm_hw_params_set_period_time_near(pcm, hardware, &periodTimeUs, nullptr);
        error < 0) {
        return error;
    }
    if (int error = snd_pcm_hw_params(pcm, hardware); error < 0) {
        return error;
    }
    // Times become frames here: a 10 ms period granted at 48000 Hz is 480 frames.
    return snd_pcm_get_params(pcm, &layout.bufferFrames, &layout.periodFrames);
}

// Wakes a waiting stream a period at a time. Playback starts once a period
// is in, not when the buffer is full: a short dial string never fills it;
// capture is started by its stream.
int configureSoftware(snd_pcm_t *pcm, const PcmRequest &request, const PcmLayout &layout)
{
    snd_pcm_sw_params_t *software = nullptr;
    snd_pcm_sw_params_alloca(&software);
    if (int error = snd_pcm_sw_params_current(pcm, software); error < 0) {
        return error;
    }
    if (request.direction == SND_PCM_STREAM_PLAYBACK) {
        if (int error = snd_pcm_sw_params_set_start_threshold(pcm, software, layout.periodFrames);
            error < 0) {
            return error;
        }
    }
    if (int error = snd_pcm_sw_params_set_avail_min(pcm, software, layout.periodFrames);
        error < 0) {
        return error;
    }
    return snd_pcm_sw_params(pcm, software);
}

} // namespace

int openPcm(const std::string &device, const PcmRequest &request, PcmHandle &pcm, PcmLayout &layout)
{
    snd_pcm_t *opened = nullptr;
    // Non-blocking mode makes reads and writes return -EAGAIN instead of waiting, so the streams
    // can bound their own waits.
    if (int error = snd_pcm_open(&opened, device.c_str(), request.direction, SND_PCM_NONBLOCK);
        error < 0) {
        return error;
    }
    // From here pcm holds the device, even when configuring it fails.
    pcm.reset(opened);
    if (int error = configureHardware(opened, request, layout); error < 0) {
        return error;
    }
    return configureSoftware(opened, request, layout);
}

} // namespace pipirun::sound
