// Recordings that cannot start or cannot go on: a camera that is not there,
// an output folder nobody can write, and a disk that fills up while
// recording. The host hears why, in order, and keeps what was written.
#include "EngineSession.h"
#include "MediaProbe.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "TmpfsMount.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// The test webcam at its smallest, recorded as it comes: no encoder to wait
// for, and a file that grows fast.
void RecordWebcamRaw(TQMCaptureEngine& c, const QString& file, TQMOutputFormat format) {
    c.Mode = Mode_Video_Capture;
    c.OutputFormat = format;
    c.OutputFilename = file;
    c.Video_CaptureDevice = QStringLiteral("Tandrel Test Webcam");
    // The format list is refreshed for the chosen device before it is read. The loop keeps the
    // last 320 by 240 YUY2 entry it finds. If no entry matches, Video_CaptureFormat stays as it
    // was.
    c.Video_CaptureDevice_Formats_Refresh();
    for (const TQMVideoCaptureFormat& f : c.Lists().VideoCaptureFormats) {
        if (f.Width == 320 && f.Height == 240 && f.Text.contains("YUY2"))
            c.Video_CaptureFormat = f.Text;
    }
    c.Video_FrameRate = 30;
    // With compression off and no conversion to RGB, the camera's raw frames go to the writer as
    // they come.
    c.Video_Use_Compression = false;
    c.Video_Use_Compression_DecodeUncompressedToRGB = false;
}

