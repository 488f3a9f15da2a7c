// Feeds arbitrary bytes to the decoder as a digit stream: the segments must hold every byte
// that is not a separator, in order, but for the "##" that end nothing; each message must start
// with the lead-in, and nothing may crash, half-width or full-width.
#include <pipirun/decoder.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Aborts rather than returns, since a crash is what makes libFuzzer stop and keep the input.
void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// Takes out every "#", not only pairs, so that streams differing only in dropped terminators
// compare equal while the order of all other characters still counts.
std::string withoutMarks(std::string_view digits)
{
    std::string kept;
    for (const char c : digits) {
        if (c != '#') {
            kept += c;
        }
    }
    return kept;
}

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string_view stream(reinterpret_cast<const char *>(data), size);
    std::string kept;
    for (const char c : stream) {
        if (!isSeparator(c)) {
            kept += c;
        }
    }
    for (const bool fullWidth : { false, true }) {
        const pipirun::DecodeOptions options { .fullWidth = fullWidth };
        std::string joined;
        for (const pipirun::DigitSegment &segment : pipirun::splitSegments(stream, options)) {
            check(!segment.digits.empty(), "no empty segment");
            if (segment.kind == pipirun::DigitSegment::Kind::Message) {
                check(segment.digits.starts_with("*2*2"), "a message starts with the lead-in");
                if (segment.terminated) {
                    // Four characters of lead-in and two of terminator: "*2*2##" is the shortest
                    // terminated message.
                    check(segment.digits.size() >= 6 && segment.digits.ends_with("##"),
                          "a terminated message ends with ##");
                }
            } else if (segment.terminated) {
                // "14106##" has the text "14106". An empty text would mean that a lone "##" had
                // become a segment.
                check(!segment.text.empty() && segment.digits == segment.text + "##",
                      "a terminated number's text is its digits before the ##");
            } else {
                check(segment.text == segment.digits, "a number's text is its digits");
            }
            joined += segment.digits;
        }
        // Terminators are dropped in pairs, hence the even difference: "## 12" keeps "##12", the
        // segments join to "12", and 2 characters are dropped. Were the segments longer than the
        // input, this unsigned difference would wrap, but the size comparison below fails first.
        const std::size_t dropped = kept.size() - joined.size();
        check(joined.size() <= kept.size() && dropped % 2 == 0
                  && withoutMarks(joined) == withoutMarks(kept),
              "the segments hold the stream but for lone terminators");
        // The result is not compared with anything; the call is there to show up crashes and
        // uncaught exceptions, also for input that is read as plain code groups.
        pipirun::decodeDigits(stream, options);
    }
    return 0;
}
