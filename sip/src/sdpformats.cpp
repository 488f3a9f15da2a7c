#include "sdpformats.h"

#include <algorithm>
#include <cctype>

#include "voicecodec.h"

namespace pipirun::sip {

namespace {

constexpr std::string_view kTelephoneEvent = "telephone-event";

bool isTelephoneEvent(std::string_view name)
{
    return std::ranges::equal(name, kTelephoneEvent, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

} // namespace

std::optional<MediaChoice> chooseMedia(const std::vector<SdpFormat> &remote,
                                       const std::vector<Codec> &ours)
{
    std::optional<MediaChoice> choice;
    std::optional<int> eventPayloadType;
    for (const SdpFormat &format : remote) {
        if (isTelephoneEvent(format.name)) {
            eventPayloadType = eventPayloadType.value_or(format.payloadType);
            continue;
        }
        const std::optional<Codec> codec = codecFromFormat(format.name, format.payloadType);
        if (!choice && codec && std::ranges::find(ours, *codec) != ours.end()) {
            choice = MediaChoice { *codec, format.payloadType, std::nullopt };
        }
    }
    if (choice) {
        choice->eventPayloadType = eventPayloadType;
    }
    return choice;
}

} // namespace pipirun::sip
