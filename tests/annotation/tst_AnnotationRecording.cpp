// A screen recording through the main window with the caption and the time
// on: the decoded frames show them in the boxes the window placed, the time
// text changes from second to second, and Apply in the annotation dialog
// during the recording changes the caption in the later frames. A webcam
// recording places them in the camera's picture, not in the last screen area.

#include "IniFile.h"
#include "MediaProbe.h"
#include "QuillmoorVideoCapture_Main.h"
#include "ScreenPainter.h"
#include "SkinControls.h"
#include "UnitAnnotationOption.h"
#include "UnitMain.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr QRgb kScreen = qRgb(60, 60, 60);
const QRect kArea(40, 40, 320, 240); // sides are multiples of 4: recorded as is
constexpr int kBlue = 0xFF0000;      // 0x00BBGGRR
constexpr int kYellow = 0x00FFFF;
constexpr int kWhite = 0xFFFFFF;

QRect toRect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

// Pixels of `area` far from the screen's colour that lie outside `box`
// (grown by two pixels for the encoder's blur).
int InkOutside(const QImage& frame, const QRect& area, const QRect& box) {
    const QRect allowed = box.adjusted(-2, -2, 2, 2);
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!allowed.contains(x, y) && ColourDistance(frame.pixel(x, y), kScreen) > 60)
                ++count;
    return count;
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

class tst_AnnotationRecording : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<TfrmMain> m_w;

    bool recordedFor(double seconds) {
        const TQMVideoCapture& c = *m_w->GetCapture();
        return c.Status() == Status_WORK && c.Progress().Seconds >= seconds;
    }

    // The main window on a fresh program folder, away from the recorded area,
    // recording without sound or count-down into the returned folder.
    QString openMain() {
        m_home = std::make_unique<QTemporaryDir>();
        if (!m_home->isValid())
            return {};
        qputenv("TANDREL_HOME", m_home->path().toLocal8Bit());
        TIniFile(m_home->filePath(QStringLiteral("Options.ini")))
            .WriteBool(QStringLiteral("MAIN"), QStringLiteral("FirstRun"), false);
        const QString out = m_home->filePath(QStringLiteral("out"));
        if (!QDir().mkpath(out))
            return {};
        m_w = std::make_unique<TfrmMain>();
        m_w->move(700, 500);
        m_w->show();
        m_w->GetSetting()->AddOutputFolder(out);
        m_w->GetSetting()->DoDelayRecord = false;
        m_w->GetCapture()->Audio_RecordAudio = false;
        return out;
    }

