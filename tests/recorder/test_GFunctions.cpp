/*
 * Exercises the recorder's general helpers: file name cleanup, size and time-stamp text, file
 * kinds, the folder layout below a program folder, marked and unmarked text files, day-count
 * dates, child process capture, plugin paths, temp deletion and unique names. A fixture points
 * TANDREL_HOME at a fresh temporary folder before each test, so every folder the helpers create
 * lands there and is removed with it. Tests that change other environment variables save and
 * restore them themselves.
 */
#include "GFunctions.h"
#include "TestFiles.h"
#include "ThreadDeleteTemp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Every test runs with a fresh program folder.
class GFunctionsTest : public ::testing::Test {
protected:
    // QCoreApplication needs argc and argv that outlive it, hence the statics. It is made once for
    // the suite and only when none exists, and applicationDirPath, used by the plugin folder test,
    // needs it.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_GFunctions";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // Setting TANDREL_HOME redirects GetProgramFolder, and every folder derived from it, into
        // this test's own temporary folder.
        qputenv("TANDREL_HOME", home.path().toLocal8Bit());
    }
    // Unset so nothing after the test still points at a folder that is deleted with home.
    void TearDown() override { qunsetenv("TANDREL_HOME"); }

    // Removed with its contents when the fixture object is destroyed after each test.
    QTemporaryDir home;
};

// Only the characters shown in the third case are dropped. Dots, dashes and blanks survive, which
// keeps time-stamp names intact.
TEST_F(GFunctionsTest, RemoveInvalidFileNameChars) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a:b/c", "abc"},
        {"2026-12-9 13.02.21", "2026-12-9 13.02.21"},
        {"\"*/:<>?\\|", ""},
        {"x<y>|z?*", "xyz"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoveInvalidFileNameChars(QString::fromUtf8(c.in)), QString::fromUtf8(c.out))
            << c.in;
}

