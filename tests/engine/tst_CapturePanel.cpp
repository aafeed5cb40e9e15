// The component's panel is where previews are drawn: a screen preview of a
// red area shows red in the panel, while recording as well as without.
#include "QuillmoorVideoCapture_Main.h"
#include "TestFiles.h"
#include "qm_enum_cap.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

// Shows a red frameless window at the top-left of the screen, then checks that a screen preview of
// that area appears red in the component's panel, both when previewing and when recording.
class TestCapturePanel : public QObject {
    Q_OBJECT

    QWidget red;

private slots:
    void initTestCase() {
        // Screen grabs and window placement need the X11 platform plugin, so the tests refuse to
        // run elsewhere.
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
        QPalette pal = red.palette();
        pal.setColor(QPalette::Window, Qt::red);
        red.setPalette(pal);
        red.setAutoFillBackground(true);
        red.setWindowFlags(Qt::FramelessWindowHint);
        // This is the same rectangle as the capture area set below, so the capture sees only red.
        red.setGeometry(0, 0, 200, 152);
        red.show();
        QVERIFY(QTest::qWaitForWindowExposed(&red));
    }

    void previewIsDrawnIntoThePanel_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("preview") << int(Mode_Screen_Preview);
        QTest::newRow("recording") << int(Mode_Screen_Capture);
    }

    void previewIsDrawnIntoThePanel() {
        QFETCH(int, mode);
        QTemporaryDir dir;
        TQMVideoCapture capture(nullptr, std::make_unique<TQMDeviceEnumerator>());
        capture.setWindowFlags(Qt::FramelessWindowHint);
        // The panel sits away from the red area, so it never captures itself.
        capture.setGeometry(400, 300, 200, 152);
        capture.show();
        QVERIFY(QTest::qWaitForWindowExposed(&capture));
        QStringList errors;
        bool stopped = false;
        capture.OnError = [&](int code, const QString& text) {
            errors << QStringLiteral("%1 %2").arg(code).arg(text);
        };
        capture.OnStop = [&] { stopped = true; };
        capture.Mode = TQMMode(mode);
        capture.Video_Renderer = VR_VideoRenderer;
        capture.Screen_Capture_Left = 0;
        capture.Screen_Capture_Top = 0;
        capture.Screen_Capture_Right = 200;
        capture.Screen_Capture_Bottom = 152;
        capture.Screen_Capture_FrameRate = 15;
        capture.Video_Codec = capture.Video_Codecs(0);
        capture.OutputFilename = dir.filePath(QStringLiteral("panel.avi"));
        capture.Start();
        QCOMPARE(capture.Status(), Status_WORK);
        // Grabs the panel's window and reads its centre pixel. A null image gives an invalid
        // colour, which fails the check and lets QTRY try again.
        auto centre = [&] {
            const QImage shot =
                QGuiApplication::primaryScreen()->grabWindow(capture.winId()).toImage();
            return shot.isNull() ? QColor() : shot.pixelColor(shot.width() / 2, shot.height() / 2);
        };
        // Red above 200 with green below 60 must show within five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(centre().red() > 200 && centre().green() < 60, 5000);
        QCOMPARE(errors, QStringList());
        capture.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(stopped, 10000);
        // Only recording writes a file; its idx1 index chunk shows the AVI was completed after
        // Stop.
        if (mode == Mode_Screen_Capture)
            QVERIFY(readBytes(capture.OutputFilename).contains("idx1"));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestCapturePanel t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_CapturePanel.moc"
