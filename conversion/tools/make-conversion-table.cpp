// make-conversion-table: writes the conversion table (pipirun/conversiontable.h) as C++
// source, with the code groups that CharacterClassifier gives every BMP code point.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <pipirun/conversiontable.h>
#include <pipirun/generatedsource.h>

#include "characterclassifier.h"

namespace {

using pipirun::conversiontable::kMaxEntryBytes;
using pipirun::conversiontable::kPageCount;
using pipirun::conversiontable::kPageSize;

using PageText = std::array<std::string, kPageSize>;

constexpr char32_t kLastCodePoint = 0x10FFFF;

void fail(const std::string &message)
{
    std::fprintf(stderr, "make-conversion-table: %s\n", message.c_str());
    std::exit(1);
}

std::string hex(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

void writeEntry(std::ostream &out, const std::string &codeGroups)
{
    if (codeGroups.empty()) {
        out << "{}";
    } else {
        out << "{ \"" << codeGroups << "\", " << codeGroups.size() << " }";
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        fail("usage: make-conversion-table OUTPUT.cpp");
    }
    pipirun::CharacterClassifier classifier;

    // Page 0 is the empty one that every high byte without a code names.
    std::vector<PageText> pages(1);
    std::map<PageText, std::size_t> pageIndex { { pages.front(), 0 } };
    std::array<std::size_t, kPageCount> pageOfHighByte {};
    for (std::size_t high = 0; high < kPageCount; ++high) {
        PageText page;
        for (std::size_t low = 0; low < kPageSize; ++low) {
            const auto c = static_cast<char32_t>(high * kPageSize + low);
            page[low] = classifier.codeGroupsOf(c);
            if (page[low].size() > kMaxEntryBytes) {
                fail("more code groups for " + hex(c) + " than an entry holds");
            }
        }
        const auto [found, added] = pageIndex.try_emplace(page, pages.size());
        if (added) {
            pages.push_back(page);
        }
        pageOfHighByte[high] = found->second;
    }
    if (pages.size() > kPageCount) {
        fail("more pages than a byte can name");
    }
    for (char32_t c = kPageCount * kPageSize; c <= kLastCodePoint; ++c) {
        if (!classifier.codeGroupsOf(c).empty()) {
            fail(hex(c) + " has a code, and the table holds the BMP only");
        }
    }

    const auto writeTable = [&](std::ostream &out) {
        out << "// Made by make-conversion-table from CharacterClassifier; do not edit.\n"
               "#include <pipirun/conversiontable.h>\n\n"
               "namespace pipirun::conversiontable {\n\n"
               "const std::array<std::uint8_t, kPageCount> kPageOfHighByte = {\n";
        for (std::size_t high = 0; high < kPageCount; ++high) {
            out << (high % 16 == 0 ? "    " : " ") << pageOfHighByte[high] << ','
                << (high % 16 == 15 ? "\n" : "");
        }
        out << "};\n\nconst Page kPages[] = {\n";
        for (const PageText &page : pages) {
            out << "    Page { {\n";
            for (std::size_t low = 0; low < kPageSize; ++low) {
                out << (low % 8 == 0 ? "        " : " ");
                writeEntry(out, page[low]);
                out << ',' << (low % 8 == 7 ? "\n" : "");
            }
            out << "    } },\n";
        }
        out << "};\n\n} // namespace pipirun::conversiontable\n";
    };
    return pipirun::writeGeneratedSource(argv[1], "make-conversion-table", writeTable) ? 0 : 1;
}
