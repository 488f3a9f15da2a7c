// Pages out of a digit stream: each message with the telephone number heard
// just before it, as a pager shows them; a number ended by "##" or left
// waiting past the inter-digit time-out is a page of its own. No windowing
// code.
#pragma once

#include <pipirun/decoder.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pipirun {

struct Page
{
    std::string number; // digits of the number heard before the message; may be empty
    std::string text; // the decoded message (UTF-8); empty for a number alone
    std::string digits; // the message's digits as heard, lead-in and terminator included
    // When its first digit was heard, given digits pushed with their time; a page that
    // follows a message left without "##" starts at the end of its lead-in.
    DigitTime startedAt {};
};

class PageCollector
{
public:
    explicit PageCollector(DecodeOptions options = {},
                           std::chrono::duration<double> timeout = kInterDigitTimeout);

    // The pages that `digit` completes: a message ends at its "##", and so
    // does a number keyed alone ("14106##"). Digits pushed with no time
    // wait for finish().
    std::vector<Page> push(char digit);
    // The same, first ending what waited the time-out or longer before `heardAt`.
    std::vector<Page> push(char digit, DigitTime heardAt);
    // What is waiting, once the time-out has passed since the last digit.
    std::vector<Page> expire(DigitTime now);
    // When what is waiting times out, if anything waits.
    std::optional<DigitTime> expiry() const { return assembler_.expiry(); }
    // At the end of a stream a number waiting for its message is a page of its own.
    std::vector<Page> finish();
    // Heard and not yet part of a page, for showing the digits as they arrive.
    std::string pendingDigits() const;

private:
    std::vector<Page> collect(std::vector<DigitSegment> segments);

    SegmentAssembler assembler_;
    std::optional<std::string> number_;
    DigitTime pendingSince_ {};
};

// The pages of a whole stream, such as a recording.
std::vector<Page> pagesOf(std::string_view digits, DecodeOptions options = {});

// The pages of typed or pasted digits: as heard digits give them, or one page
// of code groups where there is neither a lead-in nor a terminator. Characters
// other than digits, "*" and "#" are passed over.
std::vector<Page> typedPages(std::string_view typed, DecodeOptions options = {});

// What typed or pasted digits say, for reading at once: each page's number
// and text, as heard digits give them; digits with neither a lead-in nor a
// terminator as code groups ("21 04 43 25 13" is ｶﾞﾂｺｳ). Characters other
// than digits, "*" and "#" are passed over.
std::string readTypedDigits(std::string_view typed, DecodeOptions options = {});

// A message's digits as people write them: "*2*2111213##" becomes
// "*2*2 11 12 13 ##"; a number stays as it is.
std::string spacedDigits(std::string_view digits);

} // namespace pipirun
