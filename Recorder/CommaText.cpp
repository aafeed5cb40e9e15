#include "CommaText.h"

namespace {

constexpr QChar kQuote = u'"';
constexpr QChar kDelimiter = u',';

bool isBlank(QChar c) {
    return c.unicode() >= 1 && c.unicode() <= u' ';
}

bool needsQuotes(const QString& s) {
    for (QChar c : s)
        if (c.unicode() <= u' ' || c == kQuote || c == kDelimiter)
            return true;
    return false;
}

QString quoted(const QString& s) {
    QString out = s;
    out.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return kQuote + out + kQuote;
}

} // namespace

QString CommaTextOf(const QStringList& Items) {
    // A lone empty item must still read back as one item.
    if (Items.size() == 1 && Items.front().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    parts.reserve(Items.size());
    for (const QString& s : Items)
        parts << (needsQuotes(s) ? quoted(s) : s);
    return parts.join(kDelimiter);
}

QStringList SplitCommaText(const QString& Text) {
    QStringList out;
    // The text ends at a NUL character, as a C string would.
    const qsizetype nul = Text.indexOf(QChar(0));
    const qsizetype n = nul < 0 ? Text.size() : nul;
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && isBlank(Text[i]))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (Text[i] == kQuote) {
            // Up to the closing quote, a doubled quote standing for one.
            ++i;
            while (i < n) {
                if (Text[i] == kQuote) {
                    if (i + 1 < n && Text[i + 1] == kQuote) {
                        item += kQuote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += Text[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && Text[i].unicode() > u' ' && Text[i] != kDelimiter)
                ++i;
            item = Text.mid(start, i - start);
        }
        out << item;
        skipBlanks();
        if (i < n && Text[i] == kDelimiter) {
            // A trailing comma still ends an (empty) item.
            if (i + 1 == n)
                out << QString();
            ++i;
            skipBlanks();
        }
    }
    return out;
}
