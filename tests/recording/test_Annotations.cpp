// Logos burned into a real screen recording through the component's Effects_* operations,
// as the main window sets a caption (2), a date/time text (3) and a watermark (4); the
// decoded frames show them at their places, the time text as it was refreshed, and the
// caption as it was changed while recording.
#include "EngineSession.h"
#include "MediaProbe.h"
#include "QtPrinters.h"
#include "ScreenPainter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

namespace {

constexpr QRgb kScreen = qRgb(60, 60, 60);
constexpr int kBlue = 0xFF0000;   // 0x00BBGGRR
constexpr int kYellow = 0x00FFFF; // 0x00BBGGRR
const QRect kArea(40, 40, 320, 240);

// The caption as the main window applies a text annotation: the nine calls in order.
void ApplyCaption(TQMCaptureEngine& c, int background) {
    c.Effects_Text_Logo_Set(2, false, 0, 0, QStringLiteral("Tandrel"), 10, 10,
                            QStringLiteral("Sans"), 14, true, false, false, false, 0xFFFFFF);
    c.Effects_Text_Logo_Size(2, false, 0, 0);
    c.Effects_Text_Logo_Options(2, true, 255, 0, 0, 0, 0, 1);
    c.Effects_Text_Logo_Transparency(2, 255);
    c.Effects_Text_Logo_Gradient(2, false, 0, 0, 0);
    c.Effects_Text_Logo_Border(2, 0, 0, 0, 1, 1);
    c.Effects_Text_Logo_Rotation(2, 0, 0);
    c.Effects_Text_Logo_Background(2, true, 0, 10, 10, 100, 30, background);
    c.Effects_Enable(2, true);
}

void SetTime(TQMCaptureEngine& c, const QString& text) {
    c.Effects_Text_Logo_Set(3, true, 0, 0, text, 10, 190, QStringLiteral("Sans"), 20, false, false,
                            false, false, 0xFFFFFF);
}

// Mean difference of two equally placed crops, per channel.
double Difference(const QImage& a, const QImage& b, const QRect& crop) {
    double sum = 0;
    for (int y = crop.top(); y <= crop.bottom(); ++y)
        for (int x = crop.left(); x <= crop.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * crop.width() * crop.height());
}

} // namespace

TEST(Annotations, CaptionTimeAndWatermarkAreBurnedIntoTheRecording) {
    ScreenPainter painter;
    ASSERT_TRUE(painter.Error().isEmpty()) << painter.Error().toStdString();
    painter.Fill(kArea, kScreen);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The watermark: a red square on white, the white keyed out.
    QImage mark(40, 40, QImage::Format_RGB888);
    mark.fill(Qt::white);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x)
            mark.setPixel(x, y, qRgb(255, 0, 0));
    const QString markFile = dir.filePath(QStringLiteral("mark.png"));
    ASSERT_TRUE(mark.save(markFile));
    const QString file = dir.filePath(QStringLiteral("annotated.mkv"));

    EngineSession s;
    TQMCaptureEngine& c = s.engine;
    c.Mode = Mode_Screen_Capture;
    c.OutputFormat = Format_MKV;
    c.OutputFilename = file;
    c.Screen_Capture_Left = kArea.left();
    c.Screen_Capture_Top = kArea.top();
    c.Screen_Capture_Right = kArea.right() + 1;
    c.Screen_Capture_Bottom = kArea.bottom() + 1;
    c.Screen_Capture_FrameRate = 10;
    c.Screen_Capture_Grab_Mouse_Cursor = false;
    c.Video_Codec = QStringLiteral("H.264 Video");
    c.Audio_RecordAudio = false;
    c.Video_UseEffects = true;
    // Before each recording the window deletes and sets the three afresh.
    for (int id : {2, 4, 3})
        c.Effects_Delete(id);
    ApplyCaption(c, kBlue);
    SetTime(c, QStringLiteral("10:00:00"));
    c.Effects_Graphic_Logo_Set(markFile, 4, 0, 0, true, 260, 180, 0, 255, 0xFFFFFF, true);

    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.RecordUntil(1.0));
    SetTime(c, QStringLiteral("10:00:01"));
    ASSERT_TRUE(s.RecordUntil(2.0));
    ApplyCaption(c, kYellow);
    ASSERT_TRUE(s.RecordUntil(3.0));
    ASSERT_TRUE(s.StopAndWait());
    EXPECT_EQ(s.Names(), QStringList({"start", "stop"})) << s.Story();

    QString error;
    const QImage early = DecodeFrame(file, 0.5, &error);
    ASSERT_FALSE(early.isNull()) << error.toStdString();
    const QImage middle = DecodeFrame(file, 1.5, &error);
    const QImage late = DecodeFrame(file, 2.6, &error);
    ASSERT_FALSE(late.isNull()) << error.toStdString();
    ASSERT_EQ(early.size(), kArea.size());

    const struct {
        const char* what;
        QRect area;
        QRgb colour;
    } places[] = {
        {"caption box, right of the text", QRect(95, 14, 10, 20), qRgb(0, 0, 255)},
        {"watermark's red square", QRect(274, 194, 12, 12), qRgb(255, 0, 0)},
        {"watermark's keyed white", QRect(261, 181, 6, 6), kScreen},
        {"screen between the logos", QRect(150, 100, 40, 40), kScreen},
    };
    for (const auto& p : places) {
        const QRgb seen = AverageColour(early, p.area);
        EXPECT_LE(ColourDistance(seen, p.colour), 24)
            << p.what << ": expected " << ColourText(p.colour).toStdString() << ", recorded "
            << ColourText(seen).toStdString();
    }
    // White text on the screen's grey where the time is.
    EXPECT_GT(PixelsAway(early, QRect(10, 190, 100, 30), kScreen, 60), 50);

    const QRect timeCrop(10, 190, 120, 30), captionCrop(10, 10, 100, 30);
    EXPECT_GT(Difference(early, middle, timeCrop), 2.0) << "the time text did not change";
    EXPECT_LT(Difference(early, middle, captionCrop), 2.0);
    const QRgb changed = AverageColour(late, QRect(95, 14, 10, 20));
    EXPECT_LE(ColourDistance(changed, qRgb(255, 255, 0)), 24)
        << "caption box after the change: " << ColourText(changed).toStdString();
}
