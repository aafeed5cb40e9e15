// The per-recording copy of a Windows Media profile: the size and sound
// rules on the text, "temp.prx" written as UTF-16LE with its mark, what
// cannot be copied handed on as it is, and a fresh program folder that gets
// the shipped profiles.
#include "GFunctions.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "WMVProfileText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kAudio = QStringLiteral(
    "<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\">"
    "<wmmediatype/></streamconfig>");
const QString kVideo = QStringLiteral(
    "<streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"2\">"
    "<videoinfoheader><bitmapinfoheader biwidth=\"Width666\" biheight=\"Height666\"/>"
    "</videoinfoheader></streamconfig>");

} // namespace

TEST(WMVProfileText, SizesAndTheSoundStream) {
    const QString head = QStringLiteral("<profile version=\"589824\">");
    const QString tail = QStringLiteral("</profile>");
    struct Case {
        const char* what;
        QString profile;
        int width, height;
        bool audio;
        QString expected;
    } cases[] = {
        {"sizes go in, rounded up to even", head + kAudio + kVideo + tail, 801, 601, true,
         head + kAudio + QString(kVideo).replace("Width666", "802").replace("Height666", "602") +
             tail},
        {"no sound: the sound stream goes", head + kAudio + kVideo + tail, 800, 600, false,
         head + QString(kVideo).replace("Width666", "800").replace("Height666", "600") + tail},
        {"without Width666 nothing is replaced, Height666 included",
         head + kAudio + QStringLiteral("<x h=\"Height666\"/>") + tail, 800, 600, true,
         head + kAudio + QStringLiteral("<x h=\"Height666\"/>") + tail},
        {"video before sound: the first closing tag ends the video, so sound stays",
         head + kVideo + kAudio + tail, 320, 240, false,
         head + QString(kVideo).replace("Width666", "320").replace("Height666", "240") + kAudio +
             tail},
        {"no profile at all", QString(), 640, 480, false, QString()},
        {"a sound stream without its end stays", head + kAudio.chopped(15), 640, 480, false,
         head + kAudio.chopped(15)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrepareWMVProfileText(c.profile, c.width, c.height, c.audio), c.expected)
            << c.what;
}

TEST(WMVProfileText, AWmaFileKeepsTheSoundStreamAlone) {
    const QString head = QStringLiteral("<profile version=\"589824\">");
    const QString tail = QStringLiteral("</profile>");
    struct Case {
        const char* what;
        QString profile;
        QString expected;
    } cases[] = {
        {"sound first", head + kAudio + kVideo + tail, head + kAudio + tail},
        {"video first", head + kVideo + kAudio + tail, head + kAudio + tail},
        {"no video stream", head + kAudio + tail, head + kAudio + tail},
        {"a video stream without its end stays", head + kAudio + kVideo.chopped(15),
         head + kAudio + kVideo.chopped(15)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrepareWMAProfileText(c.profile), c.expected) << c.what;
}

namespace {

class WMVProfileCopy : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_WMVProfileText";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        qputenv("TANDREL_HOME", home.path().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("TANDREL_HOME"); }

    QTemporaryDir home;
    const QString profile = QStringLiteral("<profile>") + kAudio + kVideo + "</profile>";
};

TEST_F(WMVProfileCopy, IsUtf16WithItsMarkAndLeavesTheProfileAlone) {
    const QString source = home.filePath("Screen.prx");
    ASSERT_TRUE(SaveUnicodeText(source, profile, true));
    const QString copy = PrepareWMVProfileCopy(source, 1366, 768, true);
    EXPECT_EQ(copy, GetTempFolder() + "/temp.prx");
    ASSERT_TRUE(readBytes(copy).startsWith("\xFF\xFE"));
    EXPECT_EQ(LoadUnicodeText(copy, true),
              QString(profile).replace("Width666", "1366").replace("Height666", "768"));
    EXPECT_EQ(LoadUnicodeText(source, true), profile);
}

TEST_F(WMVProfileCopy, CopiesForTheFileAndTheStreamStayApart) {
    const QString source = home.filePath("Screen.prx");
    ASSERT_TRUE(SaveUnicodeText(source, profile, true));
    const QString stream = PrepareWMVProfileCopy(source, 320, 240, true, "stream.prx");
    const QString sound = PrepareWMAProfileCopy(source);
    EXPECT_EQ(stream, GetTempFolder() + "/stream.prx");
    EXPECT_EQ(sound, GetTempFolder() + "/temp.prx");
    EXPECT_EQ(LoadUnicodeText(stream, true),
              QString(profile).replace("Width666", "320").replace("Height666", "240"));
    EXPECT_EQ(LoadUnicodeText(sound, true), "<profile>" + kAudio + "</profile>");
    EXPECT_EQ(PrepareWMAProfileCopy(home.filePath("None.prx")), home.filePath("None.prx"));
}

// The component then names the real file when it refuses it, and an earlier
// recording's copy is never read for this one.
TEST_F(WMVProfileCopy, WhatCannotBeCopiedIsHandedOnAsItIs) {
    const QString missing = home.filePath("WMVProfiles/None.prx");
    EXPECT_EQ(PrepareWMVProfileCopy(missing, 640, 480, true), missing);

    const QString source = home.filePath("Screen.prx");
    ASSERT_TRUE(SaveUnicodeText(source, profile, true));
    ASSERT_TRUE(writeBytes(home.filePath("Temp"), "a file where the folder goes"));
    EXPECT_EQ(PrepareWMVProfileCopy(source, 640, 480, true), source);
}

TEST_F(WMVProfileCopy, AFreshProgramFolderGetsTheShippedProfiles) {
    const QString folder = GetWMVProfilesFolder();
    EXPECT_TRUE(QFileInfo(folder + "Default.prx").isFile())
        << "no Default.prx in " << folder.toStdString() << " (shipped from "
        << GetResourceFolder().toStdString() << "/WMVProfiles)";
    // A folder that has profiles of its own is left alone, even without Default.prx.
    ASSERT_TRUE(QFile::remove(folder + "Default.prx"));
    ASSERT_TRUE(writeBytes(folder + "Mine.prx", "x"));
    GetWMVProfilesFolder();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList("Mine.prx"));
}

} // namespace
