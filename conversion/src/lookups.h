// The four lookups of the code tables. Each takes one character and gives the code group of
// the first key that equals it under TextComparison, or an empty string. They are slow (ICU
// is asked on every call); the conversion reads the table that they make at build time.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codetables.h"

namespace pipirun {

// A code table with the comparison keys of its keys worked out once.
class CodeLookup
{
public:
    explicit CodeLookup(std::span<const CodeGroupPair> pairs);

    std::string_view find(std::u16string_view ch) const;

private:
    std::span<const CodeGroupPair> pairs_;
    std::vector<std::u16string> comparisonKeys_;
};

using Lookup = std::string_view (*)(std::u16string_view ch);

std::string_view SubNum(std::u16string_view ch); // digits
std::string_view subEChar(std::u16string_view ch); // Latin letters
std::string_view SubJpnChar(std::u16string_view ch); // half-width katakana
std::string_view SubSJChar(std::u16string_view ch); // half-width small kana and ｦ

// "♪" and "℡".
std::string_view namedMarkCodeGroup(std::u16string_view ch);

} // namespace pipirun
