// Media facts: the converter's output read into fields, the cache file and
// what a broken one reads as, and requests answered by the real converter
// (ffmpeg) on recordings made here, from the cache, or without a converter.

#include "EventLoop.h"
#include "FileFixtures.h"
#include "GFunctions.h"
#include "GetMediaInfo.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "ThreadGetMediaInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The recordings are made once; every test gets its own program folder.
class MediaInfoTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, after TestApp(), and makes the recordings in one shared
    // temporary folder. Each fixture maker returns an empty string on success or its error text,
    // so one non-empty entry stops the setup and prints why. An ASSERT here returns only from this
    // function, so later steps are skipped.
    static void SetUpTestSuite() {
        TestApp();
        media = new QTemporaryDir;
        ASSERT_TRUE(media->isValid());
        // One entry per recording, in the order they are made; the three seconds of clip.avi
        // against one second of short.avi matter for the thumbnail case.
        const QString failed[] = {
            fixtures::makeAvi(mediaFile("clip.avi"), 4, true),
            fixtures::makeMkv(mediaFile("noaudio.mkv")),
            fixtures::makeAvi(mediaFile("short.avi"), 1, false),
        };
        for (const QString& f : failed)
            ASSERT_TRUE(f.isEmpty()) << f.toStdString();
        // A plain text file gives the converter something that is not media.
        ASSERT_TRUE(writeAll(mediaFile("notes.txt"), "no media in here\n"));
    }
    // Deleting the QTemporaryDir removes the folder and every recording in it; the pointer is
    // cleared so nothing reads a freed folder.
    static void TearDownTestSuite() {
        delete media;
        media = nullptr;
    }
    // Valid only between SetUpTestSuite and TearDownTestSuite, since media is null outside them.
    static QString mediaFile(const QString& name) { return media->filePath(name); }

    // gtest builds a new fixture for each test, so home is a fresh empty folder every time.
    // TANDREL_HOME points the code under test at it, so no cache survives from one test to the
    // next.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        qputenv("TANDREL_HOME", home.path().toLocal8Bit());
        // Saved because a test may point PATH at an empty folder; TearDown puts it back.
        savedPath = qgetenv("PATH");
    }
    void TearDown() override {
        // Restored before TANDREL_HOME is dropped, so a test that hid the converter cannot affect
        // the next one.
        qputenv("PATH", savedPath);
        qunsetenv("TANDREL_HOME");
    }

    // Asks and waits for the answer; counts the answers.
    std::optional<TMediaInfo> request(TGetMediaInfo& get, const QString& path, int* answers) {
        // Stays empty when no answer comes, which is how a vanished file is told apart from one
        // that could not be described.
        std::optional<TMediaInfo> got;
        // The handler captures locals by reference, so it must be cleared before this function
        // returns or a late answer would write to a dead stack frame.
        get.OnInfo = [&](TGetMediaInfo*, const TMediaInfo& info, const QVariant&) {
            got = info;
            ++*answers;
        };
        bool finished = false;
        // The connection is kept so it can be undone; a lambda left connected would still hold a
        // reference to the local flag.
        const auto c = QObject::connect(&get, &TGetMediaInfo::Finished, [&] { finished = true; });
        // The return value is ignored here; the answer comes only through OnInfo, on a cache hit
        // or after the converter runs.
        get.GetInfo(path);
        // EXPECT rather than ASSERT, so a timeout still disconnects and clears the handler before
        // returning whatever arrived.
        EXPECT_TRUE(SpinUntil([&] { return finished; }, 30000)) << path.toStdString();
        QObject::disconnect(c);
        get.OnInfo = nullptr;
        return got;
    }

    // A converter in the program folder that notes each run, then is ffmpeg.
    QString countingConverter() {
        // Each run of the script appends one line with the word run here, so its line count is the
        // number of converter runs.
        const QString log = home.filePath(QStringLiteral("runs.log"));
        // The script is named ffmpeg and placed in the test's own program folder.
        const QString script = home.filePath(QStringLiteral("ffmpeg"));
        // The real ffmpeg is found now from the current PATH. exec replaces the shell with it
        // using the same arguments, so the output is exactly what ffmpeg would print.
        EXPECT_TRUE(
            writeAll(script, QStringLiteral("#!/bin/sh\necho run >> '%1'\nexec '%2' \"$@\"\n")
                                 .arg(log, QStandardPaths::findExecutable(QStringLiteral("ffmpeg")))
                                 .toUtf8()));
        // Without the owner's execute bit the script could not be started as a program.
        QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
        return log;
    }

    // Counts occurrences of "run" in the log; each run writes one line, so one line means one run.
    static int runs(const QString& log) { return int(readAll(log).count(QStringLiteral("run"))); }

    // Static because the recordings outlive each fixture; home and savedPath belong to one test.
    static QTemporaryDir* media;
    QTemporaryDir home;
    QByteArray savedPath;
};

