/*
 * Turns the rule text into MessengerRule values and matches windows against them. Parse splits the
 * text on '\n', trims each line and hands every line that is neither blank nor a '#' line to
 * parseRule; one bad line empties the table. Match tries the rules in text order with the
 * case-blind WildcardMatch, so the first rule that fits wins.
 */
#include "MessengerPatterns.h"

#include <optional>

namespace winhook {

namespace {

// Only ASCII letters fold; every other byte, UTF-8 bytes included, must match exactly.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Example: " 2 | *Call* | Video | chat" gives kind 2, class "*Call*" and title "Video | chat",
// since the title takes everything after the second '|'.
std::optional<MessengerRule> parseRule(std::string_view line) {
    const std::size_t first = line.find('|');
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = line.find('|', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const std::string_view kind = trim(line.substr(0, first));
    if (kind.size() != 1 || kind[0] < '1' || kind[0] > '4')
        return std::nullopt;
    std::string_view cls = trim(line.substr(first + 1, second - first - 1));
    std::string_view title = trim(line.substr(second + 1));
    if (cls.size() > kMaxPatternLength || title.size() > kMaxPatternLength)
        return std::nullopt;
    // An empty pattern becomes "*", which WildcardMatch lets match any text, the empty one too.
    if (cls.empty())
        cls = "*";
    if (title.empty())
        title = "*";
    return MessengerRule{kind[0] - '0', std::string(cls), std::string(title)};
}

} // namespace

bool WildcardMatch(std::string_view pattern, std::string_view text) {
    // Greedy with a return to the last '*': linear in practice, at worst the
    // product of the two lengths.
    std::size_t p = 0, t = 0;
    // star remembers the last '*' and resume the text position it stands for, so on a mismatch the
    // '*' swallows one more character. Example: "a*c" on "abbc" retries from t=2, then t=3, where
    // 'c' matches.
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "ab*" fits "ab".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

int MessengerPatterns::Parse(std::string_view text) {
    std::vector<MessengerRule> rules;
    int number = 0;
    // The <= lets a text ending in '\n' yield one last empty line, and an empty text one empty
    // line. Both are skipped, so an empty text gives no rules and a result of 0.
    for (std::size_t pos = 0; pos <= text.size();) {
        ++number;
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        // A NUL is no part of any text a user means to write.
        std::optional<MessengerRule> rule;
        if (line.find('\0') == std::string_view::npos)
            rule = parseRule(line);
        // The first bad line ends parsing. For example, "#x\n\n5|a|b" returns 3, because kind 5 is
        // refused, and the table is left empty.
        if (!rule) {
            m_rules.clear();
            return number;
        }
        rules.push_back(std::move(*rule));
    }
    m_rules = std::move(rules);
    return 0;
}

int MessengerPatterns::Match(std::string_view instance, std::string_view className,
                             std::string_view title) const {
    for (const MessengerRule& r : m_rules) {
        const bool classMatches =
            WildcardMatch(r.classPattern, instance) || WildcardMatch(r.classPattern, className);
        if (classMatches && WildcardMatch(r.titlePattern, title))
            return r.kind;
    }
    return 0;
}

} // namespace winhook
