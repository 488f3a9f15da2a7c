// What a peer's SDP offers or answers, reduced to what a call of ours needs.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <pipirun/sip.h>

namespace pipirun::sip {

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

} // namespace pipirun::sip
