// The devices a person may choose to capture from, each with what to call it.
// On a desktop the sound server owns the cards, and ALSA reaches its sources
// only through one plug-in device ("pulse" or "pipewire"); so the server is
// asked what it has, and ALSA's own cards are offered only where no server
// answers. ALSA's other plug-ins (rate converters, "null", "jack"...) are
// left out: they are no place to hear a telephone from.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pipirun::sound {

struct CaptureDevice
{
    enum class Kind {
        Default, // ALSA's "default"
        Input, // a microphone or line input of the sound server
        Monitor, // what the sound server plays to one of its outputs
        Card, // a card's capture device, where no sound server answers
    };
    Kind kind;
    std::string name; // for ALSA's snd_pcm_open
    std::string description; // the input, the output monitored or the card; empty for Default

    bool operator==(const CaptureDevice &) const = default;
};

// What a sound server says of one of its sources.
struct ServerSource
{
    std::string name;
    std::string description;
    // For the monitor of an output: the output's own name and description.
    std::optional<std::string> monitoredSink;
    std::string monitoredSinkDescription;
};

// A capture device of a card, as the card's driver names it.
struct CardCapture
{
    std::string cardId; // "PCH", "Device"
    int device = 0;
    std::string cardName; // "HDA Intel PCH"
    std::string pcmName; // "ALC892 Analog"
};

// What the devices are chosen from.
struct CaptureInventory
{
    std::vector<std::string> alsaNames; // ALSA's named devices ("default", "pulse", ...)
    std::optional<std::vector<ServerSource>> serverSources; // empty when no server answered
    std::vector<CardCapture> cards;
};

// ALSA's "default", first in every choice and there even when nothing else is.
inline CaptureDevice defaultCaptureDevice()
{
    return { CaptureDevice::Kind::Default, "default", {} };
}

// The choice: Default first, then the inputs, then the monitors (or the cards).
std::vector<CaptureDevice> captureDevices(const CaptureInventory &inventory);

// Asks ALSA and the sound server; waits no longer than `serverWait` for a
// server that does not answer (a hung one holds its clients for half a minute).
CaptureInventory takeCaptureInventory(std::chrono::milliseconds serverWait);

// Long enough for a busy server, short enough for a list the user is opening.
inline constexpr std::chrono::milliseconds kServerWait { 500 };

inline std::vector<CaptureDevice> listCaptureDevices()
{
    return captureDevices(takeCaptureInventory(kServerWait));
}

} // namespace pipirun::sound
