// The main window on a real X server with a fresh program folder: start-up,
// the record states as the controls show them, hotkeys typed with xdotool,
// toggles, skins and closing.

#include "IniFile.h"
#include "QuillmoorVideoCapture_Main.h"
#include "UnitMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

namespace {

// Types one key chord through xdotool, which hands it to the X server as a real key press, so it
// reaches the window only by the route the server chooses for it. A non-zero exit fails the check.
// QCOMPARE then returns only from this helper, so the caller keeps running and its own later
// checks report what followed.
void type(const QString& keys) {
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}), 0);
}

// Whether another X client may take the key, i.e. nobody holds it.
bool keyIsFree(xcb_keysym_t sym, uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1) {
    // Opens a second client connection to the default display and tries to grab the key with the
    // given modifiers on the root window. The server refuses a grab that another client already
    // holds, so success means the key is free. The default modifiers are Ctrl+Alt.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
    // Only the first keycode mapped to the keysym is tried.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The checked request waits for the server's answer, so the result is the grab state at this
    // moment.
    xcb_generic_error_t* err =
        xcb_request_check(c, xcb_grab_key_checked(c, 0, root, mods, codes[0], XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_ASYNC));
    const bool free = err == nullptr;
    // Both the error and the keycode array come back as malloc'd memory, so they are released with
    // free.
    std::free(err);
    std::free(codes);
    xcb_key_symbols_free(syms);
    // Disconnecting drops the probe's own grab, so asking leaves the key exactly as it was.
    xcb_disconnect(c);
    return free;
}

// Collects object names in the menu's order. Separators are actions too, so the mniN names mark
// where each separator sits.
QStringList names(const QList<QAction*>& actions) {
    QStringList out;
    for (const QAction* a : actions)
        out << a->objectName();
    return out;
}

} // namespace

// Every test gets a new temporary program folder in init and builds its own window. Settings,
// language files and skins written by one test therefore never reach another.
class tst_MainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // Held as a member rather than on the stack, so cleanup can close the window even when a check
    // returned early.
    std::unique_ptr<TfrmMain> m_w;

    QString homeFile(const QString& name) const { return QDir(m_home->path()).filePath(name); }

    // Writes straight into the folder's Options.ini. The window reads it while it is being
    // constructed, so this must be called before open.
    void writeOptions(const QString& section, const QString& key, const QString& value) {
        TIniFile(homeFile(QStringLiteral("Options.ini"))).WriteString(section, key, value);
    }

    // Replacing the pointer destroys any previous window first. The new window is not shown.
    TfrmMain* open() {
        m_w = std::make_unique<TfrmMain>();
        return m_w.get();
    }

    // Searches all descendants by object name. A missing control is logged by its name, and null
    // is returned.
    template <typename T> T* control(const char* name) {
        T* found = m_w->findChild<T*>(QLatin1String(name));
        if (!found)
            qWarning("no control %s", name);
        return found;
    }

    // The record commands and the capture component move the state; these
    // are the same steps they take.
    void drive(const QString& op) {
        // Unknown op names do nothing. "start" and "pause" call the window's own handlers.
        // "preview" sets the state by hand, then refreshes the controls and the menu checks, both
        // of which read RecordState, so the state must be set first.
        if (op == QLatin1String("start"))
            m_w->QMVideoCaptureStart();
        else if (op == QLatin1String("preview")) {
            m_w->RecordState = rsPreviewing;
            m_w->UpdateControls();
            m_w->UpdateMenuChecks();
        } else if (op == QLatin1String("pause"))
            m_w->TogglePause();
        else if (op == QLatin1String("stop"))
            m_w->StopCapture(); // the component's stop event brings Idle
        else if (op == QLatin1String("refresh"))
            m_w->UpdateControls();
    }

