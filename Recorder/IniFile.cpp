/*
 * Reads and edits an INI text file as a list of lines. Each public call loads all lines (UTF-8, a
 * leading BOM dropped, CRLF turned into LF), finds its section and key with locate, and changes at
 * most one line or block. It then writes the whole list back as UTF-8 with CRLF through QSaveFile.
 * Section and key names match without regard to case, and the other lines, including comments and
 * blanks, keep their text and order. Between BeginUpdate and EndUpdate, readLines and writeLines
 * use the m_pending copy instead of the disk, so nested batches cost one read and at most one
 * write.
 */
#include "IniFile.h"

#include <QFile>
#include <QSaveFile>

#include <cmath>
#include <optional>

namespace {

// Returns the section name when the line is a section header.
std::optional<QString> sectionOf(const QString& line) {
    // "[ Name ] rest" gives "Name"; "[]" gives an empty name, and a line without ']' is no header.
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.front() == u'[') {
        const qsizetype close = t.indexOf(u']');
        if (close > 0)
            return t.mid(1, close - 1).trimmed();
    }
    return std::nullopt;
}

// Returns the key when the line is a key line.
std::optional<QString> keyOf(const QString& line) {
    const QString t = line.trimmed();
    // A line starting with '[' is never a key line, even when it is not a valid header.
    if (t.isEmpty() || t.front() == u';' || t.front() == u'[')
        return std::nullopt;
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    // The key ends at the first '=', so "a=b=c" is key "a" with value "b=c", matching ReadString.
    return t.left(eq).trimmed();
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Each field stays -1 when not found.
struct Place {
    qsizetype header = -1;    // line of the section header
    qsizetype end = -1;       // one past the section's last line
    qsizetype lastEntry = -1; // last non-blank line of the section
    qsizetype key = -1;       // line of the key
};

// Only the first section with the name is used, and within it only the first matching key; a null
// key skips the key search.
Place locate(const QStringList& lines, const QString& section, const QString& key) {
    Place p;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (auto s = sectionOf(lines[i])) {
            if (p.header >= 0) {
                p.end = i;
                return p;
            }
            if (sameName(*s, section)) {
                p.header = i;
                // Starting lastEntry at the header makes an empty section take new keys right
                // after its header.
                p.lastEntry = i;
            }
            continue;
        }
        if (p.header < 0)
            continue;
        // Blank lines are skipped, so for "[A]", "x=1", "", "[B]" a new key goes in at index 2 and
        // the blank line stays before "[B]".
        if (!lines[i].trimmed().isEmpty())
            p.lastEntry = i;
        if (p.key < 0 && !key.isNull()) {
            if (auto k = keyOf(lines[i]); k && sameName(*k, key))
                p.key = i;
        }
    }
    // The section runs to the end of the file.
    if (p.header >= 0)
        p.end = lines.size();
    return p;
}

} // namespace

TIniFile::TIniFile(QString fileName) : m_fileName(std::move(fileName)) {}

void TIniFile::BeginUpdate() {
    // Only the outermost BeginUpdate reads the file; nested calls just count.
    if (m_updateDepth == 0) {
        m_pending = readLines();
        m_dirty = false;
    }
    ++m_updateDepth;
}

bool TIniFile::EndUpdate() {
    // An unmatched or inner EndUpdate reports success and writes nothing.
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return true;
    // With the depth back at zero, writeLines below goes to disk.
    const QStringList lines = std::move(m_pending);
    m_pending.clear();
    // A batch with no writes leaves the file untouched.
    if (!m_dirty)
        return true;
    m_dirty = false;
    return writeLines(lines);
}

QStringList TIniFile::readLines() const {
    if (m_updateDepth > 0)
        return m_pending;
    QFile f(m_fileName);
    // A missing or unreadable file reads as no lines, so the first write creates it.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(u'\n');
    // "a\n" splits into "a" and "", and dropping the empty last part stops each rewrite from
    // adding a blank line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool TIniFile::writeLines(const QStringList& lines) {
    // In a batch only the copy changes; EndUpdate writes it.
    if (m_updateDepth > 0) {
        m_pending = lines;
        m_dirty = true;
        return true;
    }
    // QSaveFile keeps the old file intact if the disk fills up mid-write.
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray data;
    for (const QString& l : lines) {
        data += l.toUtf8();
        data += "\r\n";
    }
    // Returning before commit discards the new data and leaves the old file.
    if (f.write(data) != data.size())
        return false;
    return f.commit();
}

