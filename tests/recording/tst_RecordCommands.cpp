// The record commands of the main window on the test X server: through the
// real menus, buttons and hotkeys to files that ffprobe reads.

#include "GFunctions.h"
#include "IniFile.h"
#include "MediaProbe.h"
#include "QuillmoorVideoCapture_Main.h"
#include "UnitDelaySetting.h"
#include "UnitMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

// Each test opens a new TfrmMain in the temporary home made by init. It drives the window through
// named actions and buttons, or through xdotool keystrokes, and waits with QTRY until the state
// helpers report recording or idle. It then checks the files in m_out with ffprobe. cleanup stops
// any capture that is still running and fails the test if any message box appeared.
class tst_RecordCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // Output folder inside the temporary home, made anew in each init, so every test starts with
    // it empty and files() sees only that test's recordings.
    QString m_out;
    // Window under test. open() creates it, and cleanup resets it only after idle() holds, so a
    // capture is finished before its window is destroyed.
    std::unique_ptr<TfrmMain> m_w;
    // Message boxes the window opened; closed at once so a test never hangs.
    QStringList m_boxes;
    // Polls every 50 ms through the connection made in initTestCase; every init restarts it.
    QTimer m_boxWatch;

    // Settings are overridden after construction and show: no countdown, no audio, 15 frames per
    // second, output into m_out.
    TfrmMain* open() {
        m_w = std::make_unique<TfrmMain>();
        m_w->show();
        // Recordings go to a folder of the test's own.
        m_w->GetSetting()->AddOutputFolder(m_out);
        m_w->GetSetting()->DoDelayRecord = false;
        m_w->GetCapture()->Audio_RecordAudio = false;
        m_w->GetCapture()->Screen_Capture_FrameRate = 15;
        return m_w.get();
    }
    // Searches the window's whole child tree by type and object name; gives null when nothing
    // matches.
    template <typename T> T* control(const char* name) {
        return m_w->findChild<T*>(QLatin1String(name));
    }
    // Fails with the action's name when it is missing or disabled, because QAction::trigger does
    // nothing on a disabled action.
    void trigger(const char* action) {
        QAction* a = control<QAction>(action);
        QVERIFY2(a, action);
        QVERIFY2(a->isEnabled(), action);
        a->trigger();
    }
    TQMVideoCapture& capture() { return *m_w->GetCapture(); }
    // What the controls show of the record state.
    bool recording() {
        return control<QAction>("mniPause")->isEnabled() &&
               control<QAction>("mniPause")->text() == QStringLiteral("Pause") &&
               capture().Status() == Status_WORK;
    }
    // Only the label is read; it reads Resume while a capture is paused.
    bool paused() { return control<QAction>("mniPause")->text() == QStringLiteral("Resume"); }
    // Stopping() must also be false, so a capture that reports free while it is still stopping is
    // not yet idle.
    bool idle() {
        return !control<QToolButton>("bsbtnStop")->isEnabled() &&
               capture().Status() == Status_FREE && !capture().Stopping();
    }
    // Bare file names, sorted by name, matching the glob; the default lists every file.
    QStringList files(const QString& pattern = QStringLiteral("*")) const {
        return QDir(m_out).entryList({pattern}, QDir::Files, QDir::Name);
    }
    // Goes through xdotool to the X server, so the keys arrive as a real keystroke would and can
    // reach global hotkeys. A nonzero exit code fails the test.
    static void type(const QString& keys) {
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}), 0);
    }
    // H:M:S text to seconds, e.g. "0:00:04" gives 0*3600 + 0*60 + 4 = 4. Text without exactly two
    // colons gives -1, which fails the range check that callers make.
    static int seconds(const QString& clock) {
        const QStringList p = clock.split(u':');
        return p.size() == 3 ? p[0].toInt() * 3600 + p[1].toInt() * 60 + p[2].toInt() : -1;
    }

