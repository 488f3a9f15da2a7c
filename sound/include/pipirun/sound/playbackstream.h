// One playback stream, mono 16-bit, that counts as played only what the
// device shows it has played.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <pipirun/sound/pcm.h>
#include <pipirun/sound/streamworker.h>

namespace pipirun::sound {

// Runs on a worker's thread: any call may block inside the sound client. Its
// own waits end at the stall deadline, or soon after the worker is asked to
// stop. A failure leaves its cause, an errno value, in error().
class PlaybackStream
{
public:
    PlaybackStream(std::string device, unsigned rateHz, WorkerLink &link);
    PlaybackStream(const PlaybackStream &) = delete;
    PlaybackStream &operator=(const PlaybackStream &) = delete;

    bool open();
    bool write(std::span<const int16_t> samples);
    // Returns once the device shows that the last sample written has been
    // played. Closing (the stream's end) drops what has not.
    bool drain();

    int error() const { return error_; }

private:
    bool waitForRoom();
    bool keepFed();
    bool startIfWaiting();
    bool measurePlayed();
    bool stalled() const;
    std::uint64_t framesIn(Clock::duration duration) const;
    std::uint64_t mayHavePlayedFrames(Clock::time_point now) const;
    bool recoverOrFail(int alsaError);
    bool fail(int alsaError);

    const std::string device_;
    const unsigned rateHz_;
    WorkerLink &link_;
    PcmHandle pcm_;
    PcmLayout layout_;
    // Counted from the start of the stream, across recoveries.
    std::uint64_t writtenFrames_ = 0; // audio and the silence that keeps the device fed
    std::uint64_t audioFrames_ = 0; // what must be heard
    std::uint64_t playedFrames_ = 0; // what the device showed as played
    Clock::time_point lastProgress_;
    Clock::time_point lastLook_;
    // The device cannot play faster than real time: a claim beyond this is not believed.
    bool paceStarted_ = false;
    std::uint64_t paceFrames_ = 0;
    Clock::time_point paceStart_;
    bool recoveredSinceProgress_ = false;
    int error_ = 0;
};

} // namespace pipirun::sound
