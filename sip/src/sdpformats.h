// What a peer's SDP offers or answers, reduced to what a call of ours needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <pipirun/sipcodec.h>

struct sa;
struct sdp_media;
struct sdp_session;

namespace pipirun::sip {

// Where we offer telephone-events; peers answer with their own number.
inline constexpr int kOfferedEventPayloadType = 101;

struct SdpFormat
{
    std::string_view name; // empty where the peer gave no rtpmap
    int payloadType = -1;
};

struct MediaChoice
{
    Codec codec;
    int audioPayloadType;
    std::optional<int> eventPayloadType; // telephone-event, in the peer's numbering
};

// The first of the peer's formats that is one of ours wins (its order is its preference);
// nothing when none is.
std::optional<MediaChoice> chooseMedia(const std::vector<SdpFormat> &remote,
                                       const std::vector<Codec> &ours);

// libre's session for one call's audio at `localIp`: `codecs` in order and telephone-events,
// packets of `packetTime`. Returns nothing when libre cannot allocate it.
sdp_session *newAudioSession(const sa &localIp, const std::vector<Codec> &codecs,
                             std::uint16_t rtpPort, std::chrono::milliseconds packetTime,
                             sdp_media **media);

// The peer's formats of a decoded session, in its order.
std::vector<SdpFormat> remoteFormats(const sdp_media *media);

} // namespace pipirun::sip