// Below 1024 bytes the count is printed as is. Below 1024 KB it is whole kilobytes, below 1 GB
// megabytes with one decimal, and above that gigabytes. 1048575 bytes is about 1023.999 KB, which
// rounds to 1024KB rather than switching unit.
TEST_F(GFunctionsTest, FormatFileSize) {
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {-5, "-5B"},
        {0, "0B"},
        {1023, "1023B"},
        {1024, "1KB"},
        {1536, "2KB"}, // 1.5: tie goes to the even 2
        {2560, "2KB"}, // 2.5: tie goes to the even 2
        {1048575, "1024KB"},
        {1048576, "1.0MB"},
        {1572864, "1.5MB"},
        {1310720, "1.3MB"}, // 1.25: half rounds up
        {1073741823, "1024.0MB"},
        {1073741824, "1.0GB"},
        {3221225472LL, "3.0GB"}, // beyond 32 bits: no wrap to a negative size
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFileSize(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

// Kind 1 covers the image suffixes listed, kind 2 the video ones, and 0 everything else. Only the
// suffix after the last dot of the final path part counts, in any letter case. A dotted folder
// name or a trailing dot gives 0, while a name that is only a suffix, like .gif, still counts.
TEST_F(GFunctionsTest, GetFileKind) {
    const struct {
        const char* name;
        int kind;
    } cases[] = {
        {"X.JPG", 1},       {"a.jpeg", 1},       {"shot.Png", 1}, {"p.rgba", 1},
        {"p.bw", 1},        {"clip.avi", 2},     {"clip.flv", 2}, {"a.b.wmv", 2},
        {"noextension", 0}, {"endsindot.", 0},   {"", 0},         {"dir.d/file", 0},
        {"/x/y.tiff", 1},   {"/x.jpg/movie", 0}, {".gif", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFileKind(QString::fromUtf8(c.name)), c.kind) << c.name;
}

// Date separators become dashes and time colons become dots, so the stamp is a legal file name. A
// t in the time format adds nothing, AP adds PM, and for the midnight moment the time is left off.
TEST_F(GFunctionsTest, FormatTimeStamp) {
    const QDateTime afternoon(QDate(2026, 12, 9), QTime(13, 2, 21));
    const QDateTime midnight(QDate(2026, 12, 9), QTime(0, 0));
    const struct {
        QDateTime when;
        const char* date;
        const char* time;
        const char* text;
    } cases[] = {
        {afternoon, "yyyy/M/d", "H:mm:ss", "2026-12-9 13.02.21"},
        {midnight, "yyyy/M/d", "H:mm:ss", "2026-12-9"},
        {afternoon, "dd.MM.yy", "HH:mm:ss t", "09-12-26 13.02.21"},
        {afternoon, "M/d/yy", "h:mm:ss AP t", "12-9-26 1.02.21 PM"},
        {afternoon, "yyyy'/'M/d", "t HH:mm:ss",
         "202612-9 13.02.21"}, // a quoted "/" is no separator
        {afternoon, "d MMM yyyy", "HH:mm:ss", "9 Dec 2026 13.02.21"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTimeStamp(c.when, QString::fromUtf8(c.date), QString::fromUtf8(c.time)),
                  QString::fromUtf8(c.text))
            << c.date << " " << c.time;
}

// The two-level folder does not exist beforehand, so the call must create it. The name is the
// folder, a slash, a stamp free of forbidden characters and the extension as passed.
TEST_F(GFunctionsTest, MakeTimeStampedFileNameCreatesTheFolder) {
    const QString folder = home.path() + QStringLiteral("/out/deeper");
    const QString name = MakeTimeStampedFileName(folder, QStringLiteral("AVI"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(name.startsWith(folder + u'/'));
    EXPECT_TRUE(name.endsWith(QStringLiteral(".AVI")));
    const QString stamp = QFileInfo(name).completeBaseName();
    EXPECT_FALSE(stamp.isEmpty());
    EXPECT_FALSE(stamp.contains(QRegularExpression(QStringLiteral("[\"*/:<>?\\\\|]"))));
}

// Each getter returns a path below the program folder and creates its folder on the way. All but
// the temp folder end in a slash, and the language getter names a file it does not create.
TEST_F(GFunctionsTest, FolderLayoutUnderTheProgramFolder) {
    const QString root = QDir(home.path()).absolutePath();
    EXPECT_EQ(GetProgramFolder(), root);
    const struct {
        QString (*fn)();
        const char* path;   // what the function returns, below the program folder
        const char* folder; // what it creates
    } cases[] = {
        {GetSkinsFolder, "/skins/", "/skins"},
        {GetThumbnailFolder, "/thumbnail/", "/thumbnail"},
        {GetWMVProfilesFolder, "/WMVProfiles/", "/WMVProfiles"},
        {GetLanguageFileName, "/langs/English.ini", "/langs"},
        {GetTempFolder, "/Temp", "/Temp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.fn(), root + QString::fromUtf8(c.path));
        EXPECT_TRUE(QFileInfo(root + QString::fromUtf8(c.folder)).isDir()) << c.folder;
    }
    EXPECT_FALSE(QFile::exists(GetLanguageFileName()));
}

// The trailing slash in the environment value is dropped from the result, and the folder, not
// there yet, is created.
TEST_F(GFunctionsTest, ProgramFolderFollowsTheEnvironmentWithoutTrailingSeparator) {
    const QString other = home.path() + QStringLiteral("/elsewhere/");
    qputenv("TANDREL_HOME", other.toLocal8Bit());
    EXPECT_EQ(GetProgramFolder(), other.chopped(1));
    EXPECT_TRUE(QFileInfo(other).isDir());
}

// XDG_CONFIG_HOME is pointed at the test folder so the documents folder is read from the
// user-dirs.dirs written there. The variable is restored right after the call, before the checks.
// The blank in the documents path must survive into the result.
TEST_F(GFunctionsTest, DefaultOutputFolderIsCreatedUnderDocuments) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const QString docs = home.path() + QStringLiteral("/My Documents");
    writeBytes(home.filePath(QStringLiteral("user-dirs.dirs")),
               "XDG_DOCUMENTS_DIR=\"" + docs.toUtf8() + "\"\n");
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    const QString folder = GetDefaultOutputFolder();
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
    EXPECT_EQ(folder, docs + QStringLiteral("/Tandrel Recorder"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// A thumbnail name is 32 lowercase hex digits plus .jpg inside the thumbnail folder. The same path
// gives the same name, and a path differing only in letter case gives another.
TEST_F(GFunctionsTest, ThumbnailNamesAreMD5OfThePath) {
    // RFC 1321 test suite.
    EXPECT_EQ(MD5Hex(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(MD5Hex(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    const QString a = GetThumbnailFileName(QStringLiteral("/videos/Clip.avi"));
    EXPECT_EQ(a, GetThumbnailFileName(QStringLiteral("/videos/Clip.avi")));
    EXPECT_NE(a, GetThumbnailFileName(QStringLiteral("/videos/clip.avi")));
    EXPECT_TRUE(a.startsWith(GetThumbnailFolder()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.jpg$"))
                    .match(QFileInfo(a).fileName())
                    .hasMatch());
}

TEST_F(GFunctionsTest, UnicodeTextFiles) {
    const QString file = home.filePath(QStringLiteral("t.prx"));
    const QString text = QStringLiteral("<p a=\"é\"/>\r\n\u4e2d");
    // The bytes the text is stored as, without the leading mark.
    const QByteArray body("<\0p\0 \0a\0=\0\"\0\xe9\0\"\0/\0>\0\r\0\n\0\x2d\x4e", 26);

    // With the mark requested, the file is the two mark bytes followed by the body, and loading
    // with the mark flag strips them again.
    ASSERT_TRUE(SaveUnicodeText(file, text, true));
    EXPECT_EQ(readBytes(file), QByteArray("\xFF\xFE", 2) + body);
    EXPECT_EQ(LoadUnicodeText(file, true), text);

    ASSERT_TRUE(SaveUnicodeText(file, text, false)); // replaces, no mark
    EXPECT_EQ(readBytes(file), body);
    EXPECT_EQ(LoadUnicodeText(file, false), text);
    // Skipping a mark that is not there costs the first character.
    EXPECT_EQ(LoadUnicodeText(file, true), text.mid(1));

    // A missing file loads as an empty string, and a save into a folder that does not exist fails
    // rather than creating it.
    EXPECT_EQ(LoadUnicodeText(home.filePath(QStringLiteral("missing")), true), QString());
    EXPECT_FALSE(SaveUnicodeText(home.filePath(QStringLiteral("no/such/dir/x")), text, true));
}

// A missing file reads as size 0 and time -1. File times are counted in days, so 60/86400 allows
// one minute of difference from now.
TEST_F(GFunctionsTest, FileFacts) {
    const QString file = home.filePath(QStringLiteral("a.avi"));
    writeBytes(file, QByteArray(3000, 'x'));
    EXPECT_EQ(GetFileSize(file), 3000);
    EXPECT_EQ(GetFileSize(home.filePath(QStringLiteral("none"))), 0);
    EXPECT_EQ(GetFileDateTime(home.filePath(QStringLiteral("none"))), -1);
    const double now = DateTimeFromQt(QDateTime::currentDateTime());
    EXPECT_NEAR(GetFileDateTime(file), now, 60.0 / 86400);
    // Redundant separators are looked through.
    EXPECT_EQ(GetFileSize(home.path() + QStringLiteral("//./a.avi")), 3000);
}

// Day 0 is 30 December 1899, and the fraction is the time of day: 2000-01-01 at noon is 36526 days
// on plus 0.5, and earlier dates go negative. Each case is checked in both directions.
TEST_F(GFunctionsTest, DayCounts) {
    const struct {
        QDateTime when;
        double days;
    } cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0},
        {QDateTime(QDate(1900, 1, 1), QTime(0, 0)), 2},
        {QDateTime(QDate(2000, 1, 1), QTime(12, 0)), 36526.5},
        {QDateTime(QDate(1899, 12, 29), QTime(0, 0)), -1},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(DateTimeFromQt(c.when), c.days) << c.days;
        EXPECT_EQ(DateTimeToQt(c.days), c.when) << c.days;
    }
}

// Standard output and error arrive merged in one string. The single-string form splits on blanks,
// honours double quotes and runs no shell, so printf gets %s|, a b and c;$HOME, and $HOME stays
// literal.
TEST_F(GFunctionsTest, RunAndCaptureMergesOutputAndUsesNoShell) {
    EXPECT_EQ(RunAndCapture(QStringLiteral("sh"),
                            {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2")}),
              QStringLiteral("out\nerr\n"));
    // Arguments reach the child as they are: no word splitting, no expansion.
    EXPECT_EQ(RunAndCapture(QStringLiteral("printf"),
                            {QStringLiteral("%s|"), QStringLiteral("a b;$(x) *")}),
              QStringLiteral("a b;$(x) *|"));
    EXPECT_EQ(RunAndCapture(QStringLiteral("printf %s| \"a b\" c;$HOME")),
              QStringLiteral("a b|c;$HOME|"));
    // A child reading its input sees its end at once rather than waiting forever.
    EXPECT_EQ(RunAndCapture(QStringLiteral("cat"), {}), QString());
    // A program that cannot be started and an empty command both give an empty string.
    EXPECT_EQ(RunAndCapture(QStringLiteral("/nonexistent/converter"), {}), QString());
    EXPECT_EQ(RunAndCapture(QString()), QString());
    // Output larger than a pipe's buffer arrives whole.
    EXPECT_EQ(RunAndCapture(QStringLiteral("head"), {QStringLiteral("-c"), QStringLiteral("200000"),
                                                     QStringLiteral("/dev/zero")})
                  .size(),
              200000);
}

// Without the overrides both folders are found relative to the executable's folder. An override is
// used as given, minus any trailing slash.
TEST_F(GFunctionsTest, PluginAndResourceFolders) {
    const QByteArray savedPlugin = qgetenv("TANDREL_PLUGIN_PATH");
    const QByteArray savedShare = qgetenv("TANDREL_SHARE_DIR");
    const QByteArray savedGst = qgetenv("GST_PLUGIN_PATH");
    const QString exeDir = QCoreApplication::applicationDirPath();

    qunsetenv("TANDREL_PLUGIN_PATH");
    qunsetenv("TANDREL_SHARE_DIR");
    EXPECT_EQ(GetPluginFolder(), QDir::cleanPath(exeDir + "/../lib/tandrel/gstreamer-1.0"));
    EXPECT_EQ(GetResourceFolder(), QDir::cleanPath(exeDir + "/../share/tandrel"));

    qputenv("TANDREL_PLUGIN_PATH", "/opt/p/");
    qputenv("TANDREL_SHARE_DIR", "/opt/s");
    EXPECT_EQ(GetPluginFolder(), QStringLiteral("/opt/p"));
    EXPECT_EQ(GetResourceFolder(), QStringLiteral("/opt/s"));

    // The plugin folder moves to the front of GST_PLUGIN_PATH and its old entry is removed, so a
    // second call changes nothing. With the variable unset it becomes the plugin folder alone.
    qputenv("GST_PLUGIN_PATH", "/a:/opt/p:/b");
    PrepareGStreamerPluginPath();
    PrepareGStreamerPluginPath();
    EXPECT_EQ(qgetenv("GST_PLUGIN_PATH"), QByteArray("/opt/p:/a:/b"));
    qunsetenv("GST_PLUGIN_PATH");
    PrepareGStreamerPluginPath();
    EXPECT_EQ(qgetenv("GST_PLUGIN_PATH"), QByteArray("/opt/p"));

    qputenv("TANDREL_PLUGIN_PATH", savedPlugin);
    qputenv("TANDREL_SHARE_DIR", savedShare);
    qputenv("GST_PLUGIN_PATH", savedGst);
}

// Each page address ends in the same app and version keys, differing only in the id value.
TEST_F(GFunctionsTest, VendorPagesCarryTheQueryKeys) {
    const struct {
        QString (*fn)();
        const char* query;
    } cases[] = {
        {GetHomePageURL, "?id=home&app=darerozi-rur&ver=1.0"},
        {GetUpgradePageURL, "?id=checkupgrade&app=darerozi-rur&ver=1.0"},
        {GetSupportPageURL, "?id=support&app=darerozi-rur&ver=1.0"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.fn().endsWith(QString::fromUtf8(c.query))) << c.fn().toStdString();
}

// The call returns true for a path that does not exist.
TEST_F(GFunctionsTest, ShowInExplorerReportsAMissingFile) {
    EXPECT_TRUE(ShowInExplorer(home.filePath(QStringLiteral("missing.avi"))));
}

// The thumbnail folder is removed with everything in it, subfolders included. MediaInfo.ini goes
// too, while Options.ini is kept.
TEST_F(GFunctionsTest, DeleteTempEmptiesTheCachesOnly) {
    const QString thumbs = GetThumbnailFolder();
    writeBytes(thumbs + QStringLiteral("0123.jpg"), "jpg");
    QDir().mkpath(thumbs + QStringLiteral("sub"));
    writeBytes(thumbs + QStringLiteral("sub/x"), "x");
    writeBytes(GetProgramFolder() + QStringLiteral("/MediaInfo.ini"), "[x]\n");
    writeBytes(GetProgramFolder() + QStringLiteral("/Options.ini"), "[MAIN]\n");
    {
        QObject owner;
        TDeleteTemp::Start(&owner);
        // Destroying the owner waits for the deletion to finish.
    }
    EXPECT_FALSE(QFileInfo::exists(thumbs));
    EXPECT_FALSE(QFileInfo::exists(GetProgramFolder() + QStringLiteral("/MediaInfo.ini")));
    EXPECT_TRUE(QFileInfo::exists(GetProgramFolder() + QStringLiteral("/Options.ini")));

    // Nothing to delete is no error.
    TDeleteTemp again;
    // A second run finds no thumbnail folder and must still finish within five seconds.
    again.start();
    EXPECT_TRUE(again.wait(5000));
}

} // namespace

TEST_F(GFunctionsTest, OnlyAMarkedCopyOrABuildTreeKeepsItsDataBesideTheProgram) {
    struct Case {
        const char* what;
        const char* marker; // a file made below the test folder, or none
        bool portable;
    } cases[] = {
        {"an install prefix, however writable", nullptr, false},
        {"a portable copy", "bin/tandrel-portable", true},
        {"a build tree", "CMakeCache.txt", true},
        {"a folder named like the marker is no marker", "bin/tandrel-portable/", false},
    };
    for (const Case& c : cases) {
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("bin"));
        if (c.marker) {
            const QString path = root.filePath(QString::fromUtf8(c.marker));
            // A marker path ending in a slash is made as a folder, and anything else as an empty
            // file.
            if (path.endsWith(u'/'))
                QDir().mkpath(path);
            else
                writeBytes(path, "");
        }
        EXPECT_EQ(IsPortableFolder(root.filePath(QStringLiteral("bin"))), c.portable) << c.what;
    }
}

// A free name is returned unchanged. Otherwise " (n)" goes before the extension, starting at 2 and
// counting past every taken number, and a name without an extension gets it at the end.
TEST_F(GFunctionsTest, NamesOfFilesThatExistGetANumber) {
    const QString folder = home.path();
    const QString avi = folder + QStringLiteral("/12-13-2026 06-00-00.AVI");
    EXPECT_EQ(MakeUniqueFileName(avi), avi);
    writeBytes(avi, "first");
    const QString second = folder + QStringLiteral("/12-13-2026 06-00-00 (2).AVI");
    EXPECT_EQ(MakeUniqueFileName(avi), second);
    writeBytes(second, "second");
    EXPECT_EQ(MakeUniqueFileName(avi), folder + QStringLiteral("/12-13-2026 06-00-00 (3).AVI"));
    const QString bare = folder + QStringLiteral("/noext");
    writeBytes(bare, "");
    EXPECT_EQ(MakeUniqueFileName(bare), bare + QStringLiteral(" (2)"));
    // Through the time-stamped name: a second name in the same second is another name.
    const QString first = MakeTimeStampedFileName(folder, QStringLiteral("png"));
    writeBytes(first, "x");
    const QString next = MakeTimeStampedFileName(folder, QStringLiteral("png"));
    EXPECT_NE(next, first);
    EXPECT_TRUE(next.endsWith(QStringLiteral(".png")));
}
