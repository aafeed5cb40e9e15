/*
 * Checks the date-time pattern formatter against a fixed moment for each pattern. It uses the C
 * locale, so day and month names and the locale's short and long forms do not depend on the
 * machine's settings.
 */
#include "DateTimeFormat.h"

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

TEST(DateTimeFormat, PatternLetters) {
    const QLocale c = QLocale::c();
    // The 45 ms make zzz print 045. The minutes past midnight show that a 12-hour clock prints
    // hour 0 as 12.
    const QDateTime afternoon(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
    const QDateTime midnight(QDate(1999, 12, 31), QTime(0, 5, 0));
    // ampm switches to a 12-hour clock. am/pm and A/P print the marker in the pattern's case and
    // length, and quoted text is copied as is. ddddd, dddddd, t and tt give the locale's short and
    // long date and time, and an empty pattern gives the short date, a blank and the long time.
    const struct {
        const char* pattern;
        const QDateTime* moment;
        QString text;
    } cases[] = {
        {"yyyy-mm-dd", &afternoon, "2024-03-05"},
        {"yy.m.d", &afternoon, "24.3.5"},
        {"ddd, MMM dd yy", &afternoon, "Tue, Mar 05 24"},
        {"dddd mmmm", &afternoon, "Tuesday March"},
        {"hh:nn:ss", &afternoon, "14:07:09"},
        {"h:mm", &afternoon, "14:07"},        // m right after an hour is minutes
        {"HH:MM:SS", &afternoon, "14:07:09"}, // letters ignore case
        {"hh:nn:ss ampm", &afternoon, "02:07:09 PM"},
        {"hh:nn:ss ampm", &midnight, "12:05:00 AM"},
        {"h am/pm", &afternoon, "2 pm"},
        {"h A/P", &midnight, "12 A"},
        {"hh 'hh' \"yy\"", &afternoon, "14 hh yy"},
        {"s.zzz", &afternoon, "9.045"},
        {"ddddd", &afternoon, c.toString(afternoon.date(), QLocale::ShortFormat)},
        {"dddddd", &afternoon, c.toString(afternoon.date(), QLocale::LongFormat)},
        {"t", &afternoon, c.toString(afternoon.time(), QLocale::ShortFormat)},
        {"tt", &afternoon, c.toString(afternoon.time(), QLocale::LongFormat)},
        {"", &midnight,
         c.toString(midnight.date(), QLocale::ShortFormat) + " " +
             c.toString(midnight.time(), QLocale::LongFormat)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.pattern);
        EXPECT_EQ(FormatDateTimePattern(k.pattern, *k.moment, c), k.text);
    }
}

} // namespace
