#include "peertext.h"

namespace pipirun::sip {

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7f;
// UTF-8 writes U+0080 to U+009F as C2 80 to C2 9F.
constexpr unsigned char kC1Lead = 0xc2;
constexpr unsigned char kC1First = 0x80;
constexpr unsigned char kC1Last = 0x9f;

} // namespace

std::string shown(std::string text)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < kFirstPrintable || byte == kDelete) {
            text[at] = '?';
        } else if (byte == kC1Lead && at + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[at + 1]);
            if (next >= kC1First && next <= kC1Last) {
                text.replace(at, 2, "?");
            }
        }
    }
    return text;
}

} // namespace pipirun::sip
