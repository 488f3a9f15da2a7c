// One playback stream on ALSA's "default" device, mono 16-bit at the clips'
// rate, that counts as played only what the device shows it has played.
#pragma once

#include <alsa/asoundlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

namespace chimo32 {

using SteadyClock = std::chrono::steady_clock;

// The longest the device may go without playing anything before it counts as
// hung. A sink waking from suspend can take seconds; a server that went away
// is reported at once through its connection, long before this. A call ends
// within 3 s of a stall: the device's last progress may be seen a few tens of
// milliseconds after the stall itself.
inline constexpr std::chrono::milliseconds kStallTimeout { 2900 };

// Every call may block inside the sound client (a hung server holds it for
// the client's own 30 s), so the stream runs on a thread that its caller can
// leave behind. Its own waits end at the stall deadline. A failure leaves
// its cause in error().
class AlsaStream
{
public:
    // `progressed` hears each time the device shows that more has been played.
    explicit AlsaStream(std::function<void(SteadyClock::time_point)> progressed);
    ~AlsaStream(); // drops what has not been played
    AlsaStream(const AlsaStream &) = delete;
    AlsaStream &operator=(const AlsaStream &) = delete;

    bool open();
    bool write(std::span<const int16_t> samples);
    // Returns once the device shows that the last sample written has been played.
    bool drain();

    int error() const { return error_; }

private:
    int configure();
    bool waitForRoom();
    bool keepFed();
    bool startIfWaiting();
    bool measurePlayed();
    bool stalled() const;
    std::uint64_t mayHavePlayedFrames(SteadyClock::time_point now) const;
    bool recoverOrFail(int alsaError);
    bool fail(int alsaError);

    std::function<void(SteadyClock::time_point)> progressed_;
    snd_pcm_t *pcm_ = nullptr;
    snd_pcm_uframes_t bufferFrames_ = 0;
    snd_pcm_uframes_t periodFrames_ = 0;
    // Counted from the start of the stream, across recoveries.
    std::uint64_t writtenFrames_ = 0; // audio and the silence that keeps the device fed
    std::uint64_t audioFrames_ = 0; // what must be heard
    std::uint64_t playedFrames_ = 0; // what the device showed as played
    SteadyClock::time_point lastProgress_;
    SteadyClock::time_point lastLook_;
    // The device cannot play faster than real time: a claim beyond this is not believed.
    bool paceStarted_ = false;
    std::uint64_t paceFrames_ = 0;
    SteadyClock::time_point paceStart_;
    bool recoveredSinceProgress_ = false;
    int error_ = 0;
};

} // namespace chimo32