TEST(RecordingFailures, StartsThatCannotRecordSayWhyAndStop) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A plain file that the fourth case uses as if it were a folder.
    ASSERT_TRUE(writeAll(dir.filePath("plain-file"), "not a folder"));
    TmpfsMount readOnly(QStringLiteral("size=1m"), true);
    ASSERT_TRUE(readOnly.Error().isEmpty()) << readOnly.Error().toStdString();

    const struct {
        const char* name;
        QString output;
        std::function<void(TQMCaptureEngine&)> change;
        QStringList events;
    } cases[] = {
        {"a camera that is not there",
         dir.filePath("camera.avi"),
         [](TQMCaptureEngine& c) { c.Video_CaptureDevice = "Tandrel Test Camera That Left"; },
         {"start", "error 97", "stop"}},
        {"a sound device that is not there",
         dir.filePath("sound.avi"),
         [](TQMCaptureEngine& c) {
             c.Audio_RecordAudio = true;
             c.Audio_CaptureDevice = "Tandrel Test Microphone That Left";
             c.Audio_Codec = "PCM";
         },
         {"start", "error 97", "stop"}},
        {"a folder that does not exist",
         dir.filePath("no/such/folder/out.avi"),
         {},
         {"start", "error 74", "stop"}},
        {"a file where the folder should be",
         dir.filePath("plain-file/out.avi"),
         {},
         {"start", "error 74", "stop"}},
        {"a read-only file system",
         readOnly.FilePath("out.avi"),
         {},
         {"start", "error 74", "stop"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EngineSession s;
        RecordWebcamRaw(s.engine, k.output, Format_AVI);
        // An empty std::function tests false, so cases without a change record the webcam
        // unchanged.
        if (k.change)
            k.change(s.engine);
        // The engine's own Start is called rather than s.Start(), because these starts are
        // expected to fail; WaitForStop gives them up to 5 s.
        s.engine.Start();
        ASSERT_TRUE(s.WaitForStop(5000));
        EXPECT_EQ(s.Names(), k.events) << s.Story();
        for (const EngineSession::Event& e : s.events)
            EXPECT_TRUE(e.onHostThread) << e.name.toStdString() << " came on another thread";
        EXPECT_EQ(s.engine.Status(), Status_FREE);
        // A start that fails must not leave even an empty file behind.
        EXPECT_FALSE(QFileInfo::exists(k.output)) << "a file was left behind";
    }
}

// Watches a file grow and notes when it last did.
class GrowthWatch {
public:
    // The thread polls every 2 ms. QFileInfo reports 0 for a missing file, and size starts at -1,
    // so the first poll always records a time. thread_ is declared after the two atomics, so they
    // are initialised before the thread starts.
    GrowthWatch(const QString& file, const EngineSession& session)
        : thread_([this, file, &session] {
              qint64 size = -1;
              while (!done_) {
                  const qint64 now = QFileInfo(file).size();
                  if (now != size) {
                      size = now;
                      lastGrowthMs_ = session.Now();
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~GrowthWatch() { Stop(); }
    // Sets the flag and joins the thread. After a join, joinable() is false, so Stop and the
    // destructor can both run without a second join.
    void Stop() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    qint64 LastGrowthMs() const { return lastGrowthMs_; }

private:
    std::atomic<bool> done_{false};
    std::atomic<qint64> lastGrowthMs_{-1};
    std::thread thread_;
};

struct FullCase {
    const char* name;
    TQMOutputFormat format;
    const char* suffix;
};
void PrintTo(const FullCase& c, std::ostream* os) {
    *os << c.name;
}

class DiskFull : public ::testing::TestWithParam<FullCase> {};

TEST_P(DiskFull, WriterFailureReachesTheHostAndTheFilePlaysUpToIt) {
    // About a second of the webcam's raw pictures.
    TmpfsMount disk(QStringLiteral("size=4m"));
    ASSERT_TRUE(disk.Error().isEmpty()) << disk.Error().toStdString();
    const QString file = disk.FilePath(QStringLiteral("full.") + GetParam().suffix);

    EngineSession s;
    RecordWebcamRaw(s.engine, file, GetParam().format);
    ASSERT_TRUE(s.Start());
    GrowthWatch growth(file, s);
    // If the writer failure never stopped the recording, this wait runs out after 20 s.
    ASSERT_TRUE(s.WaitForStop(20000)) << "the recording went on with the disk full";
    growth.Stop();

    const EngineSession::Event* error = s.First("error");
    ASSERT_TRUE(error) << s.Story();
    EXPECT_EQ(s.Names(), QStringList({"start", "error 97", "stop"})) << s.Story();
    EXPECT_TRUE(error->text.contains("File Writer")) << error->text.toStdString();
    // The error must arrive within a second of the file's last growth, so the failure is reported
    // when the writing stops.
    EXPECT_LT(error->ms - growth.LastGrowthMs(), 1000)
        << "the file stopped growing at " << growth.LastGrowthMs() << " ms\n"
        << s.Story();
    const EngineSession::Event* stop = s.First("stop");
    // The writers are done at once: the one that failed will not finish.
    EXPECT_LT(stop->ms - error->ms, 3000) << s.Story();
    // The engine reports the stop as failed and returns to free, ready for another start.
    EXPECT_EQ(s.engine.LastStopResult(), Stop_Failed);
    EXPECT_EQ(s.engine.Status(), Status_FREE);

    QString why;
    // More than 5 frames must be readable, so what was written before the disk filled is kept and
    // plays.
    const qint64 frames = CountVideoFrames(file, &why);
    EXPECT_GT(frames, 5) << why.toStdString();
    const std::vector<QImage> decoded = DecodeFrames(file, &why);
    ASSERT_FALSE(decoded.empty()) << why.toStdString();
    // The first frame has the 320 by 240 size chosen by RecordWebcamRaw.
    EXPECT_EQ(decoded.front().size(), QSize(320, 240));
}

// The disk-full run is done for both AVI and MKV.
INSTANTIATE_TEST_SUITE_P(Containers, DiskFull,
                         ::testing::Values(FullCase{"Avi", Format_AVI, "avi"},
                                           FullCase{"Mkv", Format_MKV, "mkv"}),
                         [](const ::testing::TestParamInfo<FullCase>& p) {
                             return std::string(p.param.name);
                         });

} // namespace