QTemporaryDir* MediaInfoTest::media = nullptr;

// What ffmpeg 5 prints for an AVI with sound, cut down; LF line ends, the
// progress line ends in CR.
const char* const kAviOutput =
    "Input #0, avi, from 'clip.avi':\n"
    "  Metadata:\n"
    "    software        : Lavf59.27.100\n"
    "  Duration: 00:01:05.20, start: 0.000000, bitrate: 780 kb/s\n"
    "  Stream #0:0: Video: mjpeg (Baseline) (MJPG / 0x47504A4D), yuvj444p(pc), 160x120, 10 fps\n"
    "  Stream #0:1: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 22050 Hz, mono, s16, 352 kb/s\n"
    "Stream mapping:\n"
    "  Stream #0:0 -> #0:0 (mjpeg (native) -> mjpeg (native))\n"
    "Output #0, image2, to 'thumb.jpg':\n"
    "  Stream #0:0: Video: mjpeg, yuvj444p(pc, progressive), 254x204, q=2-31\n"
    "frame=    1 fps=0.0 q=4.4 size=N/A time=00:00:00.10 bitrate=N/A speed= 1.2x    \r"
    "video:11kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB\n";

// The same ffmpeg text is given with three line-end styles and must give the same fields every
// time. A field with no matching line reads "N/A". The Output section's own Video line (254x204)
// must not replace the input's description. In "no start on the duration line", the duration is
// N/A and "start: 5" on the stream line stays in the video text. A stream line cut off before its
// end gives no field.
TEST_F(MediaInfoTest, ParseOutput) {
    const QString avi = QString::fromLatin1(kAviOutput);
    const QString videoLine =
        QStringLiteral("mjpeg (Baseline) (MJPG / 0x47504A4D), yuvj444p(pc), 160x120, 10 fps");
    const QString audioLine =
        QStringLiteral("pcm_s16le ([1][0][0][0] / 0x0001), 22050 Hz, mono, s16, 352 kb/s");
    QString crlf = avi;
    // CRLF case: every LF becomes CR LF, while the progress line keeps its lone CR.
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    QString cr = avi;
    // CR case: every line ends in CR, so the parser cannot rely on LF at all.
    cr.replace(u'\n', u'\r');
    const struct {
        const char* name;
        QString text;
        QString duration, video, audio;
    } cases[] = {
        {"LF line ends", avi, "00:01:05.20", videoLine, audioLine},
        {"CRLF line ends", crlf, "00:01:05.20", videoLine, audioLine},
        {"CR line ends", cr, "00:01:05.20", videoLine, audioLine},
        {"sound only",
         "  Duration: 00:00:03.00, start: 0.000000, bitrate: 64 kb/s\n"
         "  Stream #0:0: Audio: mp3, 44100 Hz, stereo, fltp, 64 kb/s\n"
         "Output file #0 does not contain any stream\n",
         "00:00:03.00", "N/A", "mp3, 44100 Hz, stereo, fltp, 64 kb/s"},
        {"not media", "/x/notes.txt: Invalid data found when processing input\n", "N/A", "N/A",
         "N/A"},
        {"no start on the duration line",
         "  Duration: N/A, bitrate: N/A\n  Stream #0:0: Video: h264, 8x8, start: 5\n", "N/A",
         "h264, 8x8, start: 5", "N/A"},
        {"output cut short", "  Duration: 00:00:09.00, start: 0.0\n  Stream #0:0: Video: h26",
         "00:00:09.00", "N/A", "N/A"},
        {"nothing", "", "N/A", "N/A", "N/A"},
    };
    for (const auto& c : cases) {
        // A new TMediaInfo for each case, so no field carries over from the case before.
        TMediaInfo info;
        TThreadGetMediaInfo::ParseOutput(info, c.text);
        EXPECT_EQ(info.Duration, c.duration) << c.name;
        EXPECT_EQ(info.VideoInfo, c.video) << c.name;
        EXPECT_EQ(info.AudioInfo, c.audio) << c.name;
    }
}

