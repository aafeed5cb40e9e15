/*
 * Checks the conversion between string lists and comma text in both directions: writing quotes an
 * item only when it needs it, and reading splits text back into items.
 */
#include "CommaText.h"

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{' << l.join(QStringLiteral("|")).toStdString() << '}';
}

namespace {

// Each case must round-trip. An item is quoted when it is empty or holds a blank, comma, tab or
// double quote. An inner quote is doubled, and an apostrophe alone needs no quoting.
TEST(CommaText, QuotesOnlyItemsThatNeedIt) {
    const struct {
        QStringList items;
        QString text;
    } cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"tt", "t"}, "tt,t"},
        {{"hh:nn:ss ampm"}, "\"hh:nn:ss ampm\""},
        {{"a,b"}, "\"a,b\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"tab\there"}, "\"tab\there\""},
        {{"a", "", "b"}, "a,,b"},
        {{"it's"}, "it's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(CommaTextOf(c.items), c.text);
        EXPECT_EQ(SplitCommaText(c.text), c.items);
    }
}

// These cases are read only. Blanks around items are dropped, and a trailing comma adds an empty
// item. An unclosed quote runs to the end, a quote inside a word stays literal, and a NUL
// character ends the text.
TEST(CommaText, ReadingSplitsOnCommasAndUnquotedBlanks) {
    const struct {
        QString text;
        QStringList items;
    } cases[] = {
        {"one two", {"one", "two"}},
        {"  one ,  two  ", {"one", "two"}},
        {"a,", {"a", ""}},
        {",a", {"", "a"}},
        {"\"a\"b", {"a", "b"}},
        {"\"unclosed, rest", {"unclosed, rest"}},
        {"x\"y", {"x\"y"}},
        {"a\tb\nc", {"a", "b", "c"}},
        {QString("a") + QChar(0) + "b", {"a"}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(SplitCommaText(c.text), c.items);
    }
}

} // namespace
