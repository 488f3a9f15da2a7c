#include "telephoneevent.h"

#include <array>

namespace pipirun::sip {

namespace {

constexpr std::array<char, 16> kEventDigits
    = { '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '#', 'A', 'B', 'C', 'D' };
constexpr std::uint8_t kEndBit = 0x80;
constexpr std::uint8_t kVolumeMask = 0x3f;

} // namespace

std::optional<char> eventDigit(int event)
{
    if (event < 0 || event >= int(kEventDigits.size())) {
        return std::nullopt;
    }
    return kEventDigits[event];
}

std::optional<int> digitEvent(char digit)
{
    for (std::size_t i = 0; i < kEventDigits.size(); ++i) {
        if (kEventDigits[i] == digit) {
            return int(i);
        }
    }
    return std::nullopt;
}

std::optional<EventPayload> decodeEventPayload(std::span<const std::uint8_t> payload)
{
    if (payload.size() < kEventPayloadBytes) {
        return std::nullopt;
    }
    return EventPayload {
        .event = payload[0],
        .end = (payload[1] & kEndBit) != 0,
        .volume = payload[1] & kVolumeMask,
        .duration = std::uint16_t(payload[2] << 8 | payload[3]),
    };
}

void encodeEventPayload(const EventPayload &event, std::span<std::uint8_t, kEventPayloadBytes> out)
{
    out[0] = std::uint8_t(event.event);
    out[1] = std::uint8_t((event.end ? kEndBit : 0) | (event.volume & kVolumeMask));
    out[2] = std::uint8_t(event.duration >> 8);
    out[3] = std::uint8_t(event.duration);
}

std::optional<char> EventDigitTracker::push(std::uint32_t timestamp,
                                            std::span<const std::uint8_t> payload)
{
    const std::optional<EventPayload> event = decodeEventPayload(payload);
    if (!event) {
        return std::nullopt;
    }
    const std::optional<char> digit = eventDigit(event->event);
    if (!digit) {
        return std::nullopt;
    }
    const bool sameEvent = timestamp == lastTimestamp_ && (event->end || !lastEnded_);
    lastTimestamp_ = timestamp;
    lastEnded_ = event->end;
    return sameEvent ? std::nullopt : digit;
}

} // namespace pipirun::sip
