// Screen recordings through the capture component, judged by ffprobe and
// ffmpeg: streams and codecs, the rounded size, the exact frame rate, the
// recorded time, no frames missing or doubled, the painted colours in the
// right places, and the pointer only when asked for.
#include "EngineSession.h"
#include "MediaProbe.h"
#include "QtPrinters.h"
#include "ScreenPainter.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

namespace {

// Width and height up to multiples of 4, as the record commands do it.
QRect RoundedUp(const QRect& r) {
    auto up = [](int n) { return (n + 3) / 4 * 4; };
    return QRect(r.topLeft(), QSize(up(r.width()), up(r.height())));
}

// What is painted inside the recorded rectangle, in frame coordinates: four
// flat quarters above a strip where a square keeps moving. Around the
// rectangle the screen is magenta, so a picture taken from the wrong place
// shows it at its edges.
struct Scene {
    static constexpr QRgb kOutside = 0xff00ff;
    static constexpr QRgb kRed = 0xd02828;
    static constexpr QRgb kGreen = 0x28c83c;
    static constexpr QRgb kBlue = 0x283cdc;
    static constexpr QRgb kGrey = 0x808080; // where the pointer rests
    static constexpr QRgb kStrip = 0x101010;
    static constexpr int kStripHeight = 28;

    QRect screen; // the recorded rectangle on the screen
    QRect Quarter(int column, int row) const {
        const int w = screen.width() / 2, h = (screen.height() - kStripHeight) / 2;
        return QRect(column * w, row * h, w, h);
    }
    QRect Strip() const {
        return QRect(0, screen.height() - kStripHeight, screen.width(), kStripHeight);
    }
    QPoint Pointer() const { return Quarter(1, 1).center(); }

    void Paint(ScreenPainter& p) const {
        p.Fill(screen.adjusted(-40, -40, 40, 40), kOutside);
        const QRgb colours[2][2] = {{kRed, kBlue}, {kGreen, kGrey}};
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column)
                p.Fill(Quarter(column, row).translated(screen.topLeft()), colours[row][column]);
        p.StartMoving(Strip().translated(screen.topLeft()), kStrip, 0xffffff, 16, 60);
        p.Warp(Pointer() + screen.topLeft());
    }
};

struct Case {
    const char* name;
    TQMOutputFormat format;
    const char* suffix;
    const char* audioCodec; // null: no sound
    const char* audioCodecInFile;
    bool cursor;
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ScreenRecording : public ::testing::TestWithParam<Case> {};

TEST_P(ScreenRecording, FileHoldsWhatTheScreenShowed) {
    const Case& k = GetParam();
    ScreenPainter painter;
    ASSERT_TRUE(painter.Error().isEmpty()) << painter.Error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("screen.") + k.suffix);

    // Odd sizes, as a rectangle drawn by hand has.
    Scene scene{RoundedUp(QRect(64, 96, 321, 241))};
    ASSERT_EQ(scene.screen.size(), QSize(324, 244));
    scene.Paint(painter);

    EngineSession s;
    TQMCaptureEngine& c = s.engine;
    c.Mode = Mode_Screen_Capture;
    c.OutputFormat = k.format;
    c.OutputFilename = file;
    c.Screen_Capture_Left = scene.screen.left();
    c.Screen_Capture_Top = scene.screen.top();
    c.Screen_Capture_Right = scene.screen.left() + scene.screen.width();
    c.Screen_Capture_Bottom = scene.screen.top() + scene.screen.height();
    c.Screen_Capture_FrameRate = 30;
    c.Screen_Capture_Grab_Mouse_Cursor = k.cursor;
    c.Video_Codec = QStringLiteral("H.264 Video");
    if (k.audioCodec) {
        c.Audio_RecordAudio = true;
        c.Audio_CaptureDevice = s.AudioDevice(QStringLiteral("Monitor of"));
        ASSERT_FALSE(c.Audio_CaptureDevice.isEmpty())
            << "no monitor of the null sink among the sound sources ("
            << c.Lists().AudioCaptureDevices.join(", ").toStdString()
            << "): the tests need the PulseAudio daemon that scripts/test-env.sh starts";
        c.Audio_CaptureFormat_UseBest = true;
        c.Audio_Codec = QString::fromLatin1(k.audioCodec);
        c.Audio_SampleRate = 48000;
    }
    ASSERT_TRUE(s.Record(3.0));
    painter.StopMoving();
    EXPECT_EQ(s.Names(), QStringList({"start", "stop"})) << s.Story();
    EXPECT_EQ(c.LastStopResult(), Stop_Finished);

