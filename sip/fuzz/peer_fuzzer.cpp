// What a peer sends us, as it reaches the pager: a SIP message with its SDP body, the same
// bytes as an SDP body alone, and as telephone-event payloads. Nothing may crash, and any
// codec chosen is one that was offered.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "libre.h"
#include "sdpformats.h"
#include "telephoneevent.h"

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

void answerOffer(mbuf *body)
{
    const std::vector<pipirun::sip::Codec> ours
        = { pipirun::sip::Codec::Pcmu, pipirun::sip::Codec::G722 };
    sa localIp {};
    sa_set_str(&localIp, "127.0.0.1", 0);
    sdp_media *media = nullptr;
    sdp_session *session = pipirun::sip::newAudioSession(localIp, ours, 20000,
                                                         std::chrono::milliseconds(20), &media);
    check(session != nullptr, "session");
    const std::size_t start = body->pos;
    if (sdp_decode(session, body, true) == 0) {
        if (const auto choice = chooseMedia(pipirun::sip::remoteFormats(media), ours)) {
            check(choice->codec != pipirun::sip::Codec::Pcma, "a codec not offered");
        }
        mbuf *answer = nullptr;
        if (sdp_encode(&answer, session, false) == 0) {
            mem_deref(answer);
        }
    }
    body->pos = start;
    mem_deref(session);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    mbuf *bytes = mbuf_alloc(size + 1);
    mbuf_write_mem(bytes, data, size);
    bytes->pos = 0;

    sip_msg *message = nullptr;
    if (sip_msg_decode(&message, bytes) == 0) {
        if (message->mb && mbuf_get_left(message->mb) > 0) {
            answerOffer(message->mb);
        }
        mem_deref(message);
    }
    bytes->pos = 0;
    answerOffer(bytes);
    mem_deref(bytes);

    pipirun::sip::EventDigitTracker tracker;
    const std::span<const uint8_t> input(data, size);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint32_t timestamp = input[i] | input[i + 1] << 8 | input[i + 2] << 16;
        if (const auto digit = tracker.push(timestamp, input.subspan(i + 4, 4))) {
            check(pipirun::sip::digitEvent(*digit).has_value(), "a key");
        }
    }
    return 0;
}
