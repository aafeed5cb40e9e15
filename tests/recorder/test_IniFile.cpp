/*
 * Exercises TIniFile against real files in a temporary folder: each test builds a TIniFile on a
 * path, writes or reads through it, and compares the file's exact text with readAll. The expected
 * texts show that every write rewrites the whole file with CRLF line ends, that sections and keys
 * match without regard to case, and that BeginUpdate and EndUpdate hold all disk access back until
 * the batch ends.
 */
#include "IniFile.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh temporary folder that is removed with the fixture, so no file carries
// over between tests; path() names the one INI file inside it.
class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("Options.ini")); }
};

TEST_F(IniFileTest, FirstWriteCreatesFileAndAppendsInWritingOrder) {
    TIniFile ini(path());
    // Constructing a TIniFile does not create the file; it first appears with the write below.
    EXPECT_FALSE(QFile::exists(path()));
    ini.WriteString("MAIN", "SkinName", "a.skn");
    ini.WriteInteger("RECORD", "FrameRate", 10);
    ini.WriteBool("MAIN", "FirstRun", false);
    // FirstRun goes under the existing [MAIN], ahead of [RECORD], so a key for a known section is
    // added at that section's end; false is stored as 0.
    EXPECT_EQ(readAll(path()),
              "[MAIN]\r\nSkinName=a.skn\r\nFirstRun=0\r\n[RECORD]\r\nFrameRate=10\r\n");
}

TEST_F(IniFileTest, SectionsAndKeysIgnoreCaseAndRestOfFileIsKept) {
    // The input uses bare LF ends, a comment line and a blank line, and all three survive the
    // rewrite below.
    writeAll(path(), "; note\n[Main]\nskinname = old\nOther=x\n\n[Next]\nk=v\n");
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadString("MAIN", "SKINNAME", "d"), "old");
    ini.WriteString("main", "SkinName", "new");
    ini.WriteString("MAIN", "Added", "1");
    // The key takes the spelling of the latest write and loses the spaces around =, the header
    // keeps its stored spelling Main, and Added goes after Other but before the blank line.
    EXPECT_EQ(readAll(path()),
              "; note\r\n[Main]\r\nSkinName=new\r\nOther=x\r\nAdded=1\r\n\r\n[Next]\r\nk=v\r\n");
}

TEST_F(IniFileTest, ValueForms) {
    writeAll(path(), "[S]\n"
                     "q=\"a, \"\"b\"\" c\"\n"
                     "single='x'\n"
                     "half=\"x\n"
                     "int= 15 \n"
                     "frac=7.5\n"
                     "hex=$FF\n"
                     "neg=-3\n"
                     "big=99999999999\n"
                     "f=29.97\n");
    TIniFile ini(path());
    struct Case {
        const char* key;
        QString str;
        int integer;
    };
    // An integer of -1 means ReadInteger fell back to its default. Only a value quoted at both
    // ends loses its quotes, and doubled quotes inside stay doubled. Integers allow surrounding
    // spaces and $ hex ($FF is 255), but not fractions or values beyond int, such as 99999999999.
    const Case cases[] = {
        {"q", "a, \"\"b\"\" c", -1}, {"single", "x", -1},        {"half", "\"x", -1},
        {"int", "15", 15},           {"frac", "7.5", -1},        {"hex", "$FF", 255},
        {"neg", "-3", -3},           {"big", "99999999999", -1}, {"missing", "def", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ini.ReadString("S", c.key, "def"), c.str);
        EXPECT_EQ(ini.ReadInteger("S", c.key, -1), c.integer);
    }
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "f", 0), 29.97);
    // ReadBool takes the integer 15 as true and falls back to the default for text that is not a
    // number.
    EXPECT_TRUE(ini.ReadBool("S", "int", false));
    EXPECT_FALSE(ini.ReadBool("S", "q", false));
}

TEST_F(IniFileTest, FloatsWrittenInGeneralForm) {
    EXPECT_EQ(TIniFile::FormatFloat(10), "10");
    EXPECT_EQ(TIniFile::FormatFloat(29.97), "29.97");
    // 0.1 + 0.2 is not exactly 0.3 as a double, yet it is written as 0.3.
    EXPECT_EQ(TIniFile::FormatFloat(0.1 + 0.2), "0.3");
}

TEST_F(IniFileTest, DeleteAndEnumerate) {
    TIniFile ini(path());
    ini.WriteString("A", "k1", "1");
    ini.WriteString("A", "k2", "2");
    ini.WriteString("B", "k", "3");
    EXPECT_EQ(ini.ReadSections(), QStringList({"A", "B"}));
    EXPECT_EQ(ini.ReadSection("a"), QStringList({"k1", "k2"}));
    ini.DeleteKey("A", "K1");
    EXPECT_FALSE(ini.ValueExists("A", "k1"));
    ini.EraseSection("A");
    EXPECT_FALSE(ini.SectionExists("A"));
    EXPECT_EQ(ini.ReadString("B", "k", ""), "3");
}

TEST_F(IniFileTest, UnwritableFolderReportsFailure) {
    TIniFile ini(dir.filePath("missing/sub/Options.ini"));
    // The parent folders are not created, so the write fails and the read below sees only its
    // default.
    EXPECT_FALSE(ini.WriteString("A", "k", "v"));
    EXPECT_EQ(ini.ReadString("A", "k", "d"), "d");
}

TEST_F(IniFileTest, BatchTouchesTheDiskOnceWithTheSameMeaning) {
    writeAll(path(), "[A]\nk=old\nother=1\n");
    TIniFile ini(path());
    ini.BeginUpdate();
    ini.WriteString("a", "K", "new");
    ini.WriteString("B", "x", "2");
    // Reads made during a batch already see its pending writes.
    EXPECT_EQ(ini.ReadString("A", "k", ""), "new");
    // Nothing reaches the file before the batch ends.
    EXPECT_EQ(readAll(path()), "[A]\nk=old\nother=1\n");
    EXPECT_TRUE(ini.EndUpdate());
    EXPECT_EQ(readAll(path()), "[A]\r\nK=new\r\nother=1\r\n[B]\r\nx=2\r\n");

    // A batch that only reads writes nothing, not even a missing file.
    TIniFile fresh(dir.filePath("fresh.ini"));
    fresh.BeginUpdate();
    EXPECT_EQ(fresh.ReadString("A", "k", "d"), "d");
    EXPECT_TRUE(fresh.EndUpdate());
    EXPECT_FALSE(QFile::exists(dir.filePath("fresh.ini")));

    TIniFile bad(dir.filePath("missing/Options.ini"));
    bad.BeginUpdate();
    // Inside a batch a write only changes memory and reports success; the failed save shows up as
    // EndUpdate returning false.
    EXPECT_TRUE(bad.WriteString("A", "k", "v"));
    EXPECT_FALSE(bad.EndUpdate());
}

TEST_F(IniFileTest, LineBreaksInValuesCannotAddLines) {
    TIniFile ini(path());
    ini.WriteString("A", "Caption", "one\r\n[MAIN]\nFirstRun=1");
    EXPECT_EQ(ini.ReadSections(), QStringList{"A"});
    // CR and LF each become one space, so CRLF turns into two spaces and the injected header stays
    // part of the value.
    EXPECT_EQ(ini.ReadString("A", "Caption", ""), "one  [MAIN] FirstRun=1");
}

} // namespace
