// The voice codecs offered in calls: G.711 (ITU-T G.711, both laws) and G.722 at 64 kbit/s,
// all from spandsp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <pipirun/sipcodec.h>

namespace pipirun::sip {

struct CodecInfo
{
    Codec codec;
    std::string_view name; // as SDP's rtpmap gives it
    int payloadType; // static, RFC 3551 table 4
    int sampleRateHz;
    // RFC 3551 section 4.5.2: G.722 samples at 16 kHz on an 8 kHz RTP clock.
    int rtpClockHz;
};

const CodecInfo &codecInfo(Codec codec);

// From an SDP format: by name, or for a static payload type without an rtpmap by its number.
std::optional<Codec> codecFromFormat(std::string_view name, int payloadType);

class VoiceCodec
{
public:
    explicit VoiceCodec(Codec codec);
    ~VoiceCodec();
    VoiceCodec(const VoiceCodec &) = delete;
    VoiceCodec &operator=(const VoiceCodec &) = delete;

    const CodecInfo &info() const { return info_; }

    void encode(std::span<const std::int16_t> samples, std::vector<std::uint8_t> &payload);
    // Samples from -1 to 1, as the receiver takes them.
    void decode(std::span<const std::uint8_t> payload, std::vector<float> &samples);

private:
    struct G722States;

    const CodecInfo &info_;
    std::unique_ptr<G722States> g722_;
};

} // namespace pipirun::sip