TEST_F(MediaInfoTest, DateTimeTextReadsBack) {
    // The system's short date may have two-digit years.
    const QDateTime moments[] = {
        QDateTime(QDate(2026, 12, 9), QTime(13, 2, 21)),
        QDateTime(QDate(1999, 1, 31), QTime(0, 0, 1)),
        QDateTime::currentDateTime(),
    };
    for (const QDateTime& m : moments) {
        // The milliseconds are dropped first because the text holds whole seconds. For example,
        // 13:02:21.456 becomes 13:02:21.000, which must come back unchanged.
        const QDateTime whole = m.addMSecs(-m.time().msec());
        const double days = DateTimeFromQt(whole);
        EXPECT_EQ(DateTimeToQt(ParseDateTimeText(DateTimeText(days))), whole)
            << DateTimeText(days).toStdString();
    }
    // Each piece of junk must parse as 0, the same value the cache reads for a date it cannot
    // understand.
    for (const char* junk : {"", "yesterday", "99/99/99 99:99:99", "\x01\x02"})
        EXPECT_EQ(ParseDateTimeText(QString::fromLatin1(junk)), 0) << junk;
}

TEST_F(MediaInfoTest, CacheEntriesReadBackAndBrokenOnesReadAsUnknown) {
    TIniFile cache(MediaInfoCache::FileName());
    // The cache lives in the folder TANDREL_HOME points to, so each test starts with none.
    EXPECT_EQ(MediaInfoCache::FileName(), home.filePath(QStringLiteral("MediaInfo.ini")));

    TMediaInfo big;
    // Quotes and an equals sign in the name check that the ini format keeps them through a write
    // and read.
    big.MediaFileName = QStringLiteral("/videos/a \"quoted\" = name.avi");
    big.ThumbnailFileName = QStringLiteral("/t/x.jpg");
    big.Duration = QStringLiteral("01:02:03.04");
    big.VideoInfo = QStringLiteral("h264 (High), yuv420p, 1920x1080 [SAR 1:1 DAR 16:9], 30 fps");
    big.AudioInfo = QStringLiteral("pcm_s16le, 48000 Hz, stereo");
    big.CreateDateTime = DateTimeFromQt(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    // 5 × 1024³ + 7 = 5368709127, more than the 4294967295 that 32 bits can hold.
    big.Size = 5LL * 1024 * 1024 * 1024 + 7; // past 32 bits
    ASSERT_TRUE(MediaInfoCache::Write(cache, big));
    const TMediaInfo back = MediaInfoCache::Read(cache, MediaInfoCache::KeyOf(big.MediaFileName));
    EXPECT_EQ(back.MediaFileName, big.MediaFileName);
    EXPECT_EQ(back.ThumbnailFileName, big.ThumbnailFileName);
    EXPECT_EQ(back.Duration, big.Duration);
    EXPECT_EQ(back.VideoInfo, big.VideoInfo);
    EXPECT_EQ(back.AudioInfo, big.AudioInfo);
    EXPECT_EQ(back.CreateDateTime, big.CreateDateTime);
    EXPECT_EQ(back.Size, big.Size);

    // Hand-edited: keys missing, emptied or holding rubbish.
    ASSERT_TRUE(writeAll(cache.FileName(), "garbage without a section\n"
                                           "[0123]\n"
                                           "Size=twelve\n"
                                           "CreateDateTime=last Tuesday\n"
                                           "VideoInfo=\n"
                                           "[4567]\n"
                                           "Size=-40\n"
                                           "Duration\n"
                                           "[89ab\n"
                                           "\xff\xfe binary\n"));
    const TMediaInfo broken = MediaInfoCache::Read(cache, QStringLiteral("0123"));
    // In section 0123, a missing key reads as empty for the name and "N/A" for Duration and
    // AudioInfo. The VideoInfo key is present but empty, so it stays empty. An unreadable date
    // reads as 0 and an unreadable size as -1.
    EXPECT_EQ(broken.MediaFileName, QString());
    EXPECT_EQ(broken.Duration, QStringLiteral("N/A"));
    EXPECT_EQ(broken.VideoInfo, QString());
    EXPECT_EQ(broken.AudioInfo, QStringLiteral("N/A"));
    EXPECT_EQ(broken.CreateDateTime, 0);
    EXPECT_EQ(broken.Size, -1);
    // A negative size also reads as -1, the same as a missing one.
    EXPECT_EQ(MediaInfoCache::Read(cache, QStringLiteral("4567")).Size, -1);
}

TEST_F(MediaInfoTest, TheConverterDescribesRecordingsAndMakesThumbnails) {
    const struct {
        const char* file;
        const char* duration;
        const char* videoStart;
        const char* audioStart;
    } cases[] = {
        {"clip.avi", "00:00:04.00", "mjpeg", "pcm_s16le"},
        {"noaudio.mkv", "00:00:04.00", "h264", nullptr},
        // Shorter than the three seconds the picture is taken at.
        {"short.avi", "00:00:01.00", "mjpeg", nullptr},
    };
    for (const auto& c : cases) {
        const QString path = mediaFile(QLatin1String(c.file));
        const qint64 size = QFileInfo(path).size();
        TGetMediaInfo get;
        get.ThumbSize = QStringLiteral("122x90");
        int answers = 0;
        const std::optional<TMediaInfo> info = request(get, path, &answers);
        ASSERT_TRUE(info) << c.file;
        // Exactly one answer for each request, not one per stage of the work.
        EXPECT_EQ(answers, 1) << c.file;
        EXPECT_EQ(info->MediaFileName, path);
        EXPECT_EQ(info->Duration, QLatin1String(c.duration)) << c.file;
        EXPECT_TRUE(info->VideoInfo.startsWith(QLatin1String(c.videoStart)))
            << info->VideoInfo.toStdString();
        EXPECT_TRUE(info->VideoInfo.contains(QLatin1String("160x120")))
            << info->VideoInfo.toStdString();
        // No CR or LF may be left in VideoInfo, whatever line ends ffmpeg printed.
        EXPECT_FALSE(info->VideoInfo.contains(u'\n') || info->VideoInfo.contains(u'\r'));
        if (c.audioStart)
            EXPECT_TRUE(info->AudioInfo.startsWith(QLatin1String(c.audioStart)))
                << info->AudioInfo.toStdString();
        else
            EXPECT_EQ(info->AudioInfo, QStringLiteral("N/A")) << c.file;
        EXPECT_EQ(info->Size, size);
        EXPECT_EQ(info->CreateDateTime, GetFileDateTime(path));
        EXPECT_EQ(info->ThumbnailFileName, GetThumbnailFileName(path));
        EXPECT_EQ(QImageReader(info->ThumbnailFileName).size(), QSize(122, 90)) << c.file;
        // Cached under the MD5 of the path, and the recording left alone.
        EXPECT_EQ(get.ReadInfo(MD5Hex(path)).VideoInfo, info->VideoInfo);
        EXPECT_EQ(QFileInfo(path).size(), size);
    }
}

TEST_F(MediaInfoTest, SecondRequestIsAnsweredFromTheCache) {
    // From here on, runs(log) tells how many times the converter was run.
    const QString log = countingConverter();
    const QString lower = mediaFile(QStringLiteral("clip.avi"));
    // CLIP.avi differs from clip.avi only in letter case; both are copies of the same recording.
    const QString upper = home.filePath(QStringLiteral("CLIP.avi"));
    ASSERT_TRUE(QFile::copy(lower, home.filePath(QStringLiteral("clip.avi"))));
    ASSERT_TRUE(QFile::copy(lower, upper));
    const QString first = home.filePath(QStringLiteral("clip.avi"));

    TGetMediaInfo get;
    int answers = 0;
    // The first request has nothing cached, so the converter must run once.
    const auto worked = request(get, first, &answers);
    ASSERT_TRUE(worked);
    EXPECT_EQ(runs(log), 1);
    EXPECT_EQ(worked->Duration, QStringLiteral("00:00:04.00"));

    // At once, from the cache, by a new requester as the file manager makes.
    TGetMediaInfo again;
    int cachedAnswers = 0;
    again.OnInfo = [&](TGetMediaInfo*, const TMediaInfo&, const QVariant&) { ++cachedAnswers; };
    // A cache hit returns the info at once, and OnInfo has already been called before GetInfo
    // returns.
    const std::optional<TMediaInfo> cached = again.GetInfo(first);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cachedAnswers, 1);
    EXPECT_EQ(cached->Duration, worked->Duration);
    EXPECT_EQ(cached->VideoInfo, worked->VideoInfo);
    EXPECT_EQ(cached->AudioInfo, worked->AudioInfo);
    EXPECT_EQ(cached->Size, worked->Size);
    // To the second, as the cache writes dates.
    EXPECT_EQ(DateTimeText(cached->CreateDateTime), DateTimeText(worked->CreateDateTime));
    // Pending is 0 because a cache hit queues no work.
    EXPECT_EQ(again.Pending(), 0);
    EXPECT_EQ(runs(log), 1);

    // The same name in other letters is another file and another entry.
    EXPECT_FALSE(again.GetInfo(upper));
    EXPECT_TRUE(SpinUntil([&] { return again.Pending() == 0; }, 30000));
    EXPECT_EQ(runs(log), 2);
    EXPECT_EQ(cachedAnswers, 2);
    // Exactly two sections, named by MD5Hex of each full path, in the order they were written.
    EXPECT_EQ(TIniFile(MediaInfoCache::FileName()).ReadSections(),
              QStringList({MD5Hex(first), MD5Hex(upper)}));
}

