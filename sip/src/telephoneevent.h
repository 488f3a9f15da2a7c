// RFC 4733 telephone-events: the four-byte payload, and digits out of a stream of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace pipirun::sip {

// RFC 4733, section 3.2: events 0-9, then *, #, A-D.
std::optional<char> eventDigit(int event);
std::optional<int> digitEvent(char digit);

struct EventPayload
{
    int event = 0;
    bool end = false;
    int volume = 10; // dBm0 below zero, 0 to 63
    std::uint16_t duration = 0; // in units of the RTP clock
};

inline constexpr std::size_t kEventPayloadBytes = 4;

// Section 2.3: event, E, R, volume, duration. Returns nothing for a payload under four bytes.
std::optional<EventPayload> decodeEventPayload(std::span<const std::uint8_t> payload);
void encodeEventPayload(const EventPayload &event, std::span<std::uint8_t, kEventPayloadBytes> out);

// Every packet of one event carries the event's start in its RTP timestamp, so a new
// timestamp is a new key press: "11" is two digits, and a lost first packet loses nothing.
// Replays that repeat one capture repeat its timestamps too; there a packet that is not an
// end after the event's end starts the next key press.
class EventDigitTracker
{
public:
    // The digit a packet starts, if it starts one.
    std::optional<char> push(std::uint32_t timestamp, std::span<const std::uint8_t> payload);

private:
    std::optional<std::uint32_t> lastTimestamp_;
    bool lastEnded_ = false;
};

} // namespace pipirun::sip
