#include <gtest/gtest.h>

#include "textcomparison.h"
#include "utf8.h"

namespace pipirun {
namespace {

struct ComparisonCase
{
    std::u16string_view a;
    std::u16string_view b;
    bool equal;
};

class TextComparisonTest : public testing::TestWithParam<ComparisonCase>
{
};

TEST_P(TextComparisonTest, IgnoresCaseWidthAndKanaTypeOnly)
{
    const ComparisonCase &c = GetParam();
    EXPECT_EQ(textComparison().equal(c.a, c.b), c.equal) << utf8(c.a) << " " << utf8(c.b);
}

INSTANTIATE_TEST_SUITE_P(
    Ignored, TextComparisonTest,
    testing::Values(ComparisonCase { u"a", u"A", true }, ComparisonCase { u"Ａ", u"A", true },
                    ComparisonCase { u"ｚ", u"Z", true }, ComparisonCase { u"１", u"1", true },
                    ComparisonCase { u"ア", u"ｱ", true }, ComparisonCase { u"あ", u"ｱ", true },
                    ComparisonCase { u"が", u"ガ", true }, ComparisonCase { u"ガ", u"ｶﾞ", true },
                    ComparisonCase { u"Ω", u"ω", true }));

INSTANTIATE_TEST_SUITE_P(
    Kept, TextComparisonTest,
    testing::Values(ComparisonCase { u"ガ", u"カ", false }, ComparisonCase { u"ぱ", u"ば", false },
                    ComparisonCase { u"ァ", u"ア", false }, ComparisonCase { u"ヵ", u"ｶ", false },
                    ComparisonCase { u"①", u"1", false }, ComparisonCase { u"Ⅰ", u"I", false },
                    ComparisonCase { u"ー", u"-", false }));

} // namespace
} // namespace pipirun
