// The video processing chain of real screen recordings, read back from the graph log the
// debug mode writes: which elements stand between the source and the frame grabber, in
// which order, what each failure reports, and the logo list handed to the effects filter.
#include "EventLoop.h"
#include "QMCaptureEngine.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "qm_enum_cap.h"
#include "qm_filters_api.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

namespace {

struct Session {
    QTemporaryDir dir;
    TQMCaptureEngine capture{std::make_unique<TQMDeviceEnumerator>()};
    QStringList events;

    Session() {
        TestApp();
        capture.Mode = Mode_Screen_Capture;
        capture.OutputFormat = Format_AVI;
        capture.Screen_Capture_Left = 0;
        capture.Screen_Capture_Top = 0;
        capture.Screen_Capture_Right = 64;
        capture.Screen_Capture_Bottom = 48;
        capture.Screen_Capture_FrameRate = 15;
        capture.Video_Codec = capture.Video_Codecs(0);
        capture.Audio_RecordAudio = false;
        capture.OutputFilename = dir.filePath(QStringLiteral("a.avi"));
        capture.Debug_Mode = true;
        capture.Debug_Dir = dir.path();
        capture.OnStart = [this] { events << "start"; };
        capture.OnStop = [this] { events << "stop"; };
        capture.OnError = [this](int code, const QString&) {
            if (code)
                events << QString::number(code);
        };
    }
    // Starts, records a few frames, stops; the events in order.
    QStringList Record() {
        capture.Start();
        if (capture.Status() == Status_WORK) {
            SpinUntil([&] { return capture.Progress().Frames >= 3; }, 5000);
            capture.Stop();
        }
        SpinUntil([&] { return capture.Status() == Status_FREE && !capture.Stopping(); }, 15000);
        return events;
    }
    QStringList Log() const {
        QFile f(dir.filePath(QStringLiteral("log_last.txt")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(f.readAll()).split(QStringLiteral("\r\n"));
    }
    // The elements from the source on, following the last connected output of each
    // (the recorded stream leaves "SG Inf Tee" by its second output), converters left out.
    QStringList Chain() const {
        QMap<QString, QString> next;
        QString filter;
        bool output = false;
        for (const QString& line : Log()) {
            if (line.startsWith(QStringLiteral("Filter name: ")))
                filter = line.mid(13);
            else if (line.startsWith(QStringLiteral("  Pin ")))
                output = line.contains(QStringLiteral(" - Output - "));
            else if (output && line.startsWith(QStringLiteral("    Connected to: ")))
                next.insert(filter, line.mid(18).section(QLatin1Char(','), 0, 0));
        }
        QStringList chain;
        QString at = QString::fromLatin1(QMScreenCaptureFriendlyName);
        while (next.contains(at) && at != QStringLiteral("Video Smart Tee") && chain.size() < 40) {
            at = next.value(at);
            if (!at.startsWith(QStringLiteral("videoconvert")) &&
                !at.startsWith(QStringLiteral("videoscale")) &&
                !at.startsWith(QStringLiteral("queue")))
                chain << at;
        }
        return chain;
    }
    QString OutputTypeOf(const QString& element) const {
        bool in = false, output = false;
        for (const QString& line : Log()) {
            if (line.startsWith(QStringLiteral("Filter name: ")))
                in = line.mid(13) == element;
            else if (in && line.startsWith(QStringLiteral("  Pin ")))
                output = line.contains(QStringLiteral(" - Output - "));
            else if (in && output && line.startsWith(QStringLiteral("      video/")))
                return line.trimmed();
        }
        return {};
    }
};

// Elements are added once; a registry feature taken away makes the factory unknown for
// the rest of the program, as if the plugin were not installed.
void Uninstall(const char* factory) {
    GstRegistry* registry = gst_registry_get();
    if (GstPluginFeature* f = gst_registry_lookup_feature(registry, factory)) {
        gst_registry_remove_feature(registry, f);
        gst_object_unref(f);
    }
}

} // namespace

TEST(ProcessingChain, ElementsInTheirOrderEachOnlyWhenSwitchedOn) {
    struct Case {
        bool deinterlace, resize, effects, compression;
        QStringList custom;
        QStringList chain;
    } cases[] = {
        {false, false, false, true, {}, {"Sample Grabber", "Video Smart Tee"}},
        {true,
         true,
         true,
         true,
         {},
         {"NQ Deinterlace", "Video Resizer", "Video Effects", "Sample Grabber", "Video Smart Tee"}},
        {false,
         true,
         true,
         false,
         {"Color Space Converter"},
         {"Video Resizer", "Video Effects", "Custom Color Space Converter", "SG Inf Tee",
          "Video Smart Tee"}},
        {true,
         false,
         true,
         true,
         {},
         {"NQ Deinterlace", "Video Effects", "Sample Grabber", "Video Smart Tee"}},
    };
    for (const Case& c : cases) {
        Session s;
        s.capture.Deinterlace_Use = c.deinterlace;
        s.capture.Video_ResizeOrCrop_Enabled = c.resize;
        s.capture.Video_Resize_NewWidth = 32;
        s.capture.Video_Resize_NewHeight = 24;
        s.capture.Video_UseEffects = c.effects;
        s.capture.Video_Use_Compression = c.compression;
        s.capture.CustomFilters() = c.custom;
        EXPECT_EQ(s.Record(), (QStringList{"start", "stop"}));
        EXPECT_EQ(s.Chain(), c.chain) << s.Log().join(QLatin1Char('\n')).toStdString();
    }
}

// Both sizes must be set to resize; otherwise the resizer crops the source to its margins.
TEST(ProcessingChain, ResizeOrCropOnly) {
    struct Case {
        int newWidth, newHeight;
        const char* size;
    } cases[] = {{0, 640, "width=(int)48, height=(int)40"},
                 {40, 0, "width=(int)48, height=(int)40"},
                 {32, 24, "width=(int)32, height=(int)24"}};
    for (const Case& c : cases) {
        Session s;
        s.capture.Video_ResizeOrCrop_Enabled = true;
        s.capture.Video_Resize_NewWidth = c.newWidth;
        s.capture.Video_Resize_NewHeight = c.newHeight;
        s.capture.Video_Crop_Left = 10;
        s.capture.Video_Crop_Right = 6;
        s.capture.Video_Crop_Top = 3;
        s.capture.Video_Crop_Bottom = 5;
        EXPECT_EQ(s.Record(), (QStringList{"start", "stop"}));
        EXPECT_TRUE(s.OutputTypeOf(QStringLiteral("Video Resizer")).contains(QLatin1String(c.size)))
            << s.OutputTypeOf(QStringLiteral("Video Resizer")).toStdString();
    }
}

// A custom filter the catalogue cannot make is left out (143); one without an output
// (a renderer) takes the stream and loses the cursor (146), so the frame grabber has
// nothing to connect to (129) and nothing is recorded.
TEST(ProcessingChain, CustomFiltersByName) {
    Session s;
    s.capture.CustomFilters() = {QStringLiteral("No Such Filter"),
                                 QStringLiteral("Color Space Converter")};
    EXPECT_EQ(s.Record(), (QStringList{"start", "143", "stop"}));
    EXPECT_EQ(s.Chain(),
              (QStringList{"Custom Color Space Converter", "Sample Grabber", "Video Smart Tee"}));

    Session lost;
    lost.capture.CustomFilters() = {QStringLiteral("Null Renderer")};
    const QStringList events = lost.Record();
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events.mid(0, 3), (QStringList{"start", "146", "129"}));
}

// The list outlives the run: edits while running change it as they do when idle (what the
// frames show is the recording tests' to judge).
TEST(ProcessingChain, TheEffectListReachesTheFilter) {
    Session s;
    s.capture.Video_UseEffects = true;
    s.capture.Effects_Text_Logo_Set(2, true, 0, 0, QStringLiteral("Caption"), 0, 0,
                                    QStringLiteral("Sans"), 10, false, false, false, false,
                                    0xFFFFFF);
    s.capture.Effects_Text_Logo_Size(7, true, 1, 1); // never created: nothing
    s.capture.Start();
    ASSERT_EQ(s.capture.Status(), Status_WORK);
    SpinUntil([&] { return s.capture.Progress().Frames >= 2; }, 5000);
    s.capture.Effects_Text_Logo_Set(3, true, 0, 0, QStringLiteral("Time"), 0, 20,
                                    QStringLiteral("Sans"), 10, false, false, false, false,
                                    0xFFFFFF);
    s.capture.Effects_Delete(2);
    s.capture.Stop();
    SpinUntil([&] { return s.capture.Status() == Status_FREE && !s.capture.Stopping(); }, 15000);
    ASSERT_EQ(s.capture.Effects().Items().size(), 1u);
    EXPECT_EQ(s.capture.Effects().Items()[0].Effect.ID, 3);
    EXPECT_EQ(s.events, (QStringList{"start", "stop"}));
}

// Run last: they take plugins away for the rest of the program.
TEST(ProcessingChainWithoutPlugins, AMissingEffectsFilterIsReportedAndLeftOut) {
    Uninstall(QMVideoEffectsFactory);
    Session s;
    s.capture.Video_UseEffects = true;
    s.capture.Effects_Text_Logo_Set(2, true, 0, 0, QStringLiteral("Caption"), 0, 0,
                                    QStringLiteral("Sans"), 10, false, false, false, false, 0);
    EXPECT_EQ(s.Record(), (QStringList{"start", "42", "stop"}));
    EXPECT_EQ(s.Chain(), (QStringList{"Sample Grabber", "Video Smart Tee"}));
}

TEST(ProcessingChainWithoutPlugins, AMissingResizerEndsTheBuild) {
    Uninstall(QMVideoResizerFactory);
    Session s;
    s.capture.Video_ResizeOrCrop_Enabled = true;
    s.capture.Video_UseEffects = true;
    EXPECT_EQ(s.Record(), (QStringList{"start", "39", "stop"}));
    EXPECT_FALSE(QFile::exists(s.dir.filePath(QStringLiteral("a.avi"))) &&
                 QFile(s.dir.filePath(QStringLiteral("a.avi"))).size() > 0);
}
