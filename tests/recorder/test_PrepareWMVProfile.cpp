// The per-recording copy of a Windows Media profile: the record area's size
// where the profile says "Width666" and "Height666", the sound's stream cut
// out for a silent recording, "temp.prx" written as UTF-16LE with its mark,
// and a fresh program folder that gets the shipped profiles.
#include "GFunctions.h"
#include "PrepareWMVProfile.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// kAudio and kVideo are one stream each, told apart only by their majortype. kVideo carries both
// placeholders, while kFixed has a fixed width and only the height placeholder.
const QString kAudio = "<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" "
                       "bitrate=\"32000\"><waveformatex nChannels=\"2\"/></streamconfig>";
const QString kVideo = "<streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\">"
                       "<bitmapinfoheader biwidth=\"Width666\" biheight=\"Height666\"/>"
                       "</streamconfig>";
const QString kFixed = "<streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\">"
                       "<bitmapinfoheader biwidth=\"320\" biheight=\"Height666\"/>"
                       "</streamconfig>";
// kSized is kVideo after substitution; arg fills %1 with the width and %2 with the height.
const QString kSized = "<streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\">"
                       "<bitmapinfoheader biwidth=\"%1\" biheight=\"%2\"/></streamconfig>";

QString Profile(const QString& streams) {
    return "<profile name=\"P\">" + streams + "</profile>";
}

TEST(PrepareWMVProfile, SizeAndSoundRules) {
    // Odd sizes are rounded up to even, so 801x601 becomes 802x602. A profile without Width666 is
    // left untouched, including its Height666. When there is no sound, the sound stream is cut
    // only when it is the first stream; one that follows the first stream's end stays, as does one
    // whose closing tag was chopped off (kAudio.chopped(15) removes exactly "</streamconfig>").
    const struct {
        const char* name;
        QString text;
        int width, height;
        bool audio;
        QString expected;
    } cases[] = {
        {"the size goes in", Profile(kAudio + kVideo), 640, 480, true,
         Profile(kAudio + kSized.arg(640).arg(480))},
        {"odd sides round up to even", Profile(kAudio + kVideo), 801, 601, true,
         Profile(kAudio + kSized.arg(802).arg(602))},
        {"without Width666 nothing is sized", Profile(kFixed), 640, 480, true, Profile(kFixed)},
        {"a silent recording loses the sound's stream", Profile(kAudio + kVideo), 640, 480, false,
         Profile(kSized.arg(640).arg(480))},
        {"a sound stream after the first stream's end stays", Profile(kVideo + kAudio), 640, 480,
         false, Profile(kSized.arg(640).arg(480) + kAudio)},
        {"a sound stream without an end stays", "<profile>" + kAudio.chopped(15), 640, 480, false,
         "<profile>" + kAudio.chopped(15)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(PrepareWMVProfileText(k.text, k.width, k.height, k.audio), k.expected);
    }
}

class PrepareWMVProfileFiles : public ::testing::Test {
protected:
    // A QCoreApplication is created once for the whole suite. argc and argv are static because Qt
    // requires them to stay valid for as long as the application exists.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_PrepareWMVProfile";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // Every test points TANDREL_HOME at its own temporary folder, and the Temp and WMVProfiles
        // folders used below resolve inside it.
        qputenv("TANDREL_HOME", home.path().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("TANDREL_HOME"); }

    QTemporaryDir home;
};

TEST_F(PrepareWMVProfileFiles, TheCopyIsUtf16WithItsMark) {
    const QString source = home.filePath("Screen.prx");
    ASSERT_TRUE(SaveUnicodeText(source, Profile(kAudio + kVideo), true));
    const QString copy = PrepareWMVProfile(source, 1366, 768, true);
    EXPECT_EQ(copy, GetTempFolder() + "/temp.prx");
    const QByteArray bytes = readBytes(copy);
    // FF FE is the UTF-16LE byte order mark.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    EXPECT_EQ(LoadUnicodeText(copy, true), Profile(kAudio + kSized.arg(1366).arg(768)));
    // The profile itself is left as it was.
    EXPECT_EQ(LoadUnicodeText(source, true), Profile(kAudio + kVideo));
}

TEST_F(PrepareWMVProfileFiles, WhatCannotBePreparedIsHandedOnAsItIs) {
    const QString missing = home.filePath("WMVProfiles/None.prx");
    // A source that cannot be read comes back as the path that was passed in.
    EXPECT_EQ(PrepareWMVProfile(missing, 640, 480, true), missing);

    // A Temp that is a file: no copy can be written there.
    const QString source = home.filePath("Screen.prx");
    ASSERT_TRUE(SaveUnicodeText(source, Profile(kVideo), true));
    // A plain file named Temp blocks the copy, so the source path is returned.
    ASSERT_TRUE(writeBytes(home.filePath("Temp"), "not a folder"));
    EXPECT_EQ(PrepareWMVProfile(source, 640, 480, true), source);
}

TEST_F(PrepareWMVProfileFiles, AFreshProgramFolderGetsTheShippedProfiles) {
    // Asking for the profiles folder in an empty home fills it with the profiles shipped in the
    // resource folder.
    const QString folder = GetWMVProfilesFolder();
    EXPECT_TRUE(QFileInfo(folder + "Default.prx").isFile())
        << "no Default.prx in " << folder.toStdString() << " (shipped from "
        << GetResourceFolder().toStdString() << "/WMVProfiles)";
    // A folder that has profiles of its own is left alone, even without Default.prx.
    ASSERT_TRUE(QFile::remove(folder + "Default.prx"));
    ASSERT_TRUE(writeBytes(folder + "Mine.prx", "x"));
    // The second call copies nothing because the folder already holds a profile.
    GetWMVProfilesFolder();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList("Mine.prx"));
}

} // namespace
