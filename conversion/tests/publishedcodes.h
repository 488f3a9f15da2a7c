// The published code tables and the symbol table, typed here by hand apart from the program's
// own, so that a wrong entry there cannot pass unseen; the tests of both directions read them.
#pragma once

#include <string_view>
#include <vector>

namespace pipirun::published {

// A key of a table, the other forms of it that the comparison equates with it (small
// letters, full-width forms, hiragana), and its code group.
struct TablePair
{
    std::vector<std::u16string_view> forms; // the key first
    std::string_view codeGroup;
};

struct CodeTable
{
    const char *name; // the lookup function that holds it
    std::vector<TablePair> pairs;
};

const std::vector<CodeTable> &codeTables();

// A row of the symbol table: every character of it gives the code group.
struct SymbolRow
{
    const char *name;
    std::vector<std::u16string_view> characters;
    std::string_view codeGroup;
};

const std::vector<SymbolRow> &symbolRows();

} // namespace pipirun::published
