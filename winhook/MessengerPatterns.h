#pragma once
// Which windows are video calls of a messenger: a table of rules, each a kind
// (1 MSN, 2 ICQ, 3 Yahoo Messenger, 4 AOL), a window-class pattern and a
// title pattern, read from a text file that users edit. Plain C++, no X.
//
// The text, one rule a line:   kind | class pattern | title pattern
// Blank lines and lines starting with '#' are skipped. Patterns use '*' (any
// run of characters) and '?' (one character) and ignore the case of ASCII
// letters; an empty pattern takes anything. The class pattern is tried on
// both parts of the window's class (instance and class name); the title
// pattern is the rest of the line, so a title may hold '|'.

#include <string>
#include <string_view>
#include <vector>

namespace winhook {

struct MessengerRule {
    int kind = 0;
    std::string classPattern;
    std::string titlePattern;
};

// A pattern longer than this is refused: matching stays quick on any title.
inline constexpr std::size_t kMaxPatternLength = 1000;

class MessengerPatterns {
public:
    // Reads the whole text. Returns 0 and keeps the rules when every line
    // reads; otherwise the number (from 1) of the first line that does not,
    // and no rules.
    int Parse(std::string_view text);
    // The kind of the first rule that the window matches; 0 for none.
    int Match(std::string_view instance, std::string_view className, std::string_view title) const;
    const std::vector<MessengerRule>& Rules() const { return m_rules; }

private:
    std::vector<MessengerRule> m_rules;
};

// '*' and '?' wildcards, ASCII letters without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view text);

} // namespace winhook
