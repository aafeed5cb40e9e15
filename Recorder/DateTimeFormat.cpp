/*
 * Expands a date/time pattern into text by scanning it once from left to right. Each run of one
 * repeated letter is a token whose length picks the field's form, quotes copy literal text, and
 * any other character is copied as it is. A Formatter holds the date, time and locale of one call,
 * and run calls pad, ampm and twelveHourAhead as tokens need them. An empty pattern is run once
 * more as "c", and the level argument keeps that second run from repeating.
 */
#include "DateTimeFormat.h"

namespace {

// The first character of a locale format that is not a pattern letter.
QChar separatorOf(const QString& format, QChar fallback) {
    // Skips letters, spaces and quote marks, so for a locale format such as dd.MM.yyyy the
    // separator is '.'; a format made only of letters gives the fallback.
    for (QChar c : format)
        if (!c.isLetter() && !c.isSpace() && c != u'\'')
            return c;
    return fallback;
}

class Formatter {
public:
    Formatter(const QDateTime& moment, const QLocale& locale)
        : m_date(moment.date()), m_time(moment.time()), m_locale(locale) {}

    QString run(const QString& pattern, int level) {
        QString out;
        const qsizetype n = pattern.size();
        qsizetype i = 0;
        // Only letters update it, so in "h:mm" the colon does not come between the h and the m,
        // and the m still becomes minutes.
        QChar lastToken;
        while (i < n) {
            const QChar raw = pattern[i];
            const QChar letter = raw.toUpper();
            QChar token = letter;
            const qsizetype start = i++;
            // Consumes the rest of the run of the same letter in either case and returns the run's
            // length. Cases that call it move i past the whole run; the others leave i one past
            // the token's first character.
            auto count = [&] {
                while (i < n && pattern[i].toUpper() == letter)
                    ++i;
                return int(i - start);
            };
            if (token >= u'A' && token <= u'Z') {
                if (token == u'M' && lastToken == u'H')
                    token = u'N';
                lastToken = token;
            }
            switch (token.unicode()) {
            case u'Y': {
                const int c = count();
                // Two or fewer y give the year modulo 100 padded to two digits, so a year ending
                // in 05 gives "05"; three or more give four digits.
                out += c <= 2 ? pad(m_date.year() % 100, 2) : pad(m_date.year(), 4);
                break;
            }
            case u'M': {
                const int c = count();
                if (c <= 2)
                    out += pad(m_date.month(), c);
                else
                    out += m_locale.monthName(m_date.month(),
                                              c == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
                break;
            }
            case u'D': {
                const int c = count();
                if (c <= 2)
                    out += pad(m_date.day(), c);
                else if (c == 3)
                    out += m_locale.dayName(m_date.dayOfWeek(), QLocale::ShortFormat);
                else if (c == 4)
                    out += m_locale.dayName(m_date.dayOfWeek(), QLocale::LongFormat);
                else if (c == 5)
                    out += m_locale.toString(m_date, QLocale::ShortFormat);
                else
                    out += m_locale.toString(m_date, QLocale::LongFormat);
                break;
            }
            case u'H': {
                const int c = std::min(count(), 2);
                int h = m_time.hour();
                // Looks ahead from the end of the hour run: an am/pm marker before the next hour
                // turns 0 into 12 and 13..23 into 1..11, so 18 shows as 6.
                if (twelveHourAhead(pattern, i)) {
                    if (h == 0)
                        h = 12;
                    else if (h > 12)
                        h -= 12;
                }
                out += pad(h, c);
                break;
            }
            case u'N':
                out += pad(m_time.minute(), std::min(count(), 2));
                break;
            case u'S':
                out += pad(m_time.second(), std::min(count(), 2));
                break;
            case u'Z':
                out += pad(m_time.msec(), count() > 1 ? 3 : 1);
                break;
            case u'T':
                out += m_locale.toString(m_time,
                                         count() == 1 ? QLocale::ShortFormat : QLocale::LongFormat);
                break;
            case u'C':
                count();
                out += m_locale.toString(m_date, QLocale::ShortFormat);
                if (m_time != QTime(0, 0))
                    out += u' ' + m_locale.toString(m_time, QLocale::LongFormat);
                break;
            case u'A':
                out += ampm(pattern, start, i);
                break;
            case u'/':
                out += separatorOf(m_locale.dateFormat(QLocale::ShortFormat), u'/');
                break;
            case u':':
                out += separatorOf(m_locale.timeFormat(QLocale::ShortFormat), u':');
                break;
            case u'\'':
            case u'"': {
                // Literal text runs up to the next quote of the same kind, or to the end of the
                // pattern when there is none; the quote marks themselves are not copied.
                const qsizetype close = pattern.indexOf(raw, i);
                const qsizetype end = close < 0 ? n : close;
                out += pattern.mid(i, end - i);
                i = close < 0 ? n : close + 1;
                break;
            }
            default:
                out += raw;
                break;
            }
        }
        // Only the outer call reruns, with level 1, so the default pattern is used once and cannot
        // recurse.
        if (pattern.isEmpty() && level == 0)
            return run(QStringLiteral("c"), 1);
        return out;
    }

private:
    static QString pad(int v, int width) { return QString::number(v).rightJustified(width, u'0'); }

    static bool startsWithCI(const QString& s, qsizetype at, const char* what) {
        return s.mid(at, qsizetype(qstrlen(what)))
                   .compare(QLatin1String(what), Qt::CaseInsensitive) == 0;
    }

    // An am/pm marker after an hour (before the next hour) makes it 12-hour.
    static bool twelveHourAhead(const QString& p, qsizetype from) {
        bool quoted = false;
        for (qsizetype k = from; k < p.size(); ++k) {
            const QChar c = p[k];
            if (c == u'\'' || c == u'"')
                quoted = !quoted;
            else if (!quoted && (c == u'a' || c == u'A'))
                return startsWithCI(p, k, "am/pm") || startsWithCI(p, k, "a/p") ||
                       startsWithCI(p, k, "ampm");
            else if (!quoted && (c == u'h' || c == u'H'))
                return false;
        }
        return false;
    }

    QString ampm(const QString& p, qsizetype start, qsizetype& i) const {
        const bool pm = m_time.hour() >= 12;
        // Each branch moves i past the whole marker so run does not read its letters as tokens.
        // For "am/pm" with a pm hour, the characters at offsets 3 and 4 are returned, so "AM/PM"
        // gives "PM".
        if (startsWithCI(p, start, "am/pm")) {
            i = start + 5;
            // The case of the pattern's own letters is kept.
            return pm ? p.mid(start + 3, 2) : p.mid(start, 2);
        }
        if (startsWithCI(p, start, "a/p")) {
            i = start + 3;
            return pm ? p.mid(start + 2, 1) : p.mid(start, 1);
        }
        if (startsWithCI(p, start, "ampm")) {
            i = start + 4;
            return pm ? m_locale.pmText() : m_locale.amText();
        }
        return p.mid(start, 1);
    }

    QDate m_date;
    QTime m_time;
    QLocale m_locale;
};

} // namespace

QString FormatDateTimePattern(const QString& Pattern, const QDateTime& Moment,
                              const QLocale& Locale) {
    return Formatter(Moment, Locale).run(Pattern, 0);
}