private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
    }

    void captionAndTimeInTheFramesAndApplyWhileRecording() {
        ScreenPainter painter;
        QVERIFY2(painter.Error().isEmpty(), qPrintable(painter.Error()));
        painter.Fill(kArea, kScreen);

        const QString out = openMain();
        QVERIFY(!out.isEmpty());
        TSetting& s = *m_w->GetSetting();
        TQMVideoCapture& c = *m_w->GetCapture();
        c.Screen_Capture_FrameRate = 10;
        c.Screen_Capture_Grab_Mouse_Cursor = false;
        QVERIFY(c.Video_UseEffects);

        s.ShowCaption = true;
        s.CaptionLines = QStringList{"Tandrel"};
        s.CaptionFont.Font = TFont{QStringLiteral("DejaVu Sans"), kWhite, 24, fsBold};
        s.CaptionFont.Transparency = 0; // solid, as stored by default
        s.CaptionFont.BackgroundColor = kBlue;
        s.CaptionFont.Position = 1;
        s.ShowDate = false;
        s.ShowTime = true;
        s.TimeFormats = QStringList{"hh:nn:ss"};
        s.DateFont.Font = TFont{QStringLiteral("DejaVu Sans"), kWhite, 18, 0};
        s.DateFont.Transparency = 0;
        s.DateFont.Position = 9;
        s.ShowWatermark = false;

        QVERIFY(m_w->StartCapture(
            TRect{kArea.left(), kArea.top(), kArea.right() + 1, kArea.bottom() + 1}, false, false));
        const QRect captionBox = toRect(s.CaptionFont.TextRect);
        const QRect timeBox = toRect(s.DateFont.TextRect);
        QTRY_VERIFY_WITH_TIMEOUT(recordedFor(1.6), 20000);

        // Apply in the dialog while recording: another caption on yellow.
        m_w->findChild<QAction*>(QStringLiteral("mniAnnotationOption"))->trigger();
        QPointer<TfrmAnnotationOption> d = m_w->findChild<TfrmAnnotationOption*>();
        QVERIFY(d);
        d->move(700, 100);
        d->spsCbbACCaption->setEditText(QStringLiteral("Changed"));
        d->AC.Background->SetColor(kYellow);
        QTest::mouseClick(d->spsBtnApply, Qt::LeftButton);
        const double appliedAt = c.Progress().Seconds;
        const QRect changedBox = toRect(s.CaptionFont.TextRect);
        QTRY_VERIFY_WITH_TIMEOUT(recordedFor(appliedAt + 1.2), 20000);
        m_w->StopCapture();
        QTRY_VERIFY_WITH_TIMEOUT(c.Status() == Status_FREE && !c.Stopping(), 20000);
        const QStringList files = QDir(out).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString file = QDir(out).filePath(files.first());

        QString error;
        const QImage early = DecodeFrame(file, 0.3, &error);
        QVERIFY2(!early.isNull(), qPrintable(error));
        QCOMPARE(early.size(), kArea.size());
        const QImage later = DecodeFrame(file, 1.5, &error);
        QVERIFY2(!later.isNull(), qPrintable(error));
        const QImage changed = DecodeFrame(file, appliedAt + 0.8, &error);
        QVERIFY2(!changed.isNull(), qPrintable(error));

        // The caption: its blue box at the top left, the white text in it,
        // and nothing drawn beyond the box the window measured.
        QCOMPARE(captionBox.topLeft(), QPoint(0, 0));
        const QRect captionTop(captionBox.left() + 2, captionBox.top() + 1, captionBox.width() - 4,
                               2);
        QVERIFY2(ColourDistance(AverageColour(early, captionTop), qRgb(0, 0, 255)) <= 40,
                 qPrintable(ColourText(AverageColour(early, captionTop))));
        QVERIFY(PixelsAway(early, captionBox, qRgb(0, 0, 255), 80) > 30); // the text
        const QRect topLeft(0, 0, kArea.width() / 2 + 40, kArea.height() / 2);
        QCOMPARE(InkOutside(early, topLeft, captionBox), 0);

        // The time: white text inside its box at the bottom right, whole.
        QCOMPARE(timeBox.right(), kArea.width() - 1);
        QCOMPARE(timeBox.bottom(), kArea.height() - 1);
        QVERIFY(PixelsAway(early, timeBox, kScreen, 60) > 30);
        const QRect bottomRight(kArea.width() / 2, kArea.height() / 2, kArea.width() / 2,
                                kArea.height() / 2);
        QCOMPARE(InkOutside(early, bottomRight, timeBox), 0);
        // A second later it reads differently; the caption does not.
        QVERIFY(Difference(early, later, timeBox) > 2.0);
        QVERIFY(Difference(early, later, captionBox) < 2.0);

        // After Apply: the new caption on yellow in its own box.
        QVERIFY(changedBox.width() != captionBox.width());
        const QRect changedTop(changedBox.left() + 2, changedBox.top() + 1, changedBox.width() - 4,
                               2);
        QVERIFY2(ColourDistance(AverageColour(changed, changedTop), qRgb(255, 255, 0)) <= 40,
                 qPrintable(ColourText(AverageColour(changed, changedTop))));
        QCOMPARE(InkOutside(changed, topLeft, changedBox), 0);
    }

    void webcamCaptionInTheCameraPicture() {
        const QString out = openMain();
        QVERIFY(!out.isEmpty());
        TSetting& s = *m_w->GetSetting();
        TQMVideoCapture& c = *m_w->GetCapture();
        c.Video_CaptureDevice = QStringLiteral("Tandrel Test Webcam");
        c.Video_CaptureFormat.clear(); // its best: 1280x720
        c.Video_FrameRate = 10;
        s.ShowCaption = true;
        s.CaptionLines = QStringList{"Tandrel"};
        s.CaptionFont.Font = TFont{QStringLiteral("DejaVu Sans"), kWhite, 24, fsBold};
        s.CaptionFont.Transparency = 0;
        s.CaptionFont.BackgroundColor = kBlue;
        s.CaptionFont.Position = 9;
        s.ShowDate = s.ShowTime = s.ShowWatermark = false;

        // The last screen area is smaller than the camera's picture.
        QVERIFY(m_w->StartCapture(TRect{0, 0, 320, 240}, true, false));
        const QRect box = toRect(s.CaptionFont.TextRect);
        QTRY_VERIFY_WITH_TIMEOUT(recordedFor(1.2), 20000);
        m_w->StopCapture();
        QTRY_VERIFY_WITH_TIMEOUT(c.Status() == Status_FREE && !c.Stopping(), 20000);
        const QStringList files = QDir(out).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);

        QString error;
        const QImage frame = DecodeFrame(QDir(out).filePath(files.first()), 0.6, &error);
        QVERIFY2(!frame.isNull(), qPrintable(error));
        QCOMPARE(frame.size(), QSize(1280, 720));
        QCOMPARE(box.right(), frame.width() - 1);
        QCOMPARE(box.bottom(), frame.height() - 1);
        const QRect boxTop(box.left() + 2, box.top() + 1, box.width() - 4, 2);
        QVERIFY2(ColourDistance(AverageColour(frame, boxTop), qRgb(0, 0, 255)) <= 40,
                 qPrintable(ColourText(AverageColour(frame, boxTop))));
    }

    void cleanup() {
        if (m_w) {
            m_w->StopCapture();
            m_w->close();
        }
        m_w.reset();
    }
};

QTEST_MAIN(tst_AnnotationRecording)
#include "tst_AnnotationRecording.moc"
