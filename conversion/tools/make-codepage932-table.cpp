// make-codepage932-table: writes the table of code page 932 (codepage932table.h) as C++
// source, with the bytes that CodePage932Encoder gives every BMP code point.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <pipirun/generatedsource.h>

#include "codepage932converter.h"
#include "codepage932table.h"

namespace {

using namespace pipirun::codepage932table;

void fail(const std::string &message)
{
    std::fprintf(stderr, "make-codepage932-table: %s\n", message.c_str());
    std::exit(1);
}

std::uint16_t entryOf(const std::string &bytes)
{
    const auto byteAt = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    switch (bytes.size()) {
    case 0:
        return kNoBytes;
    case 1:
        return byteAt(0);
    default:
        return static_cast<std::uint16_t>(byteAt(0) << 8 | byteAt(1));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        fail("usage: make-codepage932-table OUTPUT.cpp");
    }
    pipirun::CodePage932Encoder encoder;

    Page empty;
    empty.fill(kNoBytes);
    std::vector<Page> pages { empty };
    std::map<Page, std::size_t> pageIndex { { empty, 0 } };
    std::array<std::size_t, kPageCount> pageOfHighByte {};
    for (std::size_t high = 0; high < kPageCount; ++high) {
        Page page;
        for (std::size_t low = 0; low < kPageSize; ++low) {
            const auto unit = static_cast<char16_t>(high * kPageSize + low);
            const std::string bytes = encoder.encode({ &unit, 1 });
            page[low] = entryOf(bytes);
            const bool wellFormed = bytes.size() <= 2
                && (bytes.size() != 1 || page[low] < kFirstDoubleByte)
                && (bytes.size() != 2 || (page[low] >= kFirstDoubleByte && page[low] != kNoBytes));
            if (!wellFormed) {
                fail("the bytes of a BMP code point do not fit an entry");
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

    const auto writeTable = [&](std::ostream &out) {
        out << "// Made by make-codepage932-table from CodePage932Encoder; do not edit.\n"
               "#include \"codepage932table.h\"\n\n"
               "namespace pipirun::codepage932table {\n\n"
               "const std::array<std::uint8_t, kPageCount> kPageOfHighByte = {\n";
        for (std::size_t high = 0; high < kPageCount; ++high) {
            out << (high % 16 == 0 ? "    " : " ") << pageOfHighByte[high] << ','
                << (high % 16 == 15 ? "\n" : "");
        }
        out << "};\n\nconst Page kPages[] = {\n" << std::hex;
        for (const Page &page : pages) {
            out << "    Page { {\n";
            for (std::size_t low = 0; low < kPageSize; ++low) {
                out << (low % 12 == 0 ? "        " : " ") << "0x" << page[low] << ','
                    << (low % 12 == 11 || low + 1 == kPageSize ? "\n" : "");
            }
            out << "    } },\n";
        }
        out << "};\n\n} // namespace pipirun::codepage932table\n";
    };
    return pipirun::writeGeneratedSource(argv[1], "make-codepage932-table", writeTable) ? 0 : 1;
}