    const MediaFacts facts = ProbeMedia(file);
    ASSERT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
    EXPECT_EQ(facts.Types(), k.audioCodec ? QStringList({"video", "audio"}) : QStringList("video"));
    const StreamFacts* video = facts.First("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(QSize(video->width, video->height), QSize(324, 244));
    EXPECT_EQ(video->frameRate, "30/1");
    if (k.audioCodec) {
        const StreamFacts* audio = facts.First("audio");
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->codec, k.audioCodecInFile);
        EXPECT_EQ(audio->sampleRate, 48000);
        EXPECT_EQ(audio->channels, 2);
    }
    EXPECT_NEAR(facts.duration, s.AtStop.Seconds, 0.5);

    QString error;
    const qint64 frames = CountVideoFrames(file, &error);
    ASSERT_GE(frames, 0) << error.toStdString();
    const PacketSpan span = StreamPackets(file, "video", &error);
    ASSERT_GT(span.packets, 0) << error.toStdString();
    EXPECT_NEAR(double(frames), 30.0 * (span.end - span.start), 1.0)
        << "frames " << frames << " over " << span.start << " .. " << span.end << " s";

    const QImage frame = DecodeFrame(file, facts.duration / 2, &error);
    ASSERT_FALSE(frame.isNull()) << error.toStdString();
    ASSERT_EQ(frame.size(), QSize(324, 244));
    const struct {
        const char* where;
        QRect area;
        QRgb colour;
    } flats[] = {
        {"top left", scene.Quarter(0, 0).adjusted(20, 20, -20, -20), Scene::kRed},
        {"top right", scene.Quarter(1, 0).adjusted(20, 20, -20, -20), Scene::kBlue},
        {"bottom left", scene.Quarter(0, 1).adjusted(20, 20, -20, -20), Scene::kGreen},
        // The first rows and columns: magenta there means the picture is
        // shifted.
        {"left edge", QRect(0, 8, 2, 40), Scene::kRed},
        {"top edge", QRect(8, 0, 40, 2), Scene::kRed},
        {"right edge", QRect(322, 8, 2, 40), Scene::kBlue},
        {"strip above the square", QRect(280, 216, 44, 4), Scene::kStrip},
    };
    for (const auto& f : flats) {
        const QRgb seen = AverageColour(frame, f.area);
        EXPECT_LE(ColourDistance(seen, f.colour), 16)
            << f.where << ": painted " << ColourText(f.colour).toStdString() << ", recorded "
            << ColourText(seen).toStdString();
    }

    // The pointer rests on the grey quarter.
    const QRect aroundPointer(scene.Pointer() - QPoint(16, 16), QSize(32, 32));
    const int marked = PixelsAway(frame, aroundPointer, Scene::kGrey, 40);
    if (k.cursor)
        EXPECT_GT(marked, 20) << "no pointer in the recording";
    else
        EXPECT_EQ(marked, 0) << "a pointer was recorded though not asked for";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ScreenRecording,
    ::testing::Values(Case{"AviSilentWithPointer", Format_AVI, "avi", nullptr, nullptr, true},
                      Case{"AviWithMp3", Format_AVI, "avi", "MPEG Layer-3", "mp3", false},
                      Case{"MkvSilent", Format_MKV, "mkv", nullptr, nullptr, false},
                      Case{"MkvWithPcmAndPointer", Format_MKV, "mkv", "PCM", "pcm_s16le", true}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

} // namespace