TEST_F(MediaInfoTest, WhatTheConverterCannotDescribe) {
    // An empty folder on PATH hides every program, ffmpeg included.
    const QString empty = home.filePath(QStringLiteral("emptybin"));
    ASSERT_TRUE(QDir().mkpath(empty));
    const QString big = home.filePath(QStringLiteral("big.avi"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize sets the length without writing data, so a size over 2^31 bytes needs almost no
        // disk space.
        ASSERT_TRUE(f.resize(3LL * 1024 * 1024 * 1024)); // sparse, no media
    }
    const struct {
        const char* name;
        QString path;
        bool converter;
    } cases[] = {
        {"converter missing", mediaFile(QStringLiteral("clip.avi")), false},
        {"not media", mediaFile(QStringLiteral("notes.txt")), true},
        {"over 2 GB of nothing", big, true},
    };
    for (const auto& c : cases) {
        // The cache is removed for each case, so every answer comes from the converter attempt and
        // not from an earlier entry.
        QFile::remove(MediaInfoCache::FileName());
        qputenv("PATH", c.converter ? savedPath : QFile::encodeName(empty));
        TGetMediaInfo get;
        int answers = 0;
        const auto info = request(get, c.path, &answers);
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->Duration, QStringLiteral("N/A")) << c.name;
        EXPECT_EQ(info->VideoInfo, QStringLiteral("N/A")) << c.name;
        EXPECT_EQ(info->AudioInfo, QStringLiteral("N/A")) << c.name;
        EXPECT_EQ(info->Size, QFileInfo(c.path).size()) << c.name;
        EXPECT_EQ(info->MediaFileName, c.path);
        // Nothing could be described, so no thumbnail file may exist.
        EXPECT_FALSE(QFile::exists(info->ThumbnailFileName)) << c.name;
        // Cached all the same, for the rest of the run.
        EXPECT_TRUE(get.CacheFile.SectionExists(MD5Hex(c.path))) << c.name;
        EXPECT_EQ(get.ReadInfo(MD5Hex(c.path)).Size, info->Size) << c.name;
        EXPECT_TRUE(QFile::exists(c.path)) << c.name;
    }
}

TEST_F(MediaInfoTest, AFileThatIsGoneGetsNoAnswer) {
    TGetMediaInfo get;
    int answers = 0;
    // A path in the fresh home folder that was never created.
    const auto info = request(get, home.filePath(QStringLiteral("gone.avi")), &answers);
    EXPECT_FALSE(info);
    EXPECT_EQ(answers, 0);
    // No answer also means no cache entry, not even an empty cache file.
    EXPECT_FALSE(QFile::exists(MediaInfoCache::FileName()));
}

TEST_F(MediaInfoTest, ARequesterGoneBeforeItsAnswerIsNotCalled) {
    int answers = 0;
    {
        TGetMediaInfo get;
        get.OnInfo = [&](TGetMediaInfo*, const TMediaInfo&, const QVariant&) { ++answers; };
        // Nothing is cached in the fresh home, so GetInfo returns empty and leaves the work
        // pending when the requester is destroyed.
        EXPECT_FALSE(get.GetInfo(mediaFile(QStringLiteral("clip.avi"))));
    }
    // Runs the event loop for a while, so an answer sent after the requester was destroyed would
    // have time to arrive.
    Spin(200);
    EXPECT_EQ(answers, 0);
}

} // namespace
