// Every pair of the four code tables and every row of the symbol table (publishedcodes.h)
// through the lookups and the conversion.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pipirun/encoder.h>

#include "lookups.h"
#include "publishedcodes.h"
#include "utf8.h"

namespace pipirun {
namespace {

constexpr ConversionOptions kNeither { false, false };

using published::CodeTable;
using published::SymbolRow;
using published::TablePair;

// The lookup function of each table, by the name the table carries.
Lookup lookupOf(std::string_view table)
{
    static const std::pair<std::string_view, Lookup> kLookups[] = {
        { "SubNum", SubNum },
        { "subEChar", subEChar },
        { "SubJpnChar", SubJpnChar },
        { "SubSJChar", SubSJChar },
    };
    for (const auto &[name, lookup] : kLookups) {
        if (name == table) {
            return lookup;
        }
    }
    ADD_FAILURE() << "no lookup named " << table;
    return nullptr;
}

struct PairCase
{
    const CodeTable *table;
    TablePair pair;
};

std::vector<PairCase> everyPair()
{
    std::vector<PairCase> cases;
    for (const CodeTable &table : published::codeTables()) {
        for (const TablePair &pair : table.pairs) {
            cases.push_back({ &table, pair });
        }
    }
    return cases;
}

std::string pairName(const testing::TestParamInfo<PairCase> &info)
{
    const std::string_view codeGroup = info.param.pair.codeGroup;
    return std::string(info.param.table->name) + "_" + std::string(codeGroup.substr(0, 2));
}

class CodeTablePairTest : public testing::TestWithParam<PairCase>
{
};

TEST_P(CodeTablePairTest, EveryFormGivesTheCodeGroupByItsLookupAndByTheConversion)
{
    const PairCase &c = GetParam();
    const Lookup lookup = lookupOf(c.table->name);
    ASSERT_NE(lookup, nullptr);
    for (const std::u16string_view form : c.pair.forms) {
        EXPECT_EQ(lookup(form), c.pair.codeGroup) << c.table->name << "(" << utf8(form) << ")";
        EXPECT_EQ(convertMessage(form, kNeither), c.pair.codeGroup) << utf8(form);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPair, CodeTablePairTest, testing::ValuesIn(everyPair()), pairName);

class SymbolRowTest : public testing::TestWithParam<SymbolRow>
{
};

TEST_P(SymbolRowTest, EveryCharacterOfTheRowGivesTheCodeGroup)
{
    for (const std::u16string_view character : GetParam().characters) {
        EXPECT_EQ(convertMessage(character, kNeither), GetParam().codeGroup) << utf8(character);
    }
}

std::string rowName(const testing::TestParamInfo<SymbolRow> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryRow, SymbolRowTest, testing::ValuesIn(published::symbolRows()),
                         rowName);

TEST(NamedMarks, EighthNoteAndTelephoneSignHaveTheirCodeGroups)
{
    EXPECT_EQ(namedMarkCodeGroup(u"♪"), "89 ");
    EXPECT_EQ(namedMarkCodeGroup(u"℡"), "79 ");
}

} // namespace
} // namespace pipirun
