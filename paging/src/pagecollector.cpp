/*
 * Pairs numbers with messages. A number without a terminator is held in number_ until the next
 * segment shows whether a message follows; push() and finish() both hand their segments to
 * collect(), where the pairing is done. Timed pushes also keep pendingSince_, the start time
 * stamped on the pages. The free functions below run a whole string through a collector or lay
 * digits out for reading.
 */
#include <pipirun/paging/pagecollector.h>

namespace pipirun {

namespace {

constexpr std::string_view kTelephoneMark = "℡";
constexpr std::string_view kPageSeparator = "　";

} // namespace

PageCollector::PageCollector(DecodeOptions options, std::chrono::duration<double> timeout)
    : assembler_(options, timeout)
{
}

std::vector<Page> PageCollector::push(char digit)
{
    return collect(assembler_.push(digit));
}

std::vector<Page> PageCollector::push(char digit, DigitTime heardAt)
{
    // What timed out must go first: otherwise this digit would join the old number, and the old
    // page would lose its start time when pendingSince_ is set below.
    std::vector<Page> pages = expire(heardAt);
    if (pendingDigits().empty()) {
        pendingSince_ = heardAt;
    }
    for (Page &page : collect(assembler_.push(digit, heardAt))) {
        pages.push_back(std::move(page));
    }
    // A page came out and something still waits, so what waits began with this digit. A number
    // merely moving into number_ gives no page, and its start time stays for the message after it.
    if (!pages.empty() && !pendingDigits().empty()) {
        pendingSince_ = heardAt;
    }
    return pages;
}

std::vector<Page> PageCollector::expire(DigitTime now)
{
    const std::optional<DigitTime> due = expiry();
    return due && now >= *due ? finish() : std::vector<Page> {};
}

std::vector<Page> PageCollector::finish()
{
    std::vector<Page> pages = collect(assembler_.finish());
    // Looked at after collect(), which may itself have just put the stream's last digits into
    // number_.
    if (number_) {
        pages.push_back({ .number = *number_, .text = {}, .digits = *number_ });
        number_.reset();
    }
    for (Page &page : pages) {
        page.startedAt = pendingSince_;
    }
    return pages;
}

std::string PageCollector::pendingDigits() const
{
    return number_.value_or(std::string()) + assembler_.pendingDigits();
}

std::vector<Page> PageCollector::collect(std::vector<DigitSegment> segments)
{
    std::vector<Page> pages;
    for (DigitSegment &segment : segments) {
        if (segment.kind == DigitSegment::Kind::Number) {
            // Two numbers in a row: the first had no message of its own.
            if (number_) {
                pages.push_back({ .number = *number_, .text = {}, .digits = *number_ });
            }
            number_.reset();
            if (segment.terminated) {
                pages.push_back({ .number = std::move(segment.text),
                                  .text = {},
                                  .digits = std::move(segment.digits) });
            } else {
                // Not a page yet: a message may follow. In "03*2*211##" the "03" waits here and
                // goes out with the message.
                number_ = std::move(segment.text);
            }
            continue;
        }
        // A lead-in alone, cut off by the time-out or the stream's end, says nothing.
        if (!number_ && !segment.terminated && segment.digits == kLeadIn) {
            continue;
        }
        // The number's digits are not repeated in digits: "03*2*211##" gives number "03" and
        // digits "*2*211##".
        pages.push_back({ .number = number_.value_or(std::string()),
                          .text = std::move(segment.text),
                          .digits = std::move(segment.digits) });
        number_.reset();
    }
    for (Page &page : pages) {
        page.startedAt = pendingSince_;
    }
    return pages;
}

std::vector<Page> pagesOf(std::string_view digits, DecodeOptions options)
{
    PageCollector collector(options);
    std::vector<Page> pages;
    for (const char digit : digits) {
        for (Page &page : collector.push(digit)) {
            pages.push_back(std::move(page));
        }
    }
    for (Page &page : collector.finish()) {
        pages.push_back(std::move(page));
    }
    return pages;
}

std::vector<Page> typedPages(std::string_view typed, DecodeOptions options)
{
    std::string digits;
    for (const char c : typed) {
        if (isDialDigit(c)) {
            digits += c;
        }
    }
    if (readAsCodeGroups(digits)) {
        // Decoded before the digits are moved into the page.
        std::string text = decodeDigits(digits, options);
        return { Page { .number = {}, .text = std::move(text), .digits = std::move(digits) } };
    }
    return pagesOf(digits, options);
}

std::string readTypedDigits(std::string_view typed, DecodeOptions options)
{
    std::string read;
    for (const Page &page : typedPages(typed, options)) {
        if (!read.empty()) {
            read += kPageSeparator;
        }
        if (!page.number.empty()) {
            read += kTelephoneMark;
            read += page.number;
            if (!page.text.empty()) {
                read += ' ';
            }
        }
        read += page.text;
    }
    return read;
}

std::string spacedDigits(std::string_view digits)
{
    std::string spaced;
    const auto append = [&spaced](std::string_view part) {
        if (!spaced.empty()) {
            spaced += ' ';
        }
        spaced += part;
    };
    // A number stays as it was keyed.
    if (!digits.starts_with(kLeadIn)) {
        return std::string(digits);
    }
    append(kLeadIn);
    digits.remove_prefix(kLeadIn.size());
    const bool terminated = digits.ends_with(kTerminator);
    if (terminated) {
        digits.remove_suffix(kTerminator.size());
    }
    // Pairs are counted from the lead-in. substr() stops at the end, so an odd last digit stands
    // alone: "*2*2111" becomes "*2*2 11 1".
    for (std::size_t at = 0; at < digits.size(); at += 2) {
        append(digits.substr(at, 2));
    }
    if (terminated) {
        append(kTerminator);
    }
    return spaced;
}

} // namespace pipirun