QString TIniFile::StripQuotes(const QString& value) {
    if (value.size() >= 2) {
        const QChar q = value.front();
        // Both ends must be the same quote character; "\"a'" is returned unchanged.
        if ((q == u'"' || q == u'\'') && value.back() == q)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

bool TIniFile::ParseInteger(const QString& text, int& out) {
    QString t = text;
    bool neg = false;
    // A sign comes before any hexadecimal prefix: "-$FF" reads as -255.
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        neg = t.front() == u'-';
        t.remove(0, 1);
    }
    bool hex = false;
    if (t.startsWith(u'$')) {
        hex = true;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        hex = true;
        t.remove(0, 2);
    }
    // Rejects a second sign or a leading blank after the sign or prefix, which toULongLong would
    // otherwise accept.
    if (t.isEmpty() || !t.front().isLetterOrNumber())
        return false;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok, hex ? 16 : 10);
    if (!ok)
        return false;
    qint64 r = 0;
    if (hex) {
        // Hexadecimal texts wrap the way a 32-bit colour value does.
        if (v > 0xFFFFFFFFULL)
            return false;
        // "$FFFFFFFF" gives -1 and "$80000000" gives INT32_MIN.
        r = static_cast<qint32>(static_cast<quint32>(v));
    } else {
        // 2147483648 passes only so that "-2147483648" fits; without a sign, the range check below
        // rejects it.
        if (v > 0x80000000ULL)
            return false;
        r = static_cast<qint64>(v);
    }
    // Negation applies after wrapping, so "-$FFFFFFFF" gives 1.
    if (neg)
        r = -r;
    if (r > INT32_MAX || r < INT32_MIN)
        return false;
    out = static_cast<int>(r);
    return true;
}

QString TIniFile::FormatFloat(double value) {
    // Whole values below 1e15 are written without exponent or fraction, e.g. 3.0 as "3"; others
    // use 15 significant digits, e.g. "0.1".
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qlonglong>(value));
    return QString::number(value, 'g', 15);
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const QStringList lines = readLines();
    const Place p = locate(lines, section, key);
    if (p.key < 0)
        return def;
    const QString& l = lines[p.key];
    // The value is the text after the first '=', trimmed and then unquoted, so "k= \"a b\" " gives
    // "a b".
    return StripQuotes(l.mid(l.indexOf(u'=') + 1).trimmed());
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    int v = 0;
    // An empty value fails ParseInteger, so a key with nothing after '=' gives def.
    return ParseInteger(ReadString(section, key, QString()).trimmed(), v) ? v : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    // "2" reads as true, but "yes" or "true" is not an integer and gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString& section, const QString& key, double def) const {
    bool ok = false;
    const double v = ReadString(section, key, QString()).trimmed().toDouble(&ok);
    return ok ? v : def;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    QStringList lines = readLines();
    const Place p = locate(lines, section, key);
    // A line break would end the value and start a line of its own.
    QString oneLine = value;
    oneLine.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString line = key + u'=' + oneLine;
    // The value is replaced in place, or appended after the section's last non-blank line, or
    // added with a new header at the end of the file.
    if (p.key >= 0)
        lines[p.key] = line;
    else if (p.header >= 0)
        lines.insert(p.lastEntry + 1, line);
    else
        lines << u'[' + section + u']' << line;
    return writeLines(lines);
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::WriteFloat(const QString& section, const QString& key, double value) {
    return WriteString(section, key, FormatFloat(value));
}

bool TIniFile::SectionExists(const QString& section) const {
    // A null key makes locate look for the header only.
    return locate(readLines(), section, QString()).header >= 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    return locate(readLines(), section, key).key >= 0;
}

QStringList TIniFile::ReadSections() const {
    QStringList out;
    for (const QString& l : readLines())
        if (auto s = sectionOf(l))
            out << *s;
    return out;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    const QStringList lines = readLines();
    const Place p = locate(lines, section, QString());
    QStringList out;
    if (p.header < 0)
        return out;
    // Comment and blank lines are skipped; duplicate keys are all listed.
    for (qsizetype i = p.header + 1; i < p.end; ++i)
        if (auto k = keyOf(lines[i]))
            out << *k;
    return out;
}

bool TIniFile::DeleteKey(const QString& section, const QString& key) {
    QStringList lines = readLines();
    const Place p = locate(lines, section, key);
    // A missing key or section counts as success and the file is not rewritten.
    if (p.key < 0)
        return true;
    lines.removeAt(p.key);
    return writeLines(lines);
}

bool TIniFile::EraseSection(const QString& section) {
    QStringList lines = readLines();
    const Place p = locate(lines, section, QString());
    if (p.header < 0)
        return true;
    // Removes the header through the line before the next header, including any comments and
    // blanks in between.
    lines.erase(lines.begin() + p.header, lines.begin() + p.end);
    return writeLines(lines);
}
