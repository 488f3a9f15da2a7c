// Plays arbitrary bytes as a dial string into a recording output, then again into one that
// fails at a call picked by the input, and checks what reached the output.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dialactions.h"
#include "dialplayer.h"
#include "toneclips.h"

namespace {

using chimo32::DialAction;

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// A tone clip, or a run of silent frames (consecutive silent writes merged).
struct Sound
{
    std::optional<std::size_t> clip;
    std::size_t silentFrames = 0;

    friend bool operator==(const Sound &, const Sound &) = default;
};

std::optional<std::size_t> clipOf(std::span<const int16_t> samples)
{
    for (std::size_t index = 0; index < chimo32::kClipCount; ++index) {
        const std::span<const int16_t> clip = chimo32::toneClip(index).samples();
        if (samples.data() == clip.data() && samples.size() == clip.size()) {
            return index;
        }
    }
    return std::nullopt;
}

// Records the sounds; the `failAtCall`-th call (open, write or drain, counted from 1) fails.
class RecordingSink final : public chimo32::ToneSink
{
public:
    explicit RecordingSink(std::size_t failAtCall = 0)
        : failAtCall_(failAtCall)
    {
    }

    bool open() override
    {
        check(!opened_, "opened once");
        opened_ = true;
        return call();
    }

    bool write(std::span<const int16_t> samples) override
    {
        check(opened_ && !drained_, "written between open and drain");
        if (const std::optional<std::size_t> clip = clipOf(samples)) {
            sounds_.push_back({ clip, 0 });
        } else {
            check(std::ranges::all_of(samples, [](int16_t s) { return s == 0; }),
                  "anything but a clip is silence");
            if (sounds_.empty() || sounds_.back().clip) {
                sounds_.push_back({});
            }
            sounds_.back().silentFrames += samples.size();
        }
        return call();
    }

    bool drain() override
    {
        check(opened_ && !drained_, "drained once after open");
        drained_ = true;
        return call();
    }

    std::size_t calls() const { return calls_; }
    const std::vector<Sound> &sounds() const { return sounds_; }

private:
    bool call()
    {
        check(failAtCall_ == 0 || calls_ < failAtCall_, "nothing after the failure");
        return ++calls_ != failAtCall_;
    }

    std::size_t failAtCall_;
    std::size_t calls_ = 0;
    bool opened_ = false;
    bool drained_ = false;
    std::vector<Sound> sounds_;
};

class RecordingSleeper final : public chimo32::Sleeper
{
public:
    void sleepFor(std::chrono::milliseconds duration) override { slept += duration; }

    std::chrono::milliseconds slept {};
};

// What the string should sound like, worked out from the dial table alone: the lead-in, then
// the tones in order; between two tones the waits between them, or the pause when there are none.
std::vector<Sound> expectedSounds(std::string_view dial)
{
    std::vector<Sound> sounds { Sound { {}, chimo32::framesFor(chimo32::kLeadIn) } };
    bool waited = true; // the lead-in stands in for the pause before the first tone
    for (const char character : dial) {
        const DialAction action = chimo32::dialAction(character);
        if (action.kind == DialAction::Kind::Wait) {
            if (sounds.back().clip) {
                sounds.push_back({});
            }
            sounds.back().silentFrames += chimo32::framesFor(action.wait);
            waited = true;
        } else if (action.kind == DialAction::Kind::Tone) {
            if (!waited) {
                sounds.push_back({ {}, chimo32::framesFor(chimo32::kInterTonePause) });
            }
            sounds.push_back({ action.clip, 0 });
            waited = false;
        }
    }
    return sounds;
}

std::chrono::milliseconds totalWait(std::string_view dial)
{
    std::chrono::milliseconds total {};
    for (const char character : dial) {
        total += chimo32::dialAction(character).wait;
    }
    return total;
}

} // namespace

// The dial string ends at the first NUL; the bytes after it pick the failing call.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::string_view dial = input.substr(0, input.find('\0'));
    const std::string_view rest = input.substr(std::min(dial.size() + 1, input.size()));

    const bool hasTone = std::ranges::any_of(dial, [](char character) {
        return chimo32::dialAction(character).kind == DialAction::Kind::Tone;
    });

    RecordingSink sink;
    RecordingSleeper sleeper;
    check(chimo32::playDialString(dial, sink, sleeper), "a working output plays the whole string");
    if (!hasTone) {
        check(sink.calls() == 0, "a string without a tone leaves the output alone");
        check(sleeper.slept == totalWait(dial), "the waits of a string without a tone are slept");
        return 0;
    }
    check(sleeper.slept == std::chrono::milliseconds {}, "the waits of a tone string are silence");
    check(sink.sounds() == expectedSounds(dial), "the tones, pauses and waits of the string");

    std::size_t pick = 0;
    for (const char byte : rest.substr(0, sizeof(std::size_t))) {
        pick = pick << 8 | static_cast<uint8_t>(byte);
    }
    const std::size_t failAtCall = 1 + pick % sink.calls();
    RecordingSink failingSink(failAtCall);
    RecordingSleeper failingSleeper;
    check(!chimo32::playDialString(dial, failingSink, failingSleeper),
          "a failed output fails the call");
    check(failingSink.calls() == failAtCall, "the player stops at the failing call");
    check(failingSleeper.slept == std::chrono::milliseconds {}, "no wait after the failure");
    return 0;
}
