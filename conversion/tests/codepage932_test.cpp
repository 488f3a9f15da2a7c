#include <gtest/gtest.h>

#include <pipirun/encoder.h>

#include <pipirun/codepage932.h>

#include "codepage932converter.h"

namespace pipirun {
namespace {

struct EncodingCase
{
    std::u16string_view text;
    std::string_view bytes;
};

class CodePage932Test : public testing::TestWithParam<EncodingCase>
{
};

TEST_P(CodePage932Test, UsesRoundTripMappingsOnly)
{
    EXPECT_EQ(toCodePage932(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Represented, CodePage932Test,
                         testing::Values(EncodingCase { u"03-1234", "03-1234" },
                                         EncodingCase { u"\u3000", "\x81\x40" }, // full-width space
                                         EncodingCase { u"ｱﾝ", "\xB1\xDD" },
                                         EncodingCase { u"ア", "\x83\x41" },
                                         EncodingCase { u"\\~", "\x5C\x7E" },
                                         EncodingCase { u"♪℡", "\x81\xF4\x87\x84" }));

INSTANTIATE_TEST_SUITE_P(LeftOut, CodePage932Test,
                         testing::Values(EncodingCase { u"é", "" }, EncodingCase { u"😀", "" },
                                         EncodingCase { u"¥", "" }, // only a fallback to 0x5C
                                         EncodingCase { u"\u00A0",
                                                        "" }, // only a fallback to the space
                                         EncodingCase { u"\xD800", "" }, // lone surrogate
                                         EncodingCase { u"a😀é\xDC00ア", "a\x83\x41" }));

struct ValueCase
{
    char32_t c;
    std::optional<std::int16_t> value;
};

class CharacterCodeValueTest : public testing::TestWithParam<ValueCase>
{
};

TEST_P(CharacterCodeValueTest, IsTheByteOrTheSignedDoubleByte)
{
    CodePage932Encoder encoder;
    EXPECT_EQ(encoder.characterCodeValue(GetParam().c), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Values, CharacterCodeValueTest,
                         testing::Values(ValueCase { U'A', 65 }, ValueCase { U'ｱ', 177 },
                                         ValueCase { U'ﾝ', 221 }, ValueCase { U'ﾟ', 223 },
                                         ValueCase { U'\u3000', -32448 }, // 0x8140
                                         ValueCase { U'ア', -31935 }, // 0x8341
                                         ValueCase { U'é', std::nullopt },
                                         ValueCase { U'\U0001F600', std::nullopt }));

// toCodePage932 reads a table that ICU's converter made when the project was built.
TEST(CodePage932, TableMatchesTheConverterForEveryCodeUnit)
{
    CodePage932Encoder encoder;
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        const char16_t unit = static_cast<char16_t>(c);
        ASSERT_EQ(toCodePage932({ &unit, 1 }), encoder.encode({ &unit, 1 }))
            << std::hex << static_cast<std::uint32_t>(c);
    }
}

// The conversion goes code unit by code unit and relies on this to make a surrogate pair
// give nothing.
TEST(CodePage932, RepresentsNoCharacterOutsideTheBmp)
{
    CodePage932Encoder encoder;
    for (char32_t c = 0x10000; c <= 0x10FFFF; ++c) {
        ASSERT_EQ(encoder.characterCodeValue(c), std::nullopt)
            << std::hex << static_cast<std::uint32_t>(c);
    }
}

} // namespace
} // namespace pipirun
