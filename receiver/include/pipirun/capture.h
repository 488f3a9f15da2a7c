// Live capture from an ALSA device (through PulseAudio or PipeWire on a desktop) into the
// DTMF receiver. No windowing code.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pipirun/receiver.h>

namespace pipirun {

struct CaptureDevice
{
    std::string name; // for LiveReceiver, such as "default" or "sysdefault:CARD=PCH"
    std::string description;
};

// ALSA's capture devices, "default" first when it is there.
std::vector<CaptureDevice> listCaptureDevices();

// Captures on a thread of its own from start() to stop().
class LiveReceiver
{
public:
    struct Handlers
    {
        std::function<void(const HeardDigit &)> onDigit; // start times from start()
        std::function<void(float peakLevel)> onLevel; // 0 to 1, about 20 times a second
        std::function<void(const std::string &reason)> onError; // capture has stopped
    };

    // All handlers are called on the capture thread; any may be empty.
    LiveReceiver(std::string device, Handlers handlers);
    ~LiveReceiver(); // stops and joins
    LiveReceiver(const LiveReceiver &) = delete;
    LiveReceiver &operator=(const LiveReceiver &) = delete;

    // Opens the device and starts capturing. Throws ReceiverError with a plain reason when
    // the device cannot be opened or set up; does nothing while running.
    void start();
    // Ends the capture and waits for the thread; no handler is called after it returns.
    // Must not be called from a handler.
    void stop();
    bool isRunning() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace pipirun
