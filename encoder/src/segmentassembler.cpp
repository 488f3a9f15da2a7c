/*
 * Cuts a stream of digits into number and message segments. push gathers digits in pending_; a
 * lead-in ends whatever came before it, and a terminator ends a message. A segment cut off by a
 * lead-in waits in endedByLeadIn_ until the next digits show whether another "*2" belongs to it.
 * finish must follow the last push to hand out what is left. "12*2*21104##" gives the number "12"
 * and the message "*2*21104##".
 */
#include <pipirun/decoder.h>

#include <utility>

#include "digitsyntax.h"

namespace pipirun {

namespace {

// A lead-in with one "*2" too many: code groups never hold "*", so the lead-in is the last
// "*2*2" and the first "*2" belongs to what came before it.
constexpr std::string_view kLongLeadIn = "*2*2*2";

} // namespace

SegmentAssembler::SegmentAssembler(DecodeOptions options)
    : options_(options)
{
}

std::vector<DigitSegment> SegmentAssembler::push(char digit)
{
    if (isDigitSeparator(digit)) {
        return {};
    }
    pending_ += digit;
    // In a message pending_ starts with the lead-in, so equality means a third "*2" directly after
    // it. "*2*2*211##" thus gives the number "*2", then the message "*2*211##".
    if (inMessage_ && pending_ == kLongLeadIn) {
        if (!endedByLeadIn_) {
            endedByLeadIn_ = Ended { false, {} };
        }
        endedByLeadIn_->digits += kLongLeadIn.substr(kLeadIn.size());
        pending_ = kLeadIn;
        return {};
    }
    std::vector<DigitSegment> segments;
    // Once pending_ has left the long lead-in's path, as at "*2*21", no further "*2" can join the
    // held segment. This also empties the slot before a later lead-in fills it again.
    if (endedByLeadIn_ && !kLongLeadIn.starts_with(pending_)) {
        segments.push_back(releaseEndedByLeadIn());
    }
    if (!pending_.ends_with(kLeadIn)) {
        if (inMessage_ && pending_.size() >= kLeadIn.size() + kTerminator.size()
            && pending_.ends_with(kTerminator)) {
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
    std::vector<DigitSegment> segments;
    if (endedByLeadIn_) {
        segments.push_back(releaseEndedByLeadIn());
    }
    if (pending_.empty()) {
        return segments;
    }
    std::string digits = std::exchange(pending_, {});
    // Reset as well, so that digits pushed after this start a number, not a message.
    const bool wasInMessage = std::exchange(inMessage_, false);
    segments.push_back(wasInMessage ? messageSegment(std::move(digits), false)
                                    : numberSegment(std::move(digits)));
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
                         : numberSegment(std::move(ended.digits));
}

DigitSegment SegmentAssembler::numberSegment(std::string digits) const
{
    DigitSegment segment { DigitSegment::Kind::Number, std::move(digits), {} };
    // Copied from the segment, since the parameter has been moved from.
    segment.text = segment.digits;
    return segment;
}

DigitSegment SegmentAssembler::messageSegment(std::string digits, bool terminated) const
{
    // A view into digits, so decoding has to come before digits is moved into the segment, which
    // keeps its marks.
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
        for (DigitSegment &segment : assembler.push(c)) {
            segments.push_back(std::move(segment));
        }
    }
    for (DigitSegment &segment : assembler.finish()) {
        segments.push_back(std::move(segment));
    }
    return segments;
}

} // namespace pipirun
