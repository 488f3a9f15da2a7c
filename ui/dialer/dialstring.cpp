#include "dialstring.h"

#include <pipirun/dialstring.h>

namespace pipirun {

std::string dialString(const QString &text)
{
    return toDialString({ reinterpret_cast<const char16_t *>(text.utf16()),
                          static_cast<std::size_t>(text.size()) });
}

} // namespace pipirun
