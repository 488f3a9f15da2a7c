#include <pipirun/decoder.h>

#include <utility>

#include "digitsyntax.h"

namespace pipirun {

namespace {

// A lead-in with one "*2" too many: code groups never hold "*", so the lead-in is the last
// "*2*2" and the first "*2" belongs to what came before it.
constexpr std::string_view kLongLeadIn = "*2*2*2";

void append(std::vector<DigitSegment> &segments, std::vector<DigitSegment> more)
{
    for (DigitSegment &segment : more) {
        segments.push_back(std::move(segment));
    }
}

} // namespace

SegmentAssembler::SegmentAssembler(DecodeOptions options, std::chrono::duration<double> timeout)
    : options_(options)
    , timeout_(timeout)
{
}

std::vector<DigitSegment> SegmentAssembler::push(char digit)
{
    lastHeard_.reset();
    return add(digit);
}

std::vector<DigitSegment> SegmentAssembler::push(char digit, DigitTime heardAt)
{
    if (isDigitSeparator(digit)) {
        return {};
    }
    std::vector<DigitSegment> segments = expire(heardAt);
    append(segments, add(digit));
    lastHeard_ = heardAt;
    return segments;
}

std::vector<DigitSegment> SegmentAssembler::expire(DigitTime now)
{
    const std::optional<DigitTime> due = expiry();
    return due && now >= *due ? finish() : std::vector<DigitSegment> {};
}

std::optional<DigitTime> SegmentAssembler::expiry() const
{
    if (!lastHeard_ || (pending_.empty() && !endedByLeadIn_)) {
        return std::nullopt;
    }
    return *lastHeard_ + timeout_;
}

std::vector<DigitSegment> SegmentAssembler::add(char digit)
{
    if (isDigitSeparator(digit)) {
        return {};
    }
    pending_ += digit;
    if (inMessage_ && pending_ == kLongLeadIn) {
        if (!endedByLeadIn_) {
            endedByLeadIn_ = Ended { false, {} };
        }
        endedByLeadIn_->digits += kLongLeadIn.substr(kLeadIn.size());
        pending_ = kLeadIn;
        return {};
    }
    std::vector<DigitSegment> segments;
    if (endedByLeadIn_ && !kLongLeadIn.starts_with(pending_)) {
        segments.push_back(releaseEndedByLeadIn());
    }
    if (!pending_.ends_with(kLeadIn)) {
        if (!pending_.ends_with(kTerminator)) {
            return segments;
        }
        if (!inMessage_) {
            std::string number = std::exchange(pending_, {});
            if (number.size() > kTerminator.size()) {
                segments.push_back(numberSegment(std::move(number), true));
            }
        } else if (pending_.size() >= kLeadIn.size() + kTerminator.size()) {
            inMessage_ = false;
            segments.push_back(messageSegment(std::exchange(pending_, {}), true));
        }
        return segments;
    }

    std::string finished = pending_.substr(0, pending_.size() - kLeadIn.size());
    pending_ = kLeadIn;
    const bool wasInMessage = std::exchange(inMessage_, true);
    if (wasInMessage || !finished.empty()) {
        endedByLeadIn_ = Ended { wasInMessage, std::move(finished) };
    }
    return segments;
}

std::vector<DigitSegment> SegmentAssembler::finish()
{
    lastHeard_.reset();
    std::vector<DigitSegment> segments;
    if (endedByLeadIn_) {
        segments.push_back(releaseEndedByLeadIn());
    }
    if (pending_.empty()) {
        return segments;
    }
    std::string digits = std::exchange(pending_, {});
    const bool wasInMessage = std::exchange(inMessage_, false);
    segments.push_back(wasInMessage ? messageSegment(std::move(digits), false)
                                    : numberSegment(std::move(digits), false));
    return segments;
}

std::string SegmentAssembler::pendingDigits() const
{
    return endedByLeadIn_ ? endedByLeadIn_->digits + pending_ : pending_;
}

DigitSegment SegmentAssembler::releaseEndedByLeadIn()
{
    Ended ended = std::move(*endedByLeadIn_);
    endedByLeadIn_.reset();
    return ended.message ? messageSegment(std::move(ended.digits), false)
                         : numberSegment(std::move(ended.digits), false);
}

DigitSegment SegmentAssembler::numberSegment(std::string digits, bool terminated) const
{
    std::string_view number = digits;
    if (terminated) {
        number.remove_suffix(kTerminator.size());
    }
    std::string text(number);
    return { DigitSegment::Kind::Number, std::move(digits), std::move(text), terminated };
}

DigitSegment SegmentAssembler::messageSegment(std::string digits, bool terminated) const
{
    std::string_view codeGroups = digits;
    codeGroups.remove_prefix(kLeadIn.size());
    if (terminated) {
        codeGroups.remove_suffix(kTerminator.size());
    }
    std::string text = decodeCodeGroups(codeGroups, options_);
    return { DigitSegment::Kind::Message, std::move(digits), std::move(text), terminated };
}

std::vector<DigitSegment> splitSegments(std::string_view digits, DecodeOptions options)
{
    SegmentAssembler assembler(options);
    std::vector<DigitSegment> segments;
    for (const char c : digits) {
        append(segments, assembler.push(c));
    }
    append(segments, assembler.finish());
    return segments;
}

} // namespace pipirun
