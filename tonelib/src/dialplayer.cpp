/*
 * Turns a dial string into calls on a sink: one open, a lead-in of silence, clips and silence in
 * string order, then one drain. A string without a tone bypasses the sink and sleeps the sum of
 * its waits instead. The first sink call that fails ends the run with false.
 */
#include "dialplayer.h"

#include <algorithm>
#include <array>
#include <thread>

#include "dialactions.h"

namespace chimo32 {

void ThreadSleeper::sleepFor(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

namespace {

constexpr std::size_t kSilenceBlockFrames = kClipFrames;

bool isTone(char character)
{
    return dialAction(character).kind == DialAction::Kind::Tone;
}

std::chrono::milliseconds totalWait(std::string_view dial)
{
    std::chrono::milliseconds total {};
    for (char character : dial) {
        total += dialAction(character).wait;
    }
    return total;
}

} // namespace

// The last block may be shorter than the rest; zero frames write nothing and succeed.
bool writeSilence(ToneSink &sink, std::size_t frames)
{
    static constexpr std::array<int16_t, kSilenceBlockFrames> silence {};
    while (frames > 0) {
        const std::size_t block = std::min(frames, silence.size());
        if (!sink.write(std::span(silence).first(block))) {
            return false;
        }
        frames -= block;
    }
    return true;
}

bool playDialString(std::string_view dial, ToneSink &sink, Sleeper &sleeper)
{
    // An empty string also lands here, sleeps for zero and succeeds.
    if (std::ranges::none_of(dial, isTone)) {
        sleeper.sleepFor(totalWait(dial));
        return true;
    }
    if (!sink.open() || !writeSilence(sink, framesFor(kLeadIn))) {
        return false;
    }
    bool afterTone = false; // skipped bytes do not separate two tones
    for (char character : dial) {
        const DialAction action = dialAction(character);
        switch (action.kind) {
        case DialAction::Kind::Tone:
            // "1x2" gets this pause between its tones; "1@2" gets only the wait's second of
            // silence.
            if (afterTone && !writeSilence(sink, framesFor(kInterTonePause))) {
                return false;
            }
            if (!sink.write(toneClip(action.clip).samples())) {
                return false;
            }
            afterTone = true;
            break;
        case DialAction::Kind::Wait:
            if (!writeSilence(sink, framesFor(action.wait))) {
                return false;
            }
            afterTone = false;
            break;
        case DialAction::Kind::Skip:
            break;
        }
    }
    // Success hangs on this too: written samples may not have been heard yet.
    return sink.drain();
}

} // namespace chimo32
