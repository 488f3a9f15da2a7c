// Code page 932, the Windows Japanese code page, through ICU's "windows-932" converter: exact,
// but slow to start. It makes the code page's table (pipirun/codepage932.h) and, through the
// classifier, the conversion table when the project is built; the tests hold both to it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/ucnv.h>

namespace pipirun {

// Encodes with round-trip mappings only: a character without one is left out rather than
// replaced by "?" or by a look-alike (U+00A5 YEN SIGN is not turned into byte 0x5C).
// The ICU converter keeps state during a call, so an instance serves one thread at a time.
class CodePage932Encoder
{
public:
    CodePage932Encoder();

    std::string encode(std::u16string_view text);

    // The character code value of c: a single byte as 0 to 255, a double byte as lead byte
    // × 256 + trail byte taken as a signed 16-bit number (always negative). Nothing when the
    // code page cannot represent c.
    std::optional<std::int16_t> characterCodeValue(char32_t c);

private:
    struct ConverterCloser
    {
        void operator()(UConverter *converter) const { ucnv_close(converter); }
    };
    std::unique_ptr<UConverter, ConverterCloser> converter_;
};

} // namespace pipirun