private slots:
    // xcb is required because xdotool only reaches an X display. The box watcher is connected once
    // for the whole run here.
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "needs xdotool");
        m_boxWatch.setInterval(50);
        // Each tick answers the active modal message box with Ok and keeps its text. A box then
        // fails the test in cleanup instead of blocking it forever.
        connect(&m_boxWatch, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_boxes << box->text();
                box->done(QMessageBox::Ok);
            }
        });
    }

    // TANDREL_HOME is set before any window exists, so each TfrmMain reads and writes Options.ini
    // in this test's own temporary home.
    void init() {
        m_boxes.clear();
        m_boxWatch.start();
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        qputenv("TANDREL_HOME", m_home->path().toLocal8Bit());
        // Not the first start: the device prompt would stand in front of
        // every command.
        TIniFile(m_home->filePath(QStringLiteral("Options.ini")))
            .WriteBool(QStringLiteral("MAIN"), QStringLiteral("FirstRun"), false);
        // m_out lies inside m_home, so replacing m_home in the next init removes the old
        // recordings with it.
        m_out = m_home->filePath(QStringLiteral("out"));
        QDir().mkpath(m_out);
    }

    // Runs after a failed test too. The capture is stopped and awaited before the window goes, and
    // the final compare shows the text of every box the watcher closed.
    void cleanup() {
        if (m_w) {
            m_w->StopCapture();
            QTRY_VERIFY_WITH_TIMEOUT(idle(), 15000);
            m_w->close();
        }
        m_w.reset();
        QCOMPARE(m_boxes.join(u'\n'), QString());
    }

    // Records the whole screen for 2 s, pauses for 2 s, then records 2 s more; the clock and the
    // file should hold about 4 s.
    void fullScreenWithAPauseLeavesThePauseOut() {
        open();
        QVERIFY(idle());
        // Snapshot is disabled while idle; later steps see it enabled while paused and disabled
        // again after the stop.
        QVERIFY(!control<QToolButton>("bsbtnSnap")->isEnabled());
        trigger("mniRecordFullScreen");
        QTRY_VERIFY_WITH_TIMEOUT(recording(), 5000);
        // Full screen is the test server's screen, 1280 by 1024.
        QCOMPARE(capture().Screen_Capture_Right - capture().Screen_Capture_Left, 1280);
        QCOMPARE(capture().Screen_Capture_Bottom - capture().Screen_Capture_Top, 1024);
        QTest::qWait(2000);
        trigger("mniPause");
        QVERIFY(paused());
        QVERIFY(control<QToolButton>("bsbtnSnap")->isEnabled());
        QTest::qWait(2000);
        trigger("mniPause");
        QVERIFY(recording());
        // The pointer switches on the running capture and is remembered.
        const bool cursor = capture().Screen_Capture_Grab_Mouse_Cursor;
        trigger("mniCaptureMouseCursor");
        QCOMPARE(capture().Screen_Capture_Grab_Mouse_Cursor, !cursor);
        QCOMPARE(control<QAction>("mniCaptureMouseCursor")->isChecked(), !cursor);
        QTest::qWait(2000);
        // spsStPnlTime shows recorded time only, so the pause must not count towards it.
        const int shown = seconds(control<QLabel>("spsStPnlTime")->text());
        // Four seconds recorded, two paused; a loaded machine may lag a second.
        QVERIFY2(shown >= 2 && shown <= 5, qPrintable(control<QLabel>("spsStPnlTime")->text()));
        // Only the last character of the message text is checked.
        QVERIFY(control<QLabel>("spsStPnlMsg")->text().endsWith(QStringLiteral("B")));
        trigger("mniStop");
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 15000);

        const QStringList recorded = files();
        // Exactly one file: the pause must not split the recording into two.
        QCOMPARE(recorded.size(), 1);
        // The settings' "AVI" is the extension, after a name made of the time.
        QVERIFY2(recorded[0].contains(QRegularExpression(QStringLiteral("\\d.*\\.AVI$"))),
                 qPrintable(recorded[0]));
        const MediaFacts facts = ProbeMedia(QDir(m_out).filePath(recorded[0]));
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        const StreamFacts* video = facts.First(QStringLiteral("video"));
        QVERIFY(video);
        QCOMPARE(video->width, 1280);
        QCOMPARE(video->height, 1024);
        // Six seconds went by; two of them paused.
        QVERIFY2(facts.duration > 3.3 && facts.duration < 4.7,
                 qPrintable(QString::number(facts.duration)));
    }

    // Widths and heights grow to the next multiple of 4: 321 gives 324 and 241 gives 244, 1366
    // gives 1368, while 768 (192*4) stays.
    void recordAreasAreRoundedAsRecorded_data() {
        QTest::addColumn<QRect>("given"); // left, top, width, height
        QTest::addColumn<QRect>("recorded");
        QTest::newRow("odd sizes grow to multiples of 4")
            << QRect(10, 10, 321, 241) << QRect(10, 10, 324, 244);
        QTest::newRow("a 1366 by 768 desktop") << QRect(0, 0, 1366, 768) << QRect(0, 0, 1368, 768);
        // A zero width is enough to drop the given left and top as well; the whole 1280 by 1024
        // screen is recorded.
        QTest::newRow("no width records the desktop")
            << QRect(100, 100, 0, 200) << QRect(0, 0, 1280, 1024);
    }
    void recordAreasAreRoundedAsRecorded() {
        QFETCH(QRect, given);
        QFETCH(QRect, recorded);
        open();
        // StartCapture is called directly, without the menus; width and height become right and
        // bottom, e.g. the first row passes 10, 10, 331, 251.
        QVERIFY(m_w->StartCapture(TRect{given.left(), given.top(), given.left() + given.width(),
                                        given.top() + given.height()},
                                  false, false));
        const TQMVideoCapture& c = capture();
        QCOMPARE(QRect(c.Screen_Capture_Left, c.Screen_Capture_Top,
                       c.Screen_Capture_Right - c.Screen_Capture_Left,
                       c.Screen_Capture_Bottom - c.Screen_Capture_Top),
                 recorded);
        // The area recorded is the last setting from now on.
        const TRect& last = m_w->GetSetting()->SelectRect;
        QCOMPARE(QRect(last.Left, last.Top, last.Width(), last.Height()), recorded);
    }

    // The stored area 10,10,331,251 is 321 by 241, so the file comes out 324 by 244, as in the
    // rounding rows above.
    void lastSettingRecordsItsAreaIntoTheStoredFormat() {
        open();
        m_w->GetSetting()->SelectRect = TRect{10, 10, 331, 251};
        // Refreshes the menu state from the changed settings before the command runs.
        m_w->UpdateMenuChecks();
        // The extension is the settings' text as stored: an AVI stream in ".wmv".
        m_w->GetSetting()->OutputFormat = QStringLiteral("wmv");
        trigger("mniLastSetting");
        QTRY_VERIFY_WITH_TIMEOUT(recording(), 5000);
        QTest::qWait(1500);
        trigger("mniStop");
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 15000);
        const QStringList recorded = files(QStringLiteral("*.wmv"));
        QCOMPARE(recorded.size(), 1);
        const MediaFacts facts = ProbeMedia(QDir(m_out).filePath(recorded[0]));
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        // ffprobe reads the container as avi despite the .wmv name.
        QCOMPARE(facts.formatName, QStringLiteral("avi"));
        QCOMPARE(facts.First(QStringLiteral("video"))->width, 324);
        QCOMPARE(facts.First(QStringLiteral("video"))->height, 244);
    }

    // Preview shows the webcam without writing anything. Record Now is visible only during the
    // preview and starts recording from it.
    void webcamPreviewThenRecordNow() {
        open();
        capture().Video_CaptureDevice = QStringLiteral("Tandrel Test Webcam");
        trigger("mniWebcamPreview");
        QTRY_VERIFY_WITH_TIMEOUT(control<QAction>("mniRecordNow")->isVisible(), 5000);
        // During the preview Stop is enabled but Pause is not, so recording() stays false until
        // Record Now.
        QVERIFY(control<QToolButton>("bsbtnStop")->isEnabled());
        QVERIFY(!control<QAction>("mniPause")->isEnabled());
        trigger("mniRecordNow");
        QTRY_VERIFY_WITH_TIMEOUT(recording(), 10000);
        // Record Now hides again once recording has started.
        QVERIFY(!control<QAction>("mniRecordNow")->isVisible());
        QTest::qWait(1500);
        trigger("mniStop");
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 15000);
        const QStringList recorded = files();
        QCOMPARE(recorded.size(), 1); // the preview wrote nothing
        const MediaFacts facts = ProbeMedia(QDir(m_out).filePath(recorded[0]));
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(facts.First(QStringLiteral("video"))->width, 1280); // the webcam's best format
        QCOMPARE(facts.First(QStringLiteral("video"))->height, 720);
        // The webcam commands leave RecordType at 3 in the settings.
        QCOMPARE(m_w->GetSetting()->RecordType, 3);
    }

    // With RecordType 1 and a 320 by 240 area stored, Ctrl+Shift+F5 starts a recording of that
    // area and Ctrl+Shift+F6 stops it. 320 is already a multiple of 4, so it is kept.
    void startAndStopHotkeysRecord() {
        open();
        m_w->GetSetting()->SelectRect = TRect{0, 0, 320, 240};
        m_w->GetSetting()->RecordType = 1;
        type(QStringLiteral("ctrl+shift+F5"));
        QTRY_VERIFY_WITH_TIMEOUT(recording(), 5000);
        QTest::qWait(1500);
        type(QStringLiteral("ctrl+shift+F6"));
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 15000);
        QCOMPARE(files().size(), 1);
        const MediaFacts facts = ProbeMedia(QDir(m_out).filePath(files()[0]));
        QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
        QCOMPARE(facts.First(QStringLiteral("video"))->width, 320);
    }

    // Two recordings in a row must give two separate files that ffprobe can read. Each round waits
    // for idle before the next one starts.
    void recordingsStartedBackToBackBothSurvive() {
        open();
        m_w->GetSetting()->SelectRect = TRect{0, 0, 160, 120};
        m_w->GetSetting()->RecordType = 1;
        m_w->UpdateMenuChecks();
        for (int i = 0; i < 2; ++i) {
            trigger("mniLastSetting");
            QTRY_VERIFY_WITH_TIMEOUT(recording(), 5000);
            // Only 300 ms each, so both files are very short yet must still be complete.
            QTest::qWait(300);
            trigger("mniStop");
            QTRY_VERIFY_WITH_TIMEOUT(idle(), 15000);
        }
        const QStringList recorded = files();
        QCOMPARE(recorded.size(), 2);
        for (const QString& f : recorded) {
            const MediaFacts facts = ProbeMedia(QDir(m_out).filePath(f));
            QVERIFY2(facts.error.isEmpty(), qPrintable(f + ": " + facts.error));
        }
    }

    // Cancel on the delay dialog must start nothing; Do Now must start at once.
    void theCountDownDecides_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("records");
        QTest::newRow("cancel") << "bsbtnCancel" << false;
        QTest::newRow("do now") << "btnDoNow" << true;
    }
    void theCountDownDecides() {
        QFETCH(QString, button);
        QFETCH(bool, records);
        open();
        m_w->GetSetting()->DoDelayRecord = true;
        QString pressed;
        // The delay dialog is modal, so trigger() blocks in its event loop. This timer fires
        // inside that loop and clicks the chosen button. pressed, captured by reference, proves
        // afterwards that the dialog appeared.
        QTimer::singleShot(200, this, [&] {
            if (auto* d = qobject_cast<TfrmDelaySetting*>(QApplication::activeModalWidget())) {
                pressed = button;
                d->findChild<QPushButton*>(button)->click();
            }
        });
        trigger("mniRecordFullScreen");
        QCOMPARE(pressed, button);
        if (records) {
            QTRY_VERIFY_WITH_TIMEOUT(recording(), 5000);
        } else {
            // Leaves time for a start that should not happen, then checks that nothing runs and
            // nothing was written.
            QTest::qWait(300);
            QVERIFY(idle());
            QVERIFY(files().isEmpty());
        }
    }

    // The profile's Width666 and Height666 are replaced by the area's size: 801 becomes the even
    // 802, and 600 stays.
    void windowsMediaProfileCopyForTheArea() {
        open();
        const QString profile = m_home->filePath(QStringLiteral("My.prx"));
        QVERIFY(SaveUnicodeText(
            profile, QStringLiteral("<profile><v w=\"Width666\" h=\"Height666\"/></profile>"),
            true));
        QVERIFY(m_w->PrepareWMVProfile(profile, 801, 600));
        const QString copy = capture().WMV_Profile_Filename;
        // The copy goes to temp.prx in the temp folder, whatever the source is called, and the
        // capture is pointed at it.
        QCOMPARE(copy, GetTempFolder() + QStringLiteral("/temp.prx"));
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(2) == QByteArray("\xFF\xFE", 2));
        QCOMPARE(LoadUnicodeText(copy, true),
                 QStringLiteral("<profile><v w=\"802\" h=\"600\"/></profile>"));
    }

    // Records full screen, then takes one snapshot in each of the five formats from the snap menu.
    void snapshotsInEveryFormat() {
        open();
        trigger("mniRecordFullScreen");
        QTRY_VERIFY_WITH_TIMEOUT(recording(), 5000);
        QTest::qWait(500);
        struct Format {
            const char* item;
            const char* extension;
        } formats[] = {{"mniBmp", "bmp"},
                       {"mniJpeg", "jpg"},
                       {"mniPng", "png"},
                       {"mniGif", "gif"},
                       {"mniTiff", "tiff"}};
        for (const Format& f : formats) {
            trigger(f.item);
            // The popup is shown while the check state is read and hidden again before the
            // snapshot.
            control<QMenu>("popSnap")->popup(QPoint(0, 0));
            QVERIFY(control<QAction>(f.item)->isChecked());
            control<QMenu>("popSnap")->hide();
            trigger("mniCaptureImageNow");
            // Earlier shots of other formats stay in m_out, but each format has its own extension,
            // so the glob counts only this shot and a second file would mean a duplicate.
            const QStringList shots = files(QStringLiteral("*.") + f.extension);
            QVERIFY2(shots.size() == 1, f.extension);
            const QString shot = QDir(m_out).filePath(shots[0]);
            QCOMPARE(QImageReader(shot).size(), QSize(1280, 1024));
            // ffprobe reports a still image as a video stream, so First("video") gives the
            // picture's width.
            const MediaFacts facts = ProbeMedia(shot);
            QVERIFY2(facts.error.isEmpty(), qPrintable(shot + ": " + facts.error));
            QCOMPARE(facts.First(QStringLiteral("video"))->width, 1280);
        }
        // Paused, snapshots still work; the chosen format outlives the program.
        trigger("mniPause");
        QVERIFY(control<QToolButton>("bsbtnSnap")->isEnabled());
        trigger("mniStop");
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 15000);
        QVERIFY(!control<QToolButton>("bsbtnSnap")->isEnabled());
        // Closing and reopening reads the settings back from the temporary home. The last choice,
        // tiff, comes back as 4, its place counted from 0 in formats[].
        m_w->close();
        m_w.reset();
        open();
        QCOMPARE(m_w->GetSetting()->CaptureImageType, 4);
    }
};

QTEST_MAIN(tst_RecordCommands)
#include "tst_RecordCommands.moc"
