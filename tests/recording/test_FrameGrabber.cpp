// The frame grabber of a camera recording, in both places the engine puts it:
// in line in front of the encoder, and on a branch of its own when the
// pictures are recorded as they come. Either way the host gets the camera's
// pictures on the streaming thread, can save the last one in five formats,
// and the file records.
#include "EngineSession.h"
#include "MediaProbe.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QImageReader>
#include <QTemporaryDir>

#include <mutex>
#include <thread>

namespace {

// What the grabber's events brought, from whichever thread they came.
struct Grabbed {
    // Both callbacks run on the streaming thread while the test reads these fields after
    // StopAndWait, so every access on either side takes this lock.
    std::mutex lock;
    // OnFrame appends one entry per call, in arrival order; the test later requires at least 20
    // entries, each 320x240.
    std::vector<QSize> sizes;
    // Counts the OnFrame calls that ran on the thread that started the test; the expected count is
    // 0.
    int onHostThread = 0;
    // Counts OnChangedFrame calls; only the call that finds it at 0 fills firstChanged.
    int changed = 0;
    QString firstChanged; // the first OnChangedFrame's arguments
};

// Packs all ten OnChangedFrame arguments into one string so a single EXPECT_EQ checks them
// together; the diff image is reduced to "null" or "set". For example, a 320x240 frame with a null
// diff and every number 0 gives "frame 320x240, diff null, 0 0 0 0, 0 0, 0 0".
QString ChangedText(const QImage& frame, const QImage& diff, int top, int left, int height,
                    int width, int frameHeight, int frameWidth, double diffPercent,
                    double changedPercent) {
    return QStringLiteral("frame %1x%2, diff %3, %4 %5 %6 %7, %8 %9, %10 %11")
        .arg(frame.width())
        .arg(frame.height())
        .arg(diff.isNull() ? "null" : "set")
        .arg(top)
        .arg(left)
        .arg(height)
        .arg(width)
        .arg(frameHeight)
        .arg(frameWidth)
        .arg(diffPercent)
        .arg(changedPercent);
}

// The filters of the last graph and what each output pin is connected to,
// from the debug log: "Sample Grabber:src -> Video Smart Tee".
QStringList GraphLinks(const QString& debugDir) {
    // Holds bare filter names and "filter:pin -> peer" entries side by side, so a case can ask
    // whether a filter is present or whether a given connection exists.
    QStringList links;
    // These carry state from line to line: the filter whose block is being read, and the output
    // pin whose "Connected to" line may follow.
    QString filter, pin;
    // The log is split on CRLF, and each line is tested against the four shapes below in this
    // order.
    for (const QString& line : readAll(debugDir + "/log_last.txt").split("\r\n")) {
        if (line.startsWith("Filter name: ")) {
            // 13 is the length of "Filter name: ".
            filter = line.mid(13);
            links << filter;
        } else if (line.contains(" - Output - ")) {
            // The text after the marker is taken as the pin's name, such as "src".
            pin = line.section(" - Output - ", 1);
        } else if (line.contains(" - Input - ")) {
            // An input pin clears pin, so its "Connected to" line is skipped and each connection
            // is listed once, from its output side.
            pin.clear();
        } else if (line.startsWith("    Connected to: ") && !pin.isEmpty()) {
            // 18 is the length of the indented "Connected to: " prefix; the part before the first
            // ", " is the peer filter's name, as in "Sample Grabber:src -> Video Smart Tee".
            links << filter + ":" + pin + " -> " + line.mid(18).section(", ", 0, 0);
        }
    }
    return links;
}

// One grabber placement, together with the graph links and the file codec it must produce.
struct Case {
    const char* name;
    // Goes into Video_Use_Compression: true puts the grabber in line before the H.264 encoder,
    // false puts it on its own branch and the file holds raw video.
    bool compression;
    // Entries are compared to GraphLinks output by exact string, either a filter name or a full
    // "filter:pin -> peer" link.
    QStringList links;  // must be in the graph
    QStringList absent; // must not
    const char* codec;  // in the file
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class FrameGrabber : public ::testing::TestWithParam<Case> {};

TEST_P(FrameGrabber, HandsOnTheCamerasPicturesAndSavesTheLast) {
    const Case& k = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("grabbed.avi");

    EngineSession s;
    TQMCaptureEngine& c = s.engine;
    c.Mode = Mode_Video_Capture;
    c.OutputFormat = Format_AVI;
    c.OutputFilename = file;
    c.Video_CaptureDevice = QStringLiteral("Tandrel Test Webcam");
    // The format list is refreshed for the chosen device before the loop reads it.
    c.Video_CaptureDevice_Formats_Refresh();
    // The RGB entry the list offers at a size the webcam sends as YUY2: the
    // graph converts.
    for (const TQMVideoCaptureFormat& f : c.Lists().VideoCaptureFormats) {
        // When several entries match, the last one wins.
        if (f.Width == 320 && f.Height == 240 && f.Text.contains("BGR"))
            c.Video_CaptureFormat = f.Text;
    }
    ASSERT_FALSE(c.Video_CaptureFormat.isEmpty()) << "the test webcam lists no RGB 320x240";
    c.Video_FrameRate = 30;
    c.Video_Codec = QStringLiteral("H.264 Video");
    c.Video_Use_Compression = k.compression;
    c.Video_Use_Compression_DecodeUncompressedToRGB = false;
    // Debug mode writes log_last.txt into the temporary directory that GraphLinks reads, and it
    // also raises error events with code 0, which are filtered out below.
    c.Debug_Mode = true;
    c.Debug_Dir = dir.path();

    Grabbed got;
    // Taken before Start so the callbacks can compare their own thread with the host's.
    const std::thread::id host = std::this_thread::get_id();
    c.OnFrame = [&](const QImage& frame) {
        std::lock_guard g(got.lock);
        got.sizes.push_back(frame.size());
        // The bool comparison adds 1 only when the callback runs on the host's thread.
        got.onHostThread += std::this_thread::get_id() == host;
    };
    c.OnChangedFrame = [&](const QImage& frame, const QImage& diff, int top, int left, int height,
                           int width, int frameHeight, int frameWidth, double diffPercent,
                           double changedPercent) {
        std::lock_guard g(got.lock);
        // The post-increment sees 0 only on the first call, so later calls just count.
        if (got.changed++ == 0)
            got.firstChanged = ChangedText(frame, diff, top, left, height, width, frameHeight,
                                           frameWidth, diffPercent, changedPercent);
    };

    // Before Start there is no frame to save, so Frame_Save must return false.
    EXPECT_FALSE(c.Frame_Save(dir.filePath("before.bmp"), 0, 90)) << "a frame before Start";
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.RecordUntil(1.0));

