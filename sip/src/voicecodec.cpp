#include "voicecodec.h"

#include <array>

#include <spandsp/telephony.h>

#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>
#include <spandsp/g722.h>

namespace pipirun::sip {

namespace {

constexpr std::array<CodecInfo, 3> kCodecs = { {
    { Codec::Pcmu, "PCMU", 0, 8000, 8000 },
    { Codec::Pcma, "PCMA", 8, 8000, 8000 },
    { Codec::G722, "G722", 9, 16000, 8000 },
} };

constexpr int kG722BitRate = 64000;
constexpr float kFullScale = 32768.0f;

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

const CodecInfo &codecInfo(Codec codec)
{
    for (const CodecInfo &info : kCodecs) {
        if (info.codec == codec) {
            return info;
        }
    }
    return kCodecs.front();
}

std::string_view codecName(Codec codec)
{
    return codecInfo(codec).name;
}

std::optional<Codec> codecFromFormat(std::string_view name, int payloadType)
{
    for (const CodecInfo &info : kCodecs) {
        if (name.empty() ? payloadType == info.payloadType : equalsIgnoringCase(name, info.name)) {
            return info.codec;
        }
    }
    return std::nullopt;
}

struct VoiceCodec::G722States
{
    g722_encode_state_t *encoder = g722_encode_init(nullptr, kG722BitRate, 0);
    g722_decode_state_t *decoder = g722_decode_init(nullptr, kG722BitRate, 0);

    ~G722States()
    {
        g722_encode_free(encoder);
        g722_decode_free(decoder);
    }
};

VoiceCodec::VoiceCodec(Codec codec)
    : info_(codecInfo(codec))
{
    if (codec == Codec::G722) {
        g722_ = std::make_unique<G722States>();
    }
}

VoiceCodec::~VoiceCodec() = default;

void VoiceCodec::encode(std::span<const std::int16_t> samples, std::vector<std::uint8_t> &payload)
{
    payload.clear();
    switch (info_.codec) {
    case Codec::Pcmu:
        for (const std::int16_t sample : samples) {
            payload.push_back(linear_to_ulaw(sample));
        }
        break;
    case Codec::Pcma:
        for (const std::int16_t sample : samples) {
            payload.push_back(linear_to_alaw(sample));
        }
        break;
    case Codec::G722:
        // Two samples to a byte at 64 kbit/s.
        payload.resize((samples.size() + 1) / 2);
        payload.resize(
            g722_encode(g722_->encoder, payload.data(), samples.data(), int(samples.size())));
        break;
    }
}

void VoiceCodec::decode(std::span<const std::uint8_t> payload, std::vector<float> &samples)
{
    samples.clear();
    switch (info_.codec) {
    case Codec::Pcmu:
        for (const std::uint8_t byte : payload) {
            samples.push_back(ulaw_to_linear(byte) / kFullScale);
        }
        break;
    case Codec::Pcma:
        for (const std::uint8_t byte : payload) {
            samples.push_back(alaw_to_linear(byte) / kFullScale);
        }
        break;
    case Codec::G722: {
        std::vector<std::int16_t> linear(payload.size() * 2);
        linear.resize(
            g722_decode(g722_->decoder, linear.data(), payload.data(), int(payload.size())));
        for (const std::int16_t sample : linear) {
            samples.push_back(sample / kFullScale);
        }
        break;
    }
    }
}

} // namespace pipirun::sip
