// What each byte of a dial string does.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace chimo32 {

// `kind` tells which field counts. tone() leaves `wait` at zero and wait() leaves `clip` at zero,
// so the waits of a string can be summed without looking at `kind`.
struct DialAction
{
    enum class Kind { Skip, Tone, Wait };

    Kind kind = Kind::Skip;
    std::size_t clip = 0; // Tone: which of WAVE00 to WAVE11
    std::chrono::milliseconds wait {}; // Wait

    friend constexpr bool operator==(const DialAction &, const DialAction &) = default;
};

namespace detail {

constexpr DialAction tone(std::size_t clip)
{
    return { DialAction::Kind::Tone, clip, {} };
}
constexpr DialAction wait(std::chrono::milliseconds duration)
{
    return { DialAction::Kind::Wait, 0, duration };
}

struct DialTableEntry
{
    char character;
    DialAction action;
};

// Every byte not listed here is skipped.
inline constexpr std::array<DialTableEntry, 15> kDialTable = { {
    { '0', tone(0) },
    { '1', tone(1) },
    { '2', tone(2) },
    { '3', tone(3) },
    { '4', tone(4) },
    { '5', tone(5) },
    { '6', tone(6) },
    { '7', tone(7) },
    { '8', tone(8) },
    { '9', tone(9) },
    { '*', tone(10) },
    { '#', tone(11) },
    { '@', wait(std::chrono::seconds(1)) },
    { '$', wait(std::chrono::seconds(5)) },
    { '%', wait(std::chrono::seconds(10)) },
} };

} // namespace detail

// Searches the table from the front and returns a copy of the matching action: '#' gives a Tone
// with clip 11, '$' a Wait of 5000 ms.
constexpr DialAction dialAction(char character)
{
    for (const auto &entry : detail::kDialTable) {
        if (entry.character == character) {
            return entry.action;
        }
    }
    // An unlisted byte gets the default action, Skip with a zero wait, which adds neither sound
    // nor time.
    return {};
}

} // namespace chimo32
