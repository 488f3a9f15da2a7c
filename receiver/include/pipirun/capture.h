// Live capture from an ALSA device (through PulseAudio or PipeWire on a desktop) into the
// DTMF receiver. No windowing code.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pipirun/receiver.h>

namespace pipirun {

// Why listening paused, and when the device is opened again.
struct CaptureLoss
{
    enum class Kind {
        Stalled, // no sound came for the stall timeout: a hung server says nothing
        Failed, // the device or the server went away, or could not be opened again
    };
    Kind kind;
    std::string reason; // plain words, the sound system's own among them
    std::chrono::milliseconds retryIn;
    int error = 0; // the sound system's errno value, for a Failed one where it gave one
};

struct LiveReceiverOptions
{
    // Taken out before detection: a sound of our own that the device may hear.
    std::vector<double> rejectedTonesHz;
    // A device that cannot be opened at the start is tried again as a lost one
    // is, for a listener that must not give up (a sound server not yet up at
    // login); otherwise onError ends the listening.
    bool retryFirstOpen = false;
};

// Listens on a thread of its own from start() to stop(). A capture that is
// lost or stalls is opened again by itself, after a wait that grows while the
// device stays away; only a device that cannot be opened at the start ends it.
class LiveReceiver
{
public:
    struct Handlers
    {
        std::function<void(const HeardDigit &)> onDigit; // start times from start()
        std::function<void(float peakLevel)> onLevel; // 0 to 1, about 20 times a second
        std::function<void()> onListening; // the device is open, again after each loss
        std::function<void(const CaptureLoss &loss)> onLost; // listening pauses
        std::function<void(const std::string &reason)> onError; // listening has ended
    };

    using Options = LiveReceiverOptions;

    // All handlers are called on the capture thread; any may be empty. Every
    // channel the device gives is heard.
    LiveReceiver(std::string device, Handlers handlers, Options options = {});
    ~LiveReceiver(); // stops
    LiveReceiver(const LiveReceiver &) = delete;
    LiveReceiver &operator=(const LiveReceiver &) = delete;

    // Starts listening and returns at once: the device is opened on the capture
    // thread, since a hung sound server holds an open for half a minute. Does
    // nothing while running.
    void start();
    // Ends listening; no handler is called after it returns. Returns at once:
    // a device held by a hung server is closed on the capture thread later.
    // Must not be called from a handler.
    void stop();
    // After stop(): waits for the capture thread to close the device, as long
    // as it is not held by a hung server and no longer than `atMost`; false
    // when it was left behind.
    bool waitUntilClosed(std::chrono::steady_clock::duration atMost
                         = std::chrono::steady_clock::duration::max());
    bool isRunning() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace pipirun
