#include <pipirun/decoder.h>

#include <utility>

#include "digitsyntax.h"

namespace pipirun {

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
    if (!pending_.ends_with(kLeadIn)) {
        if (inMessage_ && pending_.size() >= kLeadIn.size() + kTerminator.size()
            && pending_.ends_with(kTerminator)) {
            inMessage_ = false;
            return { messageSegment(std::exchange(pending_, {}), true) };
        }
        return {};
    }

    // A lead-in that overlaps the one the message began with ("*2*2*2") starts nothing new.
    const std::size_t before = pending_.size() - kLeadIn.size();
    if (inMessage_ && before < kLeadIn.size()) {
        return {};
    }
    std::string finished = pending_.substr(0, before);
    pending_ = kLeadIn;
    const bool wasInMessage = std::exchange(inMessage_, true);
    if (!wasInMessage && !finished.empty()) {
        return { numberSegment(std::move(finished)) };
    }
    if (wasInMessage) {
        return { messageSegment(std::move(finished), false) };
    }
    return {};
}

std::vector<DigitSegment> SegmentAssembler::finish()
{
    if (pending_.empty()) {
        return {};
    }
    std::string digits = std::exchange(pending_, {});
    const bool wasInMessage = std::exchange(inMessage_, false);
    return { wasInMessage ? messageSegment(std::move(digits), false)
                          : numberSegment(std::move(digits)) };
}

DigitSegment SegmentAssembler::numberSegment(std::string digits) const
{
    DigitSegment segment { DigitSegment::Kind::Number, std::move(digits), {} };
    segment.text = segment.digits;
    return segment;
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
