// A window chosen with "Select Window to Record", moved about while it is
// recorded and closed to end the recording: the file follows the window and
// is finished, as ffprobe and ffmpeg read it.

#include "MediaProbe.h"
#include "QuillmoorVideoCapture_Main.h"
#include "ScreenPainter.h"
#include "TestWindow.h"
#include "UnitMain.h"
#include "UnitSelScreen.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

class tst_TrackedRecording : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    QString m_out;

private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
    }

    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        qputenv("TANDREL_HOME", m_home->path().toLocal8Bit());
        m_out = m_home->filePath(QStringLiteral("out"));
        QDir().mkpath(m_out);
    }

    void aMovingWindowIsFollowedAndItsClosingEndsTheFile() {
        ScreenPainter painter;
        QVERIFY2(painter.Error().isEmpty(), qPrintable(painter.Error()));
        painter.Fill(QRect(0, 0, 1280, 1024), qRgb(20, 40, 160));
        const QRgb red = qRgb(220, 30, 30);
        TestWindow window(QRect(200, 150, 320, 240), red, "tandrel-e2e", "TandrelE2E");
        QVERIFY2(window.Error().isEmpty(), qPrintable(window.Error()));

        TfrmMain w;
        w.show();
        w.move(900, 700);
        TSetting& setting = *w.GetSetting();
        TQMVideoCapture& capture = *w.GetCapture();
        setting.AddOutputFolder(m_out);
        setting.DoDelayRecord = false;
        setting.MinimizedOnBeginRecord = false;
        setting.MoveRecordAreaWithChatWindow = true;
        capture.Audio_RecordAudio = false;
        capture.Screen_Capture_Grab_Mouse_Cursor = false;
        capture.Screen_Capture_FrameRate = 10;
        w.UpdateMenuChecks();

        // Pick the window with the pointer resting on it, then Record.
        painter.Warp(QPoint(360, 270));
        bool picked = false;
        QTimer driver;
        driver.setInterval(50);
        connect(&driver, &QTimer::timeout, this, [&] {
            auto* form = qobject_cast<TfrmSelScreen*>(QApplication::activeModalWidget());
            if (!form)
                return;
            QVERIFY(!w.isVisible());
            QVERIFY(form->EnableWinRectFromPoint());
            if (form->GetSelRect() == TRect{200, 150, 520, 390}) {
                picked = true;
                form->btnStart->click();
            }
        });
        driver.start();
        QTimer::singleShot(10000, this, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        QAction* command = w.findChild<QAction*>(QStringLiteral("mniSelectWindowtoRecord"));
        QVERIFY(command && command->isEnabled());
        command->trigger();
        driver.stop();
        QVERIFY(picked);
        QVERIFY(w.isVisible());
        painter.Warp(QPoint(1270, 1010));
        QTRY_VERIFY_WITH_TIMEOUT(capture.Status() == Status_WORK, 5000);
        QCOMPARE(capture.Screen_Capture_Left, 200);
        QCOMPARE(capture.Screen_Capture_Top, 150);

        // Moved twice while recording; the area goes along at once.
        for (const QPoint to : {QPoint(300, 220), QPoint(420, 300)}) {
            QTest::qWait(1500);
            window.Move(to);
            QTRY_COMPARE_WITH_TIMEOUT(capture.Screen_Capture_Left, to.x(), 3000);
            QCOMPARE(capture.Screen_Capture_Top, to.y());
            QCOMPARE(setting.SelectRect, (TRect{to.x(), to.y(), to.x() + 320, to.y() + 240}));
        }
        QTest::qWait(1500);

        // Closing it ends the recording with a finished file.
        window.Destroy();
        QTRY_VERIFY_WITH_TIMEOUT(capture.Status() == Status_FREE && !capture.Stopping(), 15000);
        QCOMPARE(capture.LastStopResult(), Stop_Finished);

        const QStringList files = QDir(m_out).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString file = QDir(m_out).filePath(files[0]);
        const MediaFacts facts = ProbeMedia(file);
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        const StreamFacts* video = facts.First(QStringLiteral("video"));
        QVERIFY(video);
        QCOMPARE(QSize(video->width, video->height), QSize(320, 240));
        QVERIFY2(facts.duration > 4, qPrintable(QString::number(facts.duration)));

        QString error;
        const std::vector<QImage> frames = DecodeFrames(file, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(frames.size() > 30);
        // The middle of every frame shows the window, also in a frame taken
        // between a move and the area's following it, until it closed: only
        // the last few frames, after it vanished, may show the desktop.
        const QRect middle(130, 90, 70, 60);
        size_t shown = 0;
        while (shown < frames.size() && PixelsAway(frames[shown], middle, red, 48) == 0)
            ++shown;
        QVERIFY2(
            frames.size() - shown <= 5,
            qPrintable(QStringLiteral("%1 of %2 frames show it").arg(shown).arg(frames.size())));
        for (size_t i = shown; i < frames.size(); ++i)
            QVERIFY(PixelsAway(frames[i], middle, red, 48) > 0);
        // Settled after the last move, the whole frame is the window.
        QCOMPARE(PixelsAway(frames[shown - 1], QRect(0, 0, 320, 240), red, 48), 0);
    }
};

QTEST_MAIN(tst_TrackedRecording)
#include "tst_TrackedRecording.moc"
