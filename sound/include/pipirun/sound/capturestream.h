// One capture stream, 16-bit, whose channels come out interleaved as samples
// from -1 to 1.
#pragma once

#include <string>
#include <vector>

#include <pipirun/sound/pcm.h>
#include <pipirun/sound/streamworker.h>

namespace pipirun::sound {

// Runs on a worker's thread: any call may block inside the sound client. A
// device gives audio in real time, so one that gives none for the stall
// timeout has stalled (a stopped server says nothing at all). A failure
// leaves its cause, an errno value, in error().
class CaptureStream
{
public:
    // `preferredRateHz`: the device may give another, see rateHz().
    CaptureStream(std::string device, unsigned preferredRateHz, WorkerLink &link);
    CaptureStream(const CaptureStream &) = delete;
    CaptureStream &operator=(const CaptureStream &) = delete;

    // Opens, sets up and starts the device.
    bool open();
    unsigned rateHz() const { return layout_.rateHz; }
    // As few as the device gives; a sound server mixes its own down to one.
    unsigned channels() const { return layout_.channels; }

    // Waits a little for audio and puts what came, interleaved, in `samples`, which stays
    // empty when none did. False once the device failed or stalled
    // (ETIMEDOUT), or the worker was asked to stop (ECANCELED).
    bool read(std::vector<float> &samples);
    int error() const { return error_; }

private:
    bool recoverOrFail(int alsaError);
    bool fail(int alsaError);

    const std::string device_;
    const unsigned preferredRateHz_;
    WorkerLink &link_;
    PcmHandle pcm_;
    PcmLayout layout_;
    std::vector<int16_t> interleaved_;
    Clock::time_point lastProgress_;
    bool recoveredSinceProgress_ = false;
    int error_ = 0;
};

} // namespace pipirun::sound
