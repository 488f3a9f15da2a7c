#include <pipirun/codepage932.h>

#include "codepage932table.h"

namespace pipirun {

std::string toCodePage932(std::u16string_view text)
{
    using namespace codepage932table;
    std::string bytes;
    bytes.reserve(2 * text.size());
    // Unit by unit: a surrogate gives nothing, as the character of a pair would.
    for (const char16_t unit : text) {
        const std::uint16_t entry = bytesOf(unit);
        if (entry == kNoBytes) {
            continue;
        }
        if (entry >= kFirstDoubleByte) {
            bytes.push_back(static_cast<char>(entry >> 8));
        }
        bytes.push_back(static_cast<char>(entry & 0xFF));
    }
    return bytes;
}

} // namespace pipirun
