// The table that tells video-call windows: its text, its patterns, and which
// kind a window's class and title make.

#include "MessengerPatterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using winhook::MessengerPatterns;
using winhook::WildcardMatch;

// Star matches any run of characters, including none; question mark matches exactly one; case is
// ignored. An empty pattern matches only empty text, and "*a*b*c" must end at the c, so "xaxbxbd"
// fails even though it contains a and b.
TEST(Wildcards, StarsQuestionMarksAndCase) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"skype", "Skype", true},
        {"skype", "skypes", false},
        {"sky*", "skypeforlinux", true},
        {"*Call*", "Video call with Ann", true},
        {"*Call*", "Chat", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*a*b*c", "xaxbxbc", true},
        {"*a*b*c", "xaxbxbd", false},
        {"**", "anything", true},
        {"?*", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

TEST(Patterns, ReadsRulesAndSkipsCommentsAndBlankLines) {
    MessengerPatterns p;
    // Lines have the form kind | class | title. Lines starting with # and blank lines are skipped,
    // spaces and a trailing CR are trimmed from each field, and 0 means no error.
    EXPECT_EQ(p.Parse("# video calls\n\n1 | skype* | *Call*\r\n  3|ymsgr*|  \n4 | | *a|b*\n"), 0);
    ASSERT_EQ(p.Rules().size(), 3u);
    EXPECT_EQ(p.Rules()[0].kind, 1);
    EXPECT_EQ(p.Rules()[0].classPattern, "skype*");
    EXPECT_EQ(p.Rules()[0].titlePattern, "*Call*");
    // Empty patterns take anything; the title keeps its '|'.
    EXPECT_EQ(p.Rules()[1].titlePattern, "*");
    EXPECT_EQ(p.Rules()[2].classPattern, "*");
    EXPECT_EQ(p.Rules()[2].titlePattern, "*a|b*");
}

// Parse gives the 1-based number of the first bad line, counting comment lines, and then keeps no
// rules at all. Each case first loads a good rule to show that it is dropped too, so Match then
// gives 0.
TEST(Patterns, ABrokenLineGivesItsNumberAndNoRules) {
    struct Case {
        std::string text;
        int badLine;
    };
    const std::vector<Case> cases = {
        {"1 | a | b\n5 | a | b\n", 2}, // kind outside 1..4
        {"1 | a | b\n0 | a | b\n", 2},
        {"12 | a | b\n", 1},
        {"# ok\n1 | only one bar\n", 2},
        {"x | a | b\n", 1},
        {"1 | " + std::string(1001, 'a') + " | b\n", 1}, // a pattern too long to match quickly
        {std::string("1 | a\0b | c\n", 12), 1},
    };
    for (const Case& c : cases) {
        MessengerPatterns p;
        p.Parse("1 | good | *\n");
        EXPECT_EQ(p.Parse(c.text), c.badLine) << c.text;
        EXPECT_TRUE(p.Rules().empty()) << c.text;
        EXPECT_EQ(p.Match("good", "good", "x"), 0);
    }
}

// Rules are tried in order. The first whose class pattern matches either the instance or the class
// name, and whose title pattern matches the title, gives its kind; 0 means no rule matched. The
// empty row gets 0 because no title pattern here matches empty text.
TEST(Patterns, TheFirstMatchingRuleGivesTheKind) {
    MessengerPatterns p;
    ASSERT_EQ(p.Parse("2 | icq | *Video*\n1 | skype* | *Call*\n4 | * | AOL*\n"), 0);
    struct Case {
        const char* instance;
        const char* className;
        const char* title;
        int kind;
    };
    const std::vector<Case> cases = {
        {"icq", "ICQ", "Video with Bob", 2},
        {"main", "ICQ", "Video with Bob", 2}, // the class name alone
        {"icq", "ICQ", "Chat with Bob", 0},
        {"skypeforlinux", "Skype", "Call with Ann", 1},
        {"firefox", "Firefox", "AOL Video", 4},
        {"firefox", "Firefox", "Video", 0},
        {"", "", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.Match(c.instance, c.className, c.title), c.kind) << c.title;
}
