#pragma once
// A Windows private-profile style INI file: every call reads the file afresh
// and every write changes one key, leaving the rest of the file as it was.

#include <QString>
#include <QStringList>

class TIniFile {
public:
    explicit TIniFile(QString fileName);

    const QString& FileName() const { return m_fileName; }

    // Missing keys give def; one pair of enclosing quotes (" or ') is stripped.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal (or $/0x hexadecimal) integer; anything else gives def.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // Non-zero integer is true; missing or non-numeric gives def.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    double ReadFloat(const QString& section, const QString& key, double def) const;

    // Returns false when the file cannot be written.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);
    bool WriteFloat(const QString& section, const QString& key, double value);

    // Between BeginUpdate and EndUpdate the file is read once and written
    // once, while every call keeps its one-key meaning. EndUpdate is false
    // when the file could not be written.
    void BeginUpdate();
    bool EndUpdate();

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const; // key names in file order
    bool DeleteKey(const QString& section, const QString& key);
    bool EraseSection(const QString& section);

    // Value text helpers shared by the readers and writers.
    static QString StripQuotes(const QString& value);
    static bool ParseInteger(const QString& text, int& out);
    static QString FormatFloat(double value);

private:
    QStringList readLines() const;
    bool writeLines(const QStringList& lines);

    QString m_fileName;
    int m_updateDepth = 0;
    QStringList m_pending;
    bool m_dirty = false;
};