private slots:
    // Checks the environment once for the whole run, before any window exists.
    void initTestCase() {
        // Run under scripts/test-env.sh, which starts the X server.
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "needs xdotool (scripts/install-deps.sh installs it)");
    }

    // Makes a new temporary folder for each test, and assigning it removes the previous one. The
    // variable is set before any window is built, because the window takes its program folder from
    // it at construction.
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        qputenv("TANDREL_HOME", m_home->path().toLocal8Bit());
    }

    // Closing before destroying lets the window's close handling run, which saves settings and
    // releases its hotkeys. reset then frees the window, so the next test starts without one.
    void cleanup() {
        if (m_w)
            m_w->close();
        m_w.reset();
    }

    // Opens the window once in an empty folder and checks, in one pass, the menus, the files a
    // first run writes, the skin and the save done at close.
    void startUpInAFreshFolder() {
        TfrmMain* w = open();
        QCOMPARE(w->windowTitle(), QStringLiteral("Tandrel Recorder Pro 1.0"));
        QCOMPARE(w->RecordState, rsIdle);

        // The expected lists include separator names, so a moved or missing separator fails the
        // comparison just as a moved item does.
        QCOMPARE(names(control<QMenu>("mniBeginRecord")->actions()),
                 QStringList({"mniLastSetting", "mniN1", "mniSelectWindowtoRecord",
                              "mniSelectAreaFreeHand", "mniRecordFullScreen", "mniN2",
                              "mniLocalWebcam", "mniWebcamPreview", "mniN3", "mniRecordDelay"}));
        QCOMPARE(names(control<QMenu>("mniRecord")->actions()),
                 QStringList({"mniBeginRecord", "mniPause", "mniStop"}));
        QCOMPARE(names(control<QMenu>("mniTools")->actions()),
                 QStringList({"mniMinimizedOnBeginRecord", "mniN4", "mniOptions"}));
        QCOMPARE(names(control<QMenu>("bsPopRecord")->actions()),
                 QStringList({"mniRecordNow", "mniNRecordNow", "mniLastSetting2", "mniN5",
                              "mniSelectWindow2", "mniSelectAreaFreeHand2", "mniRecordFullScreen2",
                              "mniN6", "mniLocalWebcam2", "mniWebcamPreview2", "mniN7",
                              "mniRecordDelay2"}));
        QCOMPARE(names(control<QMenu>("bsPopTray")->actions()),
                 QStringList({"mniTrayRestore", "mniN9", "mniTrayPause", "mniTrayStop", "mniN10",
                              "mniTrayExit"}));
        // Each of these popups carries a default action, checked by its object name.
        QCOMPARE(control<QMenu>("bsPopTray")->defaultAction()->objectName(),
                 QStringLiteral("mniTrayRestore"));
        QCOMPARE(control<QMenu>("popSnap")->defaultAction()->objectName(),
                 QStringLiteral("mniCaptureImageNow"));
        QVERIFY(control<QAction>("mniAnnotationOption")->isVisible());
        // The window starts idle, so nothing can be paused or stopped yet.
        for (const char* disabled : {"mniPause", "mniStop", "mniTrayPause", "mniTrayStop"})
            QVERIFY2(!control<QAction>(disabled)->isEnabled(), disabled);

        // One run writes the language file with the window's texts.
        QFile lang(homeFile(QStringLiteral("langs/English.ini")));
        QVERIFY(lang.open(QIODevice::ReadOnly));
        // Carriage returns are dropped so the check holds whether the file was written with CRLF
        // or LF line ends.
        const QString text = QString::fromUtf8(lang.readAll()).remove(u'\r');
        QVERIFY(text.startsWith(QStringLiteral("[Info]\nVer=1.0\nLanguageName=English\n"
                                               "LanguageID=0x0409\n")));
        const TIniFile ini(lang.fileName());
        QCOMPARE(ini.ReadString("TfrmMain", "mniRecord_Caption", ""), QStringLiteral("&Record"));
        QCOMPARE(ini.ReadString("TfrmMain", "strPause", ""), QStringLiteral("Pause"));
        QCOMPARE(ini.ReadString("TfrmMain", "mniTrayExit_Caption", ""), QStringLiteral("Exit"));
        QCOMPARE(ini.ReadString("TfrmMain", "bsbtnFiles_Hint", ""),
                 QStringLiteral("Record Files Manager"));
        // Separators get no caption entry in the language file.
        QVERIFY(!ini.ValueExists("TfrmMain", "mniN1_Caption"));

        // The shipped skins are copied in and VistaTM is shown.
        QVERIFY(QFile::exists(homeFile(QStringLiteral("skins/VistaTM.skn"))));
        // QList::value returns an empty entry for an index out of range, so a SkinIndex of -1
        // gives an empty Name here rather than a crash.
        QCOMPARE(w->Skins().value(w->SkinIndex()).Name, QStringLiteral("VistaTM.skn"));
        // A non-empty application style sheet shows that a skin was applied.
        QVERIFY(!qApp->styleSheet().isEmpty());

        // A hint shown over a control is repeated in the status bar.
        auto* option = control<QToolButton>("bsbtnOption");
        // A tooltip event at local point (2, 2), sent synchronously, takes the path a hovering
        // mouse would. The handler copies the hint text into the status panel.
        QHelpEvent hint(QEvent::ToolTip, QPoint(2, 2), option->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(option, &hint);
        QCOMPARE(control<QLabel>("spsStPnlMsg")->text(), QStringLiteral("Options"));

        // The skins' first save comes before the file manager asks for the
        // output folder, so its section is added last.
        w->close();
        // ReadSections returns sections in file order, so this checks the order in which the
        // window wrote them during construction and close.
        QCOMPARE(TIniFile(homeFile(QStringLiteral("Options.ini"))).ReadSections(),
                 QStringList({"MAIN", "RECORD", "OUTPUT", "AUDIO", "INPUT", "HOTKEYS",
                              "ANNOTATION_CAPTION", "ANNOTATION_DATE", "ANNOTATION_WATERMARK",
                              "OUTPUTFOLDERS"}));
    }

    // Each row is a list of drive ops run on a fresh window, followed by the expected state and
    // every control that shows it.
    void recordStates_data() {
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("recordHint");
        QTest::addColumn<bool>("recordMenu"); // record button carries its menu
        QTest::addColumn<bool>("beginRecord");
        QTest::addColumn<QString>("pauseCaption");
        QTest::addColumn<bool>("pause"); // mniPause and mniTrayPause
        QTest::addColumn<bool>("stop");  // mniStop, mniTrayStop, bsbtnStop
        QTest::addColumn<QString>("stopHint");
        QTest::addColumn<bool>("snap");
        QTest::addColumn<bool>("option");
        QTest::addColumn<bool>("timer");
        QTest::addColumn<bool>("capture");
        QTest::addColumn<bool>("recordNow");

        // Four spaces and then the default stop hotkey: the form in which the hints carry the key.
        const QString key = QStringLiteral("    CTRL+SHIFT+F6");
        // Refreshing twice while idle must leave the idle look unchanged.
        QTest::newRow("idle, refreshed")
            << QStringList{"refresh", "refresh"} << int(rsIdle) << "Record Webcam" << true << true
            << "Pause" << false << false << key << false << true << false << false << false;
        QTest::newRow("recording") << QStringList{"start", "refresh"} << int(rsRecording)
                                   << "Pause Record" << false << false << "Pause" << true << true
                                   << "Stop Record" + key << true << false << true << true << false;
        // Pausing stops the screen-capture timer and gives the record button its idle hint back.
        // Snap and stop stay enabled, and both pause items read Resume.
        QTest::newRow("paused") << QStringList{"start", "pause"} << int(rsPaused) << "Record Webcam"
                                << false << false << "Resume" << true << true << "Stop Record" + key
                                << true << false << false << true << false;
        QTest::newRow("resumed") << QStringList{"start", "pause", "pause"} << int(rsRecording)
                                 << "Pause Record" << false << false << "Pause" << true << true
                                 << "Stop Record" + key << true << false << true << true << false;
        // A pause during preview is ignored: the state stays previewing and pause stays disabled.
        // Stop is enabled with a Stop Preview hint, the capture widget is shown, and the
        // record-now items appear.
        QTest::newRow("previewing")
            << QStringList{"preview", "pause"} << int(rsPreviewing) << "Record Webcam" << true
            << true << "Pause" << false << true << "Stop Preview" + key << true << false << false
            << true << true;
        // After stop, the stop button is disabled but keeps the last Stop Record hint, unlike the
        // fresh idle row, whose hint is the key alone.
        QTest::newRow("stopped") << QStringList{"start", "pause", "stop", "refresh"} << int(rsIdle)
                                 << "Record Webcam" << true << true << "Pause" << false << false
                                 << "Stop Record" + key << false << true << false << false << false;
    }
    void recordStates() {
        QFETCH(QStringList, ops);
        QFETCH(int, state);
        QFETCH(QString, recordHint);
        QFETCH(bool, recordMenu);
        QFETCH(bool, beginRecord);
        QFETCH(QString, pauseCaption);
        QFETCH(bool, pause);
        QFETCH(bool, stop);
        QFETCH(QString, stopHint);
        QFETCH(bool, snap);
        QFETCH(bool, option);
        QFETCH(bool, timer);
        QFETCH(bool, capture);
        QFETCH(bool, recordNow);

        // A fresh window for each row, never shown. The checks read control properties, which need
        // no visible window.
        TfrmMain* w = open();
        for (const QString& op : ops)
            drive(op);

        QCOMPARE(w->RecordState, state);
        QCOMPARE(control<QToolButton>("bsbtnRecord")->toolTip(), recordHint);
        QCOMPARE(control<QToolButton>("bsbtnRecord")->menu() != nullptr, recordMenu);
        QCOMPARE(control<QMenu>("mniBeginRecord")->menuAction()->isEnabled(), beginRecord);
        QCOMPARE(control<QAction>("mniPause")->text(), pauseCaption);
        QCOMPARE(control<QAction>("mniTrayPause")->text(), pauseCaption);
        QCOMPARE(control<QAction>("mniPause")->isEnabled(), pause);
        QCOMPARE(control<QAction>("mniTrayPause")->isEnabled(), pause);
        QCOMPARE(control<QAction>("mniStop")->isEnabled(), stop);
        QCOMPARE(control<QAction>("mniTrayStop")->isEnabled(), stop);
        QCOMPARE(control<QToolButton>("bsbtnStop")->isEnabled(), stop);
        QCOMPARE(control<QToolButton>("bsbtnStop")->toolTip(), stopHint);
        QCOMPARE(control<QToolButton>("bsbtnSnap")->isEnabled(), snap);
        QCOMPARE(control<QToolButton>("bsbtnSnap")->toolTip(),
                 QStringLiteral("Capture Image Now    CTRL+SHIFT+F8"));
        QCOMPARE(control<QToolButton>("bsbtnOption")->isEnabled(), option);
        QCOMPARE(control<QTimer>("tmrScreenCapture")->isActive(), timer);
        // isVisibleTo asks whether the capture widget would show if the window did, which works
        // while the window itself is hidden.
        QCOMPARE(w->GetCapture()->isVisibleTo(w), capture);
        QCOMPARE(control<QAction>("mniRecordNow")->isVisible(), recordNow);
        QCOMPARE(control<QAction>("mniNRecordNow")->isVisible(), recordNow);
    }

    // Each direct call of the timer slot counts one second, so three calls give 00:00:03. A second
    // start resets the count, so one more call reads 00:00:01, and stop clears the panel.
    void elapsedTime() {
        TfrmMain* w = open();
        drive(QStringLiteral("start"));
        for (int i = 0; i < 3; ++i)
            w->tmrScreenCaptureTimer();
        QCOMPARE(control<QLabel>("spsStPnlTime")->text(), QStringLiteral("00:00:03"));
        drive(QStringLiteral("start"));
        w->tmrScreenCaptureTimer();
        QCOMPARE(control<QLabel>("spsStPnlTime")->text(), QStringLiteral("00:00:01"));
        drive(QStringLiteral("stop"));
        QCOMPARE(control<QLabel>("spsStPnlTime")->text(), QString());
    }

    void hotkeysTypedReachTheWindow() {
        // Ctrl+Alt+Fn switch virtual terminals inside the X server, so the
        // keys typed here are Ctrl+Shift ones, in the spellings the settings
        // file may hold.
        writeOptions("HOTKEYS", "HotkeyStart", "CTRL+SHIFT+F5");
        // Three spellings of the same kind of chord. Each must normalize to the Ctrl+Shift form
        // checked on the actions below.
        writeOptions("HOTKEYS", "HotkeyStop", "Shift+Ctrl+F6");
        writeOptions("HOTKEYS", "HotkeyPause", "ctrl+shift+f7");
        writeOptions("HOTKEYS", "HotkeySnap", "Ctrl+Shift+F8");
        // A shown window of a first run prompts for devices after a second.
        writeOptions("MAIN", "FirstRun", "0");
        TfrmMain* w = open();
        w->show();
        // The actions carry the normalized sequences, so the menus show the same spelling whatever
        // the file held.
        QCOMPARE(control<QAction>("mniLastSetting")->shortcut(), QKeySequence("Ctrl+Shift+F5"));
        QCOMPARE(control<QAction>("mniTrayStop")->shortcut(), QKeySequence("Ctrl+Shift+F6"));
        QCOMPARE(control<QAction>("mniPause")->shortcut(), QKeySequence("Ctrl+Shift+F7"));
        QCOMPARE(control<QAction>("mniCaptureImageNow")->shortcut(), QKeySequence("Ctrl+Shift+F8"));

        // Recording starts through the window's handler; only the keys after it are typed.
        drive(QStringLiteral("start"));
        type(QStringLiteral("ctrl+shift+F7")); // 3 Pause
        // QTRY_COMPARE polls for up to five seconds, since the typed key travels through the X
        // server and the event loop before the state changes.
        QTRY_COMPARE(w->RecordState, rsPaused);
        type(QStringLiteral("ctrl+shift+F5")); // 1 Start resumes
        QTRY_COMPARE(w->RecordState, rsRecording);
        type(QStringLiteral("ctrl+shift+F5")); // ... and does nothing while recording
        type(QStringLiteral("ctrl+shift+F8")); // 4 Snap leaves the state alone
        // Nothing changes here to wait for, so a fixed wait gives the ignored keys time to arrive
        // before the state is read.
        QTest::qWait(300);
        QCOMPARE(w->RecordState, rsRecording);
        type(QStringLiteral("ctrl+shift+F6")); // 2 Stop
        QTRY_COMPARE(w->RecordState, rsIdle);
        type(QStringLiteral("ctrl+shift+F7")); // pausing while idle does nothing
        QTest::qWait(300);
        QCOMPARE(w->RecordState, rsIdle);

        // Closing gives the keys back to the system.
        const uint16_t ctrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
        // While the window is open it holds its stop key, so the probe's grab fails.
        QVERIFY(!keyIsFree(XK_F6, ctrlShift));
        w->close();
        // After close, each of the four keys can be grabbed again by another client.
        for (xcb_keysym_t sym : {XK_F5, XK_F6, XK_F7, XK_F8})
            QVERIFY(keyIsFree(sym, ctrlShift));
    }

    // With hotkeys switched off, no action carries a shortcut and no global key is taken. The stop
    // hint is empty rather than the key alone.
    void hotkeysSwitchedOff() {
        writeOptions("HOTKEYS", "UseHotkey", "0");
        open();
        for (const char* item : {"mniLastSetting", "mniLastSetting2", "mniStop", "mniTrayStop",
                                 "mniPause", "mniTrayPause", "mniCaptureImageNow"})
            QVERIFY2(control<QAction>(item)->shortcut().isEmpty(), item);
        // Probed with the default Ctrl+Alt mask.
        QVERIFY(keyIsFree(XK_F5));
        QCOMPARE(control<QToolButton>("bsbtnStop")->toolTip(), QString());
    }

    // before is each setting's state in a fresh folder, so a trigger must store its opposite.
    void togglesSave_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("before");
        QTest::newRow("record delay") << "mniRecordDelay"
                                      << "RECORD"
                                      << "DoDelayRecord" << false;
        // The record popup's copy writes the same key as the Record menu's item.
        QTest::newRow("record delay copy") << "mniRecordDelay2"
                                           << "RECORD"
                                           << "DoDelayRecord" << false;
        QTest::newRow("track window") << "mniMoveRecordAreaWithWebCamWindow"
                                      << "RECORD"
                                      << "MoveRecordAreaWithChatWindow" << true;
        QTest::newRow("minimized") << "mniMinimizedOnBeginRecord"
                                   << "RECORD"
                                   << "MinimizedOnBeginRecord" << false;
        QTest::newRow("mouse cursor") << "mniCaptureMouseCursor"
                                      << "RECORD"
                                      << "GrabMouseCursor" << false;
    }
    // Triggers each toggle twice and reads the file after each trigger, showing the value is
    // written at once rather than only when the window closes.
    void togglesSave() {
        QFETCH(QString, item);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(bool, before);
        open();
        auto* action = control<QAction>(item.toLatin1().constData());
        // The copy is left out of this first check; its state is read through the original item
        // below.
        if (action->isCheckable() && item != QLatin1String("mniRecordDelay2"))
            QCOMPARE(action->isChecked(), before);
        action->trigger();
        const TIniFile ini(homeFile(QStringLiteral("Options.ini")));
        // The default passed is the old value, so a key that was never written fails the check
        // instead of passing.
        QCOMPARE(ini.ReadBool(section, key, before), !before);
        // For the copy, the Record menu's item is checked, showing that the two stay in step.
        QCOMPARE(control<QAction>(item == QLatin1String("mniRecordDelay2")
                                      ? "mniRecordDelay"
                                      : item.toLatin1().constData())
                     ->isChecked(),
                 !before);
        action->trigger();
        // On the second trigger the default is the opposite value, again so that a missing key
        // cannot pass.
        QCOMPARE(TIniFile(homeFile(QStringLiteral("Options.ini"))).ReadBool(section, key, !before),
                 before);
    }

    // The four numbers are the left, top, right and bottom of the last record area. All zeros
    // counts as no area, a negative left as off screen, and a single pixel at the origin still
    // counts as an area.
    void lastSettingNeedsARecordArea_data() {
        QTest::addColumn<QList<int>>("rect");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("none yet") << QList<int>{0, 0, 0, 0} << false;
        QTest::newRow("an area") << QList<int>{10, 20, 330, 260} << true;
        QTest::newRow("off screen left") << QList<int>{-5, 20, 330, 260} << false;
        QTest::newRow("one pixel") << QList<int>{0, 0, 1, 1} << true;
    }
    void lastSettingNeedsARecordArea() {
        QFETCH(QList<int>, rect);
        QFETCH(bool, enabled);
        const char* keys[] = {"SelectLeft", "SelectTop", "SelectRight", "SelectBottom"};
        // Written before open, since the window decides the enabled state at construction.
        for (int i = 0; i < 4; ++i)
            writeOptions("RECORD", keys[i], QString::number(rect[i]));
        open();
        QCOMPARE(control<QAction>("mniLastSetting")->isEnabled(), enabled);
        // Emitting aboutToShow runs the popup's update for its copy of the item without showing
        // the menu.
        emit control<QMenu>("bsPopRecord")->aboutToShow();
        QCOMPARE(control<QAction>("mniLastSetting2")->isEnabled(), enabled);
    }

    // A stored name missing from the skins folder, or no name at all, falls back to VistaTM.
    void skinChoice_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("stored skin") << "Graphite.skn"
                                     << "Graphite.skn";
        QTest::newRow("stored skin gone") << "Gone.skn"
                                          << "VistaTM.skn";
        QTest::newRow("none stored") << ""
                                     << "VistaTM.skn";
    }
    void skinChoice() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        writeOptions("MAIN", "SkinName", stored);
        TfrmMain* w = open();
        QCOMPARE(w->Skins().value(w->SkinIndex()).Name, shown);
        QFile skin(homeFile("skins/" + shown));
        QVERIFY(skin.open(QIODevice::ReadOnly));
        // The application style sheet is the chosen skin file's whole text, decoded as UTF-8.
        QCOMPARE(qApp->styleSheet(), QString::fromUtf8(skin.readAll()));
    }

    // The shipped skins are copied only on a first start; ones the user deleted are not restored
    // later.
    void shippedSkinsAreCopiedOnTheFirstStartOnly() {
        open();
        const QDir skins(homeFile(QStringLiteral("skins")));
        // Sorted by name, so the comparison does not depend on directory order.
        QCOMPARE(skins.entryList({QStringLiteral("*.skn")}, QDir::Files, QDir::Name),
                 QStringList({"Graphite.skn", "VistaTM.skn"}));
        m_w->close();
        // Closing and destroying the first window makes the next open a second start in the same
        // folder.
        m_w.reset();
        // The user deletes them: they stay deleted, and the window plain.
        for (const QString& f : skins.entryList({QStringLiteral("*.skn")}, QDir::Files))
            QVERIFY(QFile::remove(skins.filePath(f)));
        TfrmMain* w = open();
        QVERIFY(skins.entryList({QStringLiteral("*.skn")}, QDir::Files).isEmpty());
        // With no skins left, the index is -1 and no style sheet is set.
        QCOMPARE(w->SkinIndex(), -1);
        QVERIFY(qApp->styleSheet().isEmpty());
    }

    void noSkinsLeaveTheWindowPlain() {
        // A skins folder holding only other files, and nothing shipped.
        QDir(m_home->path()).mkpath("skins");
        // The previous share folder is kept so it can be restored. The override names a folder
        // that is never created, so there is nothing to copy.
        const QByteArray shipped = qgetenv("TANDREL_SHARE_DIR");
        qputenv("TANDREL_SHARE_DIR", homeFile("nothing-shipped").toLocal8Bit());
        TfrmMain* w = open();
        // Restored straight after construction, since the skins are looked up while the window is
        // built.
        qputenv("TANDREL_SHARE_DIR", shipped);
        QCOMPARE(w->SkinIndex(), -1);
        QVERIFY(qApp->styleSheet().isEmpty());
    }
};

// QTEST_MAIN builds the QApplication and runs the private slots in order. The moc include is
// needed because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
