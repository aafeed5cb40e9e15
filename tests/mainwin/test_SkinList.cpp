/*
 * Checks the skin-file helpers: choosing which skin to use, listing the skin files in a folder,
 * and copying shipped skins into the user's skins folder. ChooseSkin works on a list of TSkinItem
 * built in memory. The other two tests write real files into temporary folders and read them back
 * through ListSkinFiles.
 */
#include "SkinList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Builds one TSkinItem per name, from the path "/skins/" plus the name and the name itself.
QList<TSkinItem> skins(const QStringList& names) {
    QList<TSkinItem> out;
    for (const QString& n : names)
        out.append(TSkinItem{"/skins/" + n, n, n});
    return out;
}

// Creates or overwrites a file. A failed ASSERT_TRUE here returns only from this helper, not from
// the calling test.
void touch(const QString& path, const QByteArray& content = "QWidget {}") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

// ChooseSkin returns an index into the list, or -1 for an empty list. It picks the stored name if
// present, otherwise VistaTM.skn, otherwise the first item. Names compare with letter case, so
// "Z.skn" does not match "z.skn".
TEST(SkinList, ChoiceRule) {
    struct Case {
        QStringList names;
        QString stored;
        int expected;
    };
    const Case cases[] = {
        {{}, "VistaTM.skn", -1},
        {{"A.skn", "VistaTM.skn", "Z.skn"}, "Z.skn", 2},
        {{"A.skn", "VistaTM.skn", "Z.skn"}, "", 1},
        // A stored skin that is gone falls back to VistaTM, then to the first.
        {{"A.skn", "VistaTM.skn", "Z.skn"}, "Gone.skn", 1},
        {{"A.skn", "Z.skn"}, "Gone.skn", 0},
        // Names compare with letter case.
        {{"A.skn", "VistaTM.skn", "z.skn"}, "Z.skn", 1},
        {{"A.skn", "vistatm.skn"}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.join(',').toStdString() + " / " + c.stored.toStdString());
        EXPECT_EQ(ChooseSkin(skins(c.names), c.stored), c.expected);
    }
}

// Only regular files ending in .skn are listed. A folder named folder.skn is skipped. The list is
// sorted by name, so a.skn comes first even though b.skn was written first. A folder that does not
// exist gives an empty list.
TEST(SkinList, ListsSkinFilesOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    touch(dir.filePath("b.skn"));
    touch(dir.filePath("a.skn"));
    touch(dir.filePath("notes.txt"));
    QDir(dir.path()).mkdir("folder.skn");
    const QList<TSkinItem> found = ListSkinFiles(dir.path());
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].Name, "a.skn");
    EXPECT_EQ(found[0].Description, "a.skn");
    EXPECT_EQ(found[0].FileName, QDir(dir.path()).filePath("a.skn"));
    EXPECT_EQ(found[1].Name, "b.skn");
    EXPECT_TRUE(ListSkinFiles(dir.filePath("missing")).isEmpty());
}

TEST(SkinList, SeedsOnlyAnEmptySkinsFolder) {
    QTemporaryDir shipped, home;
    ASSERT_TRUE(shipped.isValid() && home.isValid());
    touch(shipped.filePath("VistaTM.skn"), "shipped");
    touch(shipped.filePath("Other.skn"));
    const QString skinsFolder = home.filePath("skins");

    // The skins folder does not exist yet. Both shipped files are copied, and the count of copies
    // is returned.
    EXPECT_EQ(SeedSkinsFolder(shipped.path(), skinsFolder), 2);
    EXPECT_EQ(ListSkinFiles(skinsFolder).size(), 2);

    // The user's own skins stay as they are, and so do edited copies.
    touch(QDir(skinsFolder).filePath("VistaTM.skn"), "edited");
    QFile::remove(QDir(skinsFolder).filePath("Other.skn"));
    // Returns 0 even though Other.skn is missing from the skins folder. The folder already holds a
    // file, so nothing is copied and the edited VistaTM.skn is not overwritten.
    EXPECT_EQ(SeedSkinsFolder(shipped.path(), skinsFolder), 0);
    QFile kept(QDir(skinsFolder).filePath("VistaTM.skn"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "edited");

    // A shipped folder that does not exist copies nothing.
    EXPECT_EQ(SeedSkinsFolder(home.filePath("nothing-shipped"), home.filePath("empty")), 0);
}
