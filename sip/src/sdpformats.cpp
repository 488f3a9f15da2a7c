#include "sdpformats.h"

#include <algorithm>
#include <cctype>

#include "libre.h"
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

sdp_session *newAudioSession(const sa &localIp, const std::vector<Codec> &codecs,
                             std::uint16_t rtpPort, std::chrono::milliseconds packetTime,
                             sdp_media **media)
{
    constexpr char kEventRange[] = "0-15";
    sdp_session *session = nullptr;
    if (sdp_session_alloc(&session, &localIp) != 0) {
        return nullptr;
    }
    if (sdp_media_add(media, session, sdp_media_audio, rtpPort, sdp_proto_rtpavp) != 0) {
        mem_deref(session);
        return nullptr;
    }
    for (const Codec codec : codecs) {
        const CodecInfo &info = codecInfo(codec);
        const std::string id = std::to_string(info.payloadType);
        const std::string name(info.name);
        sdp_format_add(nullptr, *media, false, id.c_str(), name.c_str(), info.rtpClockHz, 1,
                       nullptr, nullptr, nullptr, false, nullptr);
    }
    sdp_format_add(nullptr, *media, false, std::to_string(kOfferedEventPayloadType).c_str(),
                   telev_rtpfmt, TELEV_SRATE, 1, nullptr, nullptr, nullptr, false, "%s",
                   kEventRange);
    sdp_media_set_lattr(*media, true, sdp_attr_ptime, "%u", unsigned(packetTime.count()));
    return session;
}

std::vector<SdpFormat> remoteFormats(const sdp_media *media)
{
    std::vector<SdpFormat> remote;
    const list *formats = sdp_media_format_lst(media, false);
    for (const le *entry = list_head(formats); entry; entry = entry->next) {
        const auto *format = static_cast<const sdp_format *>(entry->data);
        remote.push_back(
            { format->name ? std::string_view(format->name) : std::string_view(), format->pt });
    }
    return remote;
}

} // namespace pipirun::sip
