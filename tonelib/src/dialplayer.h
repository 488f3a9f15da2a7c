// Plays a dial string into one output stream: tones, the pauses between them
// and the waits, as one continuous run of samples.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "toneclips.h"

namespace chimo32 {

// Where the samples go: opened once per dial string, written in order, then
// drained. Every call reports whether the output still works.
class ToneSink
{
public:
    virtual ~ToneSink() = default;

    virtual bool open() = 0;
    virtual bool write(std::span<const int16_t> samples) = 0;
    // Returns once the last sample written has been heard.
    virtual bool drain() = 0;
};

// Waits that are not part of any stream: a dial string without a tone never
// opens the output.
class Sleeper
{
public:
    virtual ~Sleeper() = default;

    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

class ThreadSleeper final : public Sleeper
{
public:
    void sleepFor(std::chrono::milliseconds duration) override;
};

// A new stream can lose its first few milliseconds on the way to a sound server.
inline constexpr std::chrono::milliseconds kLeadIn { 30 };
// Clips alone leave 10 ms between two tones, too little for receivers to hear
// "11" as two digits. With this the pause is 40 ms and a key's period 130 ms,
// above the minimum pause of 30 ms and period of 120 ms of Japan's Terminal
// Equipment Regulations (端末設備等規則), Appended Table 2.
inline constexpr std::chrono::milliseconds kInterTonePause { 30 };

constexpr std::size_t framesFor(std::chrono::milliseconds duration)
{
    // Rounded up: a pause is never shorter than asked.
    return static_cast<std::size_t>((duration.count() * kSampleRateHz + 999) / 1000);
}

// Writes `frames` frames of silence in blocks of at most a clip's length.
bool writeSilence(ToneSink &sink, std::size_t frames);

// Plays `dial` (see dialAction()). Returns false as soon as the output fails;
// nothing after the failure is written.
bool playDialString(std::string_view dial, ToneSink &sink, Sleeper &sleeper);

} // namespace chimo32
