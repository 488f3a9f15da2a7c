#include <gtest/gtest.h>

#include "lookups.h"
#include "utf8.h"

namespace pipirun {
namespace {

struct LookupCase
{
    const char *lookupName;
    Lookup lookup;
    std::u16string_view ch;
    std::string_view codeGroup;
};

class LookupTest : public testing::TestWithParam<LookupCase>
{
};

TEST_P(LookupTest, GivesTheCodeGroupOfTheFirstEqualKey)
{
    const LookupCase &c = GetParam();
    EXPECT_EQ(c.lookup(c.ch), c.codeGroup) << c.lookupName << "(" << utf8(c.ch) << ")";
}

INSTANTIATE_TEST_SUITE_P(SubNum, LookupTest,
                         testing::Values(LookupCase { "SubNum", SubNum, u"7", "07 " },
                                         LookupCase { "SubNum", SubNum, u"0", "00 " },
                                         LookupCase { "SubNum", SubNum, u"x", "" },
                                         LookupCase { "SubNum", SubNum, u"１", "96 " },
                                         LookupCase { "SubNum", SubNum, u"①", "" },
                                         LookupCase { "SubNum", SubNum, u"〇", "" }));

INSTANTIATE_TEST_SUITE_P(subEChar, LookupTest,
                         testing::Values(LookupCase { "subEChar", subEChar, u"z", "66 " },
                                         LookupCase { "subEChar", subEChar, u"E", "10 " },
                                         LookupCase { "subEChar", subEChar, u"a", "16 " },
                                         LookupCase { "subEChar", subEChar, u"Ａ", "16 " },
                                         LookupCase { "subEChar", subEChar, u"ｚ", "66 " },
                                         LookupCase { "subEChar", subEChar, u"Ⅰ", "" },
                                         LookupCase { "subEChar", subEChar, u"1", "" }));

INSTANTIATE_TEST_SUITE_P(SubJpnChar, LookupTest,
                         testing::Values(LookupCase { "SubJpnChar", SubJpnChar, u"ﾝ", "03 " },
                                         LookupCase { "SubJpnChar", SubJpnChar, u"ｦ", "02 " },
                                         LookupCase { "SubJpnChar", SubJpnChar, u"A", "" },
                                         LookupCase { "SubJpnChar", SubJpnChar, u"ア", "11 " },
                                         LookupCase { "SubJpnChar", SubJpnChar, u"あ", "11 " },
                                         LookupCase { "SubJpnChar", SubJpnChar, u"ヲ", "02 " },
                                         LookupCase { "SubJpnChar", SubJpnChar, u"ガ", "" },
                                         LookupCase { "SubJpnChar", SubJpnChar, u"ァ", "" },
                                         LookupCase { "SubJpnChar", SubJpnChar, u"ｯ", "" }));

INSTANTIATE_TEST_SUITE_P(SubSJChar, LookupTest,
                         testing::Values(LookupCase { "SubSJChar", SubSJChar, u"ｯ", "43 " },
                                         LookupCase { "SubSJChar", SubSJChar, u"ｦ", "02 " },
                                         LookupCase { "SubSJChar", SubSJChar, u"っ", "43 " },
                                         LookupCase { "SubSJChar", SubSJChar, u"ャ", "81 " },
                                         LookupCase { "SubSJChar", SubSJChar, u"を", "02 " },
                                         LookupCase { "SubSJChar", SubSJChar, u"ﾂ", "" }));

INSTANTIATE_TEST_SUITE_P(
    NamedMarks, LookupTest,
    testing::Values(LookupCase { "namedMarkCodeGroup", namedMarkCodeGroup, u"♪", "89 " },
                    LookupCase { "namedMarkCodeGroup", namedMarkCodeGroup, u"℡", "79 " },
                    LookupCase { "namedMarkCodeGroup", namedMarkCodeGroup, u"T", "" }));

TEST(LookupsTest, CharactersOfNoTableGiveNothingFromAnyLookup)
{
    for (const std::u16string_view ch : { u"ﾞ", u"!", u"ー", u"漢" }) {
        for (const Lookup lookup : { SubNum, subEChar, SubJpnChar, SubSJChar }) {
            EXPECT_EQ(lookup(ch), "") << utf8(ch);
        }
    }
}

} // namespace
} // namespace pipirun
