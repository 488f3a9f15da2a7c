// Message decoder: turns heard or typed digits back into the text they carry. Free of windowing
// code; every function may be called from several threads at once, each SegmentAssembler from
// one thread at a time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pipirun/digits.h>

namespace pipirun {

struct DecodeOptions
{
    // Full-width text (ｶﾞ becomes ガ, letters and digits full-width) for pasting elsewhere.
    bool fullWidth = false;
};

// When a digit was heard, from a fixed start of one's choosing: a stream's first sample, a
// clock's epoch.
using DigitTime = std::chrono::duration<double>;

// A pager centre's inter-digit time-out: digits left waiting this long with no further tone
// end as the stream's end ends them.
inline constexpr std::chrono::seconds kInterDigitTimeout { 10 };

// Code groups to text (UTF-8). Kana come out as half-width katakana in their large form,
// letters as capitals; a group that no table gives shows as 〓, an odd digit left at the end
// and any character that is not a digit ("*", "#", "A") as themselves. Spaces, tabs, line
// breaks and "-" are ignored. Digits that readAsCodeGroups does not take are split as
// splitSegments does and the segments' texts joined by line feeds. Throws std::runtime_error
// only when the ICU data lacks the transliterator.
std::string decodeDigits(std::string_view digits, DecodeOptions options = {});

// Whether typed digits are code groups rather than a stream: they hold neither a lead-in
// "*2*2" nor a terminator "##" ("21 04 43 25 13"). Heard digits are always a stream.
bool readAsCodeGroups(std::string_view digits);

struct DigitSegment
{
    enum class Kind { Number, Message };
    Kind kind;
    std::string digits; // as heard, without separators: "0312345678" or "*2*2111213##"
    std::string text; // Number: the digits without "##"; Message: the decoded text (UTF-8)
    // Ended by "##", not by a new lead-in, the inter-digit time-out or the stream's end.
    bool terminated = true;
};

// A whole stream: a lead-in "*2*2" starts a message, and "##" ends a message or a number
// keyed alone ("14106##"); other digits outside any message are a number. A "##" with no
// digits before it is no segment. Code groups never hold "*", so of "*2*2*2" before the first code
// group the last "*2*2" is the lead-in ("03*2*2*2 11 ##" is the number "03*2" and ｱ). The
// first "##" after the lead-in ends the message wherever it falls: a "#" typed as a mark
// right before it ends the message itself, and the "#" left over follows as a number
// ("*2*2 11 # ##" is ｱ and "#"), since one digit at a time cannot tell it from "*2*2 11 ##"
// until the third "#". A lead-in inside a message ends that message unterminated and starts
// the next one.
std::vector<DigitSegment> splitSegments(std::string_view digits, DecodeOptions options = {});

// The same split for digits arriving one at a time.
class SegmentAssembler
{
public:
    explicit SegmentAssembler(DecodeOptions options = {},
                              std::chrono::duration<double> timeout = kInterDigitTimeout);

    // The segments this digit completes: a message or a number at its "##"; a number, or a
    // message, that a lead-in ends at the first digit after that lead-in that does not make it
    // "*2*2*2". Separators complete nothing. Digits pushed with no time never time out.
    std::vector<DigitSegment> push(char digit);
    // The same, first ending what waited the time-out or longer before `heardAt`.
    std::vector<DigitSegment> push(char digit, DigitTime heardAt);
    // What is pending, when the last digit was heard the time-out or longer before `now`.
    std::vector<DigitSegment> expire(DigitTime now);
    // When what is pending times out, if anything does.
    std::optional<DigitTime> expiry() const;
    // Whatever is pending, at the end of the stream; the assembler starts afresh.
    std::vector<DigitSegment> finish();
    // Heard but not yet part of a finished segment, lead-in included.
    std::string pendingDigits() const;

private:
    struct Ended
    {
        bool message;
        std::string digits;
    };

    std::vector<DigitSegment> add(char digit);
    DigitSegment numberSegment(std::string digits, bool terminated) const;
    DigitSegment messageSegment(std::string digits, bool terminated) const;
    DigitSegment releaseEndedByLeadIn();

    DecodeOptions options_;
    std::chrono::duration<double> timeout_;
    std::optional<DigitTime> lastHeard_;
    bool inMessage_ = false;
    std::string pending_;
    // What the lead-in at the start of pending_ ended, held until a further "*2" can no longer
    // move the lead-in.
    std::optional<Ended> endedByLeadIn_;
};

} // namespace pipirun
