// What a peer names itself or says of a call, on its way to the user's terminal.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peertext.h"

namespace pipirun::sip {
namespace {

TEST(PeerTextTest, ControlsBecomeQuestionMarks)
{
    struct Case
    {
        const char *name;
        std::string from;
        std::string shown;
    };
    const std::vector<Case> cases = {
        { "plain", "Busy Here", "Busy Here" },
        { "Japanese kept", "話し中です 山田", "話し中です 山田" },
        { "C0", std::string("a\0b\tc\r\nd", 8), "a?b?c??d" },
        { "title and clear screen", "486 Busy \x1b]0;pwned\x07\x1b[2J", "486 Busy ?]0;pwned??[2J" },
        { "DEL",
          "a\x7f"
          "b",
          "a?b" },
        { "C1 CSI, OSC and ST in UTF-8",
          "\xc2\x9b"
          "2J\xc2\x9d"
          "0;owned\xc2\x9c",
          "?2J?0;owned?" },
        { "C1 bounds", "\xc2\x80\xc2\x9f", "??" },
        { "Latin-1 beside C1 kept", "\xc2\xa0\xc2\xa9 caf\xc3\xa9",
          "\xc2\xa0\xc2\xa9 caf\xc3\xa9" },
        { "lead byte at the end kept", "a\xc2", "a\xc2" },
        { "empty", "", "" },
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(shown(testCase.from), testCase.shown) << testCase.name;
    }
}

} // namespace
} // namespace pipirun::sip
