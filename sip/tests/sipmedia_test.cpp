// What a call carries, without a network: events, codecs, the dial plan and the SDP choice.

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pipirun/receiver.h>

#include "dialplan.h"
#include "dialplayer.h"
#include "sdpformats.h"
#include "telephoneevent.h"
#include "voicecodec.h"

namespace pipirun::sip {
namespace {

// These tests check the parts a call's audio and key presses pass through, all in memory and with
// fixed inputs. Key events are packed to bytes, unpacked and reduced to single presses; dial
// strings become audio plus a list of timed events; that audio is then sent through each codec
// into a DTMF receiver. The last tests cover how a peer's offered formats map to a codec and
// payload types. Tests share no state, only the helper for event bytes and this dial string.
constexpr char kPage[] = "0312345678*2*2111213##";

// The volume is fixed at 10, so the volume bits are the same in each payload built here.
std::vector<std::uint8_t> eventBytes(int event, bool end, std::uint16_t duration)
{
    std::array<std::uint8_t, kEventPayloadBytes> bytes {};
    encodeEventPayload({ .event = event, .end = end, .volume = 10, .duration = duration }, bytes);
    return { bytes.begin(), bytes.end() };
}

TEST(TelephoneEventTest, PayloadRoundTrip)
{
    const std::vector<std::uint8_t> bytes = eventBytes(11, true, 720);
    // The second byte is the end flag 0x80 plus volume 10, giving 0x8a; the duration goes high
    // byte first, so 720 is 0x02 0xd0.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t> { 11, 0x8a, 0x02, 0xd0 }));
    const std::optional<EventPayload> decoded = decodeEventPayload(bytes);
    // Must be an ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->event, 11);
    EXPECT_TRUE(decoded->end);
    EXPECT_EQ(decoded->volume, 10);
    EXPECT_EQ(decoded->duration, 720);
    EXPECT_FALSE(decodeEventPayload(std::vector<std::uint8_t> { 1, 2, 3 }));
}

TEST(TelephoneEventTest, DigitsAndEvents)
{
    // The position in this string is the event number: '*' is 10, '#' is 11 and 'A' to 'D' are 12
    // to 15.
    const std::string digits = "0123456789*#ABCD";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        EXPECT_EQ(eventDigit(int(i)), digits[i]);
        EXPECT_EQ(digitEvent(digits[i]), int(i));
    }
    EXPECT_FALSE(eventDigit(16)); // flash and the tones beyond are no keys
    EXPECT_FALSE(eventDigit(-1));
    EXPECT_FALSE(digitEvent('x'));
}

struct TrackerPacket
{
    std::uint32_t timestamp;
    int event;
    bool end;
};

struct TrackerCase
{
    const char *name;
    std::vector<TrackerPacket> packets;
    std::string digits;
};

// Packets with the same timestamp belong to one press, so repeats and ends add nothing, while a
// new timestamp starts another press. An end packet alone still yields its key, as the start may
// be lost. With an unchanged timestamp, a start after an end counts as a new press, which is why
// the replay gives "##".
TEST(TelephoneEventTest, KeyPressesOutOfPackets)
{
    const std::vector<TrackerCase> cases = {
        { "one press, its updates and three ends",
          { { 160, 1, false },
            { 160, 1, false },
            { 160, 1, true },
            { 160, 1, true },
            { 160, 1, true } },
          "1" },
        { "the same key twice", { { 160, 1, false }, { 160, 1, true }, { 1200, 1, false } }, "11" },
        { "first packets lost", { { 160, 5, true }, { 160, 5, true } }, "5" },
        { "a replayed capture, timestamps repeated",
          { { 7, 11, false }, { 7, 11, true }, { 7, 11, false }, { 7, 11, true } },
          "##" },
        { "no key: flash", { { 160, 16, false } }, "" },
    };
    for (const TrackerCase &testCase : cases) {
        // The tracker remembers earlier packets, so each case needs its own; several cases reuse
        // timestamp 160.
        EventDigitTracker tracker;
        std::string heard;
        for (const TrackerPacket &packet : testCase.packets) {
            if (const auto digit
                = tracker.push(packet.timestamp, eventBytes(packet.event, packet.end, 800))) {
                heard += *digit;
            }
        }
        EXPECT_EQ(heard, testCase.digits) << testCase.name;
    }
}

TEST(DialPlanTest, EventsWhereTheClipsAre)
{
    for (const int rate : { 8000, 16000 }) {
        const DialPlan plan = planDial("03@1#", rate);
        ASSERT_EQ(plan.events.size(), 4u);
        EXPECT_EQ(std::string({ plan.events[0].digit, plan.events[1].digit, plan.events[2].digit,
                                plan.events[3].digit }),
                  "031#");
        // The lead-in, then 130 ms a key; the wait of "@" holds a second of silence and no
        // pause of its own.
        const auto at = [](const PlannedEvent &event) {
            // The cast cuts to whole milliseconds. Expected starts: 30, then 30 + 130 = 160; that
            // clip ends at 260, the wait adds 1000 to give 1260, and 1260 + 130 = 1390.
            return std::chrono::duration_cast<std::chrono::milliseconds>(event.start).count();
        };
        EXPECT_EQ(at(plan.events[0]), 30);
        EXPECT_EQ(at(plan.events[1]), 160);
        EXPECT_EQ(at(plan.events[2]), 1260);
        EXPECT_EQ(at(plan.events[3]), 1390);
        for (const PlannedEvent &event : plan.events) {
            // Start counts are in microseconds; multiplying before dividing keeps the precision.
            // At 8000 Hz a start of 30 ms is 30000 * 8000 / 1000000 = sample 240.
            const std::size_t first = std::size_t(event.start.count() * rate / 1'000'000);
            // Dividing by two million instead of one gives half the length, so this lands
            // mid-clip.
            const std::size_t middle = first + std::size_t(event.length.count() * rate / 2'000'000);
            // Takes the largest magnitude over 40 samples, since a single sample of a tone can lie
            // near zero.
            const auto peakFrom = [&plan](std::size_t from) {
                int peak = 0;
                for (std::size_t i = from; i < from + 40; ++i) {
                    peak = std::max(peak, std::abs(int(plan.audio[i])));
                }
                return peak;
            };
            // Before each key the pause, its clip's quiet tail or the lead-in.
            EXPECT_LT(peakFrom(first - rate / 100), 300) << "before the event " << event.digit;
            EXPECT_GT(peakFrom(middle), 1000) << "in the middle of the event " << event.digit;
        }
        // 1.03 s of lead-in and wait, four clips of 100 ms and two pauses of 30 ms.
        EXPECT_NEAR(double(plan.audio.size()) / rate, 1.49, 0.002);
    }
}

// A plan without keys gets no lead-in: the audio is exactly the one second of "@", and 'x' adds
// nothing.
TEST(DialPlanTest, OnlyWaits)
{
    const DialPlan plan = planDial("@x", 8000);
    EXPECT_TRUE(plan.events.empty());
    EXPECT_EQ(plan.audio.size(), 8000u);
}

// Through each codec and back into the receiver, the way a call's audio goes.
TEST(VoiceCodecTest, TonesSurviveEachCodec)
{
    for (const Codec codec : { Codec::Pcmu, Codec::Pcma, Codec::G722 }) {
        // Encoder and decoder are separate objects, as at the two ends of a call, and both live
        // across all packets because G.722 adapts from sample to sample.
        VoiceCodec sender(codec);
        VoiceCodec receiverSide(codec);
        const int rate = sender.info().sampleRateHz;
        const DialPlan plan = planDial(kPage, rate);
        std::string heard;
        // The callback appends to heard by reference, so heard must be declared first and outlive
        // the receiver.
        DtmfReceiver receiver(rate, [&heard](const HeardDigit &digit) { heard += digit.digit; });
        std::vector<std::uint8_t> payload;
        std::vector<float> decoded;
        // Packets of 20 ms: 160 samples at 8000 Hz, 320 at 16000 Hz.
        const std::size_t perPacket = rate / 50;
        for (std::size_t first = 0; first < plan.audio.size(); first += perPacket) {
            // The last packet may be shorter than the rest.
            const std::size_t count = std::min(perPacket, plan.audio.size() - first);
            sender.encode(std::span(plan.audio).subspan(first, count), payload);
            // G.722 packs two samples into a byte, the other two codecs one. The check also shows
            // that encode replaces the buffer's old content.
            EXPECT_EQ(payload.size(), codec == Codec::G722 ? count / 2 : count);
            receiverSide.decode(payload, decoded);
            receiver.process(decoded);
        }
        // Ends the input before the comparison, so a key still pending at the end of the audio can
        // be reported.
        receiver.finish();
        EXPECT_EQ(heard, kPage) << codecName(codec);
    }
}

// Names match in any letter case; an empty name falls back to the payload number.
TEST(VoiceCodecTest, FormatsByNameOrStaticNumber)
{
    EXPECT_EQ(codecFromFormat("PCMU", 0), Codec::Pcmu);
    EXPECT_EQ(codecFromFormat("pcma", 8), Codec::Pcma);
    EXPECT_EQ(codecFromFormat("G722", 9), Codec::G722);
    EXPECT_EQ(codecFromFormat("", 9), Codec::G722); // no rtpmap for a static type
    EXPECT_EQ(codecFromFormat("", 8), Codec::Pcma);
    EXPECT_FALSE(codecFromFormat("opus", 111));
    EXPECT_FALSE(codecFromFormat("", 3)); // GSM
}

// An empty codec means no choice is expected, and the two payload types are then not compared.
struct ChoiceCase
{
    const char *name;
    std::vector<SdpFormat> remote;
    std::vector<Codec> ours;
    std::optional<Codec> codec;
    int audioPayloadType;
    std::optional<int> eventPayloadType;
};

// The peer's order decides, not ours: G722 wins in the first case although Pcmu leads our list.
// Payload types are the peer's own numbers, and the event format is found before or after the
// codec. Events without a shared codec give no choice.
TEST(SdpFormatsTest, PeersChoiceAmongOurs)
{
    const std::vector<Codec> all = { Codec::Pcmu, Codec::Pcma, Codec::G722 };
    const std::vector<ChoiceCase> cases = {
        { "the peer's first",
          { { "G722", 9 }, { "PCMU", 0 }, { "telephone-event", 101 } },
          all,
          Codec::G722,
          9,
          101 },
        { "linphone: no rtpmap, events as 96",
          { { "", 0 }, { "", 8 }, { "telephone-event", 96 } },
          all,
          Codec::Pcmu,
          0,
          96 },
        { "skips what we do not offer",
          { { "opus", 111 }, { "PCMA", 8 } },
          all,
          Codec::Pcma,
          8,
          std::nullopt },
        { "only codecs we were told to offer",
          { { "PCMU", 0 }, { "G722", 9 } },
          { Codec::G722 },
          Codec::G722,
          9,
          std::nullopt },
        { "events before the codec",
          { { "TELEPHONE-EVENT", 100 }, { "PCMU", 0 } },
          all,
          Codec::Pcmu,
          0,
          100 },
        { "nothing in common",
          { { "opus", 111 }, { "telephone-event", 101 } },
          all,
          std::nullopt,
          0,
          std::nullopt },
        { "nothing at all", {}, all, std::nullopt, 0, std::nullopt },
    };
    for (const ChoiceCase &testCase : cases) {
        const std::optional<MediaChoice> choice = chooseMedia(testCase.remote, testCase.ours);
        // Stops on a mismatch, so the expected codec is dereferenced below only when it is set.
        ASSERT_EQ(choice.has_value(), testCase.codec.has_value()) << testCase.name;
        if (choice) {
            EXPECT_EQ(choice->codec, *testCase.codec) << testCase.name;
            EXPECT_EQ(choice->audioPayloadType, testCase.audioPayloadType) << testCase.name;
            EXPECT_EQ(choice->eventPayloadType, testCase.eventPayloadType) << testCase.name;
        }
    }
}

} // namespace
} // namespace pipirun::sip