    // Format indexes 0 to 4 must come back as bmp, jpeg, png, gif and tiff; a zoom of 0.5 halves
    // 320x240 to 160x120.
    const struct {
        int format;
        const char* name;
        const char* readAs;
        double zoom;
        QSize size;
    } saves[] = {
        {0, "last.bmp", "bmp", 1.0, {320, 240}},  {1, "last.jpg", "jpeg", 1.0, {320, 240}},
        {2, "last.png", "png", 1.0, {320, 240}},  {3, "last.gif", "gif", 1.0, {320, 240}},
        {4, "last.tif", "tiff", 1.0, {320, 240}}, {1, "half.jpg", "jpeg", 0.5, {160, 120}},
    };
    for (const auto& save : saves) {
        // The zoom is engine state rather than an argument, so it is set before every save; after
        // the loop it stays at 0.5.
        c.Frame_Save_ZoomRatio = save.zoom;
        const QString path = dir.filePath(save.name);
        EXPECT_TRUE(c.Frame_Save(path, save.format, 90)) << save.name;
        QImageReader reader(path);
        // The reader must detect the expected format, so the file's content is checked as well as
        // its readability.
        EXPECT_EQ(reader.format(), save.readAs) << save.name;
        const QImage image = reader.read();
        EXPECT_FALSE(image.isNull()) << save.name << ": " << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), save.size) << save.name;
    }
    ASSERT_TRUE(s.StopAndWait());
    // After Stop the last frame is no longer available, so saving fails again.
    EXPECT_FALSE(c.Frame_Save(dir.filePath("after.bmp"), 0, 90)) << "a frame after Stop";

    QStringList errors;
    for (const auto& e : s.events) {
        // Only non-zero error codes count as failures.
        if (e.name == "error" && e.code != 0) // 0: what Debug_Mode tells
            errors << QString::number(e.code) + " " + e.text;
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();

    {
        std::lock_guard g(got.lock);
        // A second at 30 fps should give about 30 calls; 20 leaves room for a slow start.
        EXPECT_GE(got.sizes.size(), 20u) << "OnFrame came too rarely in a second of recording";
        EXPECT_EQ(std::count(got.sizes.begin(), got.sizes.end(), QSize(320, 240)),
                  std::ptrdiff_t(got.sizes.size()))
            << "frames not of the camera's size";
        EXPECT_EQ(got.onHostThread, 0) << "OnFrame ran on the host's thread";
        // The first changed-frame event carries a null diff and all-zero positions and
        // percentages.
        EXPECT_EQ(got.firstChanged, "frame 320x240, diff null, 0 0 0 0, 0 0, 0 0");
    }

    // Read after the Stop, so the log describes the whole graph that just ran.
    const QStringList links = GraphLinks(dir.path());
    for (const QString& link : k.links)
        EXPECT_TRUE(links.contains(link)) << link.toStdString() << " not in\n"
                                          << links.join("\n").toStdString();
    for (const QString& name : k.absent)
        EXPECT_FALSE(links.contains(name)) << name.toStdString();

    const MediaFacts facts = ProbeMedia(file);
    ASSERT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
    const StreamFacts* video = facts.First("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codec, k.codec);
    EXPECT_EQ(QSize(video->width, video->height), QSize(320, 240));
    QString error;
    // At least 25 frames must reach the file from roughly a second of recording at 30 fps.
    EXPECT_GE(CountVideoFrames(file, &error), 25) << error.toStdString();
}

// The two cases differ only in compression, which moves the grabber; the test names come from
// Case::name.
INSTANTIATE_TEST_SUITE_P(
    Placements, FrameGrabber,
    ::testing::Values(Case{"InLineBeforeTheEncoder",
                           true,
                           {"Sample Grabber:src -> Video Smart Tee", "H.264 Video:src -> AVI Mux"},
                           {"SG Inf Tee", "SG Null Renderer"},
                           "h264"},
                      Case{"OnABranchOfItsOwn",
                           false,
                           {"SG Inf Tee", "SG Null Renderer",
                            "Sample Grabber:src -> SG Null Renderer",
                            "Video Smart Tee:Capture -> AVI Mux"},
                           {},
                           "rawvideo"}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

} // namespace
