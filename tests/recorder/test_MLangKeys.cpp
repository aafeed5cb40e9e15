/*
 * Checks the MLangKeys helpers that name and encode entries of a language INI file. The key
 * builders join a control name, a property name and bracketed indexes. EncodeValue and DecodeValue
 * wrap text in angle brackets and map line breaks to a literal backslash n, and a round-trip test
 * sends encoded texts through TIniFile and back. Further tests cover the language name taken from
 * a file name, the [Info] header lines and name=value lookups in a string list.
 */
#include "IniFile.h"
#include "MLang.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Lets GoogleTest print a QString in a failure message as quoted UTF-8 text.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace MLangKeys;

TEST(MLangKeys, KeyShapes) {
    const QString n = QStringLiteral("lvFiles");
    // SubItemCaptionKey carries both indexes, the item index first and the sub-item index second.
    const struct {
        QString key;
        const char* expected;
    } cases[] = {
        {TextKey(QStringLiteral("btnOK"), QStringLiteral("Caption")), "btnOK_Caption"},
        {TextKey(QStringLiteral("frmMain"), QStringLiteral("HintTitle")), "frmMain_HintTitle"},
        {ItemKey(QStringLiteral("lstHotKeys"), QStringLiteral("Items"), 0), "lstHotKeys_Items[0]"},
        {ItemKey(QStringLiteral("tc"), QStringLiteral("Tabs"), 12), "tc_Tabs[12]"},
        {FontNameKey(n), "lvFiles_FontName"},
        {FontSizeKey(n), "lvFiles_FontSize"},
        {FontCharsetKey(n), "lvFiles_FontCharset"},
        {ColumnCaptionKey(n, 2), "lvFiles_ColumnCaption[2]"},
        {ItemCaptionKey(n, 3), "lvFiles_ItemCaption[3]"},
        {SubItemCaptionKey(n, 3, 1), "lvFiles_SubItem[3]Caption[1]"},
        {ItemTextKey(n, 10), "lvFiles_ItemText[10]"},
        {SectionsTextKey(n, 0), "lvFiles_SectionsText[0]"},
        {ColumnsCaptionKey(n, 1), "lvFiles_ColumnsCaption[1]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.key, QString::fromUtf8(c.expected));
}

TEST(MLangKeys, DecodeValue) {
    // Outer angle brackets come off only when the text both starts with < and ends with >, and
    // only one pair of them, so <<x>> gives <x> and half-bracketed text stays as it is. Backslash
    // n becomes a line feed inside or outside brackets, and every other backslash is kept.
    const struct {
        const char* stored;
        const char* text;
    } cases[] = {
        {"&Record", "&Record"},
        {"<  padded  >", "  padded  "},
        {"<>", ""},
        {"<<x>>", "<x>"},
        {"<open", "<open"},
        {"close>", "close>"},
        {"a\\nb", "a\nb"},
        {"<\\n>", "\n"},
        {">", ">"},
        {"C:\\\\x", "C:\\\\x"}, // only backslash n is special
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeValue(QString::fromUtf8(c.stored)), QString::fromUtf8(c.text)) << c.stored;
}

TEST(MLangKeys, EncodeValue) {
    // Brackets are added when asked for, and also for a leading or trailing space, a text in
    // double quotes or a text already in angle brackets. The INI reader trims spaces and strips
    // quotes, and DecodeValue strips brackets. CRLF and LF both become a single backslash n, while
    // = and ; need nothing.
    const struct {
        const char* text;
        bool bracket;
        const char* stored;
    } cases[] = {
        {"&Record", false, "&Record"},
        {"&Record", true, "<&Record>"},
        {"", true, "<>"},
        {"", false, ""},
        {" lead", false, "< lead>"},
        {"trail ", false, "<trail >"},
        {"\"quoted\"", false, "<\"quoted\">"},
        {"<tag>", false, "<<tag>>"},
        {"two\nlines", false, "two\\nlines"},
        {"crlf\r\nend", false, "crlf\\nend"},
        {"a=b;c", false, "a=b;c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeValue(QString::fromUtf8(c.text), c.bracket), QString::fromUtf8(c.stored))
            << c.text;
}

// Whatever a control shows comes back unchanged through a real INI file.
TEST(MLangKeys, ValuesSurviveTheFile) {
    QTemporaryDir dir;
    TIniFile ini(dir.filePath(QStringLiteral("English.ini")));
    // Some of these texts could be trimmed, unquoted or taken for a comment or a section header by
    // an INI reader; each must decode back unchanged in both bracket modes.
    const char* texts[] = {"plain",     "  both ends  ",   "\"q\"",           "'s'",  "<b>", "x\ny",
                           "=leading=", "; not a comment", "[not a section]", "tab\t"};
    for (bool bracket : {false, true}) {
        for (const char* t : texts) {
            const QString text = QString::fromUtf8(t);
            // Every text overwrites the same key, so each read sees only the latest write.
            ASSERT_TRUE(ini.WriteString(QStringLiteral("TfrmMain"), QStringLiteral("k"),
                                        EncodeValue(text, bracket)));
            EXPECT_EQ(DecodeValue(ini.ReadString(QStringLiteral("TfrmMain"), QStringLiteral("k"),
                                                 QString())),
                      text)
                << t << " bracket " << bracket;
        }
    }
}

TEST(MLangKeys, InfoDefaults) {
    EXPECT_EQ(DefaultLanguageName(QStringLiteral("English.ini")), QStringLiteral("English"));
    EXPECT_EQ(DefaultLanguageName(QStringLiteral("/x/langs/Deutsch.ini")),
              QStringLiteral("Deutsch"));
    // A bare name like "a" gives an empty language name rather than itself.
    EXPECT_EQ(DefaultLanguageName(QStringLiteral("a")), QString());
    EXPECT_EQ(InfoHeaderLines(QStringLiteral("English")),
              (QStringList{"[Info]", "Ver=1.0", "LanguageName=English", "LanguageID=0x0409", ""}));
}

TEST(MLangKeys, NamedListEntries) {
    QStringList list{"strPause=Pause", "strNoDir=Output directory error. Please set it again.",
                     "strEq=a=b", "noEquals"};
    // Names match without regard to case and only the first = splits name from value, so strEq
    // gives a=b. An entry without = and a name that is only a prefix both give an empty string.
    EXPECT_EQ(ListValue(list, QStringLiteral("STRPAUSE")), QStringLiteral("Pause"));
    EXPECT_EQ(ListValue(list, QStringLiteral("strEq")), QStringLiteral("a=b"));
    EXPECT_EQ(ListValue(list, QStringLiteral("noEquals")), QString());
    EXPECT_EQ(ListValue(list, QStringLiteral("strPaus")), QString());
    // SetListValue replaces an existing entry in place, keeping the stored spelling strPause, and
    // adds an unknown name at the end.
    SetListValue(list, QStringLiteral("strpause"), QStringLiteral("Pausa"));
    SetListValue(list, QStringLiteral("strNew"), QStringLiteral("x"));
    EXPECT_EQ(list.first(), QStringLiteral("strPause=Pausa"));
    EXPECT_EQ(list.last(), QStringLiteral("strNew=x"));
}

} // namespace
