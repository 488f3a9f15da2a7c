// UTF-8 for test failure messages.
#pragma once

#include <string>
#include <string_view>

#include <unicode/unistr.h>

namespace pipirun {

inline std::string utf8(std::u16string_view text)
{
    std::string bytes;
    icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())).toUTF8String(bytes);
    return bytes;
}

} // namespace pipirun
