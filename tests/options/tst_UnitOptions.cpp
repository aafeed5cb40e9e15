// The Options dialog on a real X server against the test devices, driven
// through its widgets: what stored values show, what browsing, choosing and
// typing store on OK or Cancel; the commands and the first-run prompt that
// open it; hotkeys after OK; its language file section; and every page laid
// out at the designed size in both shipped skins.

#include "GFunctions.h"
#include "IniFile.h"
#include "LayoutFaults.h"
#include "QuillmoorVideoCapture_Main.h"
#include "UnitMain.h"
#include "UnitOptions.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// Ctrl+Shift: the modifiers every hotkey test here grabs and probes with.
constexpr uint16_t kCtrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

// Holds a key on the root window from a connection of its own, as another
// program would; while this lives nobody else may grab it.
class KeyHolder {
public:
    // Connects as a separate X client and grabs the key on the root window. The grab stays until
    // this object's connection closes in the destructor.
    KeyHolder(xcb_keysym_t sym, uint16_t mods) : m_c(xcb_connect(nullptr, nullptr)) {
        xcb_key_symbols_t* syms = xcb_key_symbols_alloc(m_c);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        // The checked request blocks until the server answers; an error means some other client
        // holds the key already.
        xcb_generic_error_t* err =
            xcb_request_check(m_c, xcb_grab_key_checked(m_c, 0, root, mods, codes[0],
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        // held stays false whenever the grab failed, so a holder that lost holds nothing.
        m_held = err == nullptr;
        std::free(err);
        std::free(codes);
        xcb_key_symbols_free(syms);
    }
    // Disconnecting releases whatever grab this connection holds.
    ~KeyHolder() { xcb_disconnect(m_c); }
    // Copying is deleted, because two copies would share one connection and each would disconnect
    // it.
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    bool held() const { return m_held; }

private:
    xcb_connection_t* m_c;
    bool m_held = false;
};

// A temporary holder grabs the key and, when destroyed at the end of this statement, releases it
// again. The probe therefore succeeds only if no other client held the key.
bool keyIsFree(xcb_keysym_t sym, uint16_t mods) {
    return KeyHolder(sym, mods).held();
}

using layout_faults::nameOf;

// Reads a widget's shown text by type. cleanText drops any prefix or suffix of a spin box. A key
// sequence reads in portable form such as Ctrl+Shift+F5. Any other type gives a marker that no
// expected value matches.
QString textOf(QWidget* w) {
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* spin = qobject_cast<QSpinBox*>(w))
        return spin->cleanText();
    if (auto* edit = qobject_cast<QKeySequenceEdit*>(w))
        return edit->keySequence().toString();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    return QStringLiteral("<no text>");
}

} // namespace

// Drives the options dialog through its widgets. Each test gets a fresh program folder, and stored
// settings are written before the main window is built, because the window reads them at
// construction.
class tst_UnitOptions : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<TfrmMain> m_w;
    // URLs that the https handler caught instead of handing them to a browser.
    QList<QUrl> m_opened;

    QString homeFile(const QString& name) const { return QDir(m_home->path()).filePath(name); }
    QString optionsFile() const { return homeFile(QStringLiteral("Options.ini")); }

    // "SECTION/Key=value" entries into Options.ini; "file:PATH" and
    // "folder:PATH" make them in the program folder.
    void store(const QStringList& entries) {
        // One TIniFile serves all entries. The value is everything after the first '=', so format
        // strings that contain '=' stay whole. For example, "INPUT/CaptureFormat=video/x-raw,
        // format=(string)YUY2, ..." gives section INPUT, key CaptureFormat and the rest as the
        // value.
        TIniFile ini(optionsFile());
        for (const QString& e : entries) {
            if (e.startsWith(QLatin1String("file:"))) {
                // The parent folder is made first; the file itself is created empty.
                QDir(m_home->path()).mkpath(QFileInfo(homeFile(e.mid(5))).path());
                QFile file(homeFile(e.mid(5)));
                QVERIFY(file.open(QIODevice::WriteOnly));
                continue;
            }
            if (e.startsWith(QLatin1String("folder:"))) {
                // mid(7) drops the "folder:" prefix; a failure to create the folder fails the
                // check and returns from this helper.
                QVERIFY(QDir(m_home->path()).mkpath(e.mid(7)));
                continue;
            }
            const QString key = e.section(u'=', 0, 0);
            // The key is split at its first '/': the part before is the section, and everything
            // after is the key name.
            ini.WriteString(key.section(u'/', 0, 0), key.section(u'/', 1), e.section(u'=', 1));
        }
    }

    TfrmMain* openMain() {
        m_w = std::make_unique<TfrmMain>();
        return m_w.get();
    }

    // Searches all descendants by object name and returns null when none matches.
    template <typename T = QWidget> T* control(QWidget* root, const QString& name) {
        return root->findChild<T*>(name);
    }

    // Every push button under the left panel, in child order, whether shown or not.
    QList<QPushButton*> navButtons(QWidget* d) {
        return control(d, QStringLiteral("bspnlLeft"))->findChildren<QPushButton*>();
    }

    // Names of the shown nav buttons joined by commas, for example "btnVideo,btnAudio" in the
    // devices-only view.
    QString visibleNavButtons(QWidget* d) {
        QStringList visible;
        for (QPushButton* b : navButtons(d))
            if (b->isVisible())
                visible << b->objectName();
        return visible.join(u',');
    }

    // Runs f on the next modal window other than `besides` once it is up;
    // a window f leaves open is cancelled, so a failed step cannot hang.
    QTimer* onModal(std::function<void(QWidget*)> f, QWidget* besides = nullptr) {
        // Parented to the test object so cleanup can delete a poller that a failed test left
        // running.
        auto* poll = new QTimer(this);
        poll->setInterval(20);
        // Polls every 20 ms from the event loop, which keeps running while a modal window is up.
        // This works whether the call that opens the window blocks or returns.
        connect(poll, &QTimer::timeout, this, [poll, f, besides] {
            QWidget* modal = QApplication::activeModalWidget();
            // The window passed as besides is skipped, so a nested dialog can be awaited while the
            // options dialog is itself modal.
            if (!modal || modal == besides || !modal->isVisible())
                return;
            // Stopped before f runs, so f runs only once even if it spins the event loop.
            poll->stop();
            // f may close and delete the window, so the pointer is guarded before the follow-up
            // reject.
            QPointer<QWidget> guard(modal);
            f(modal);
            if (guard && guard->isVisible())
                QMetaObject::invokeMethod(guard, "reject", Qt::QueuedConnection);
        });
        poll->start();
        return poll;
    }

    // Matches either a button labelled OK, as a button box gives, or the dialog's own btnOK. QFAIL
    // returns only from this helper.
    void clickOk(QWidget* dialog) {
        const auto buttons = dialog->findChildren<QPushButton*>();
        for (QPushButton* b : buttons)
            if (b->text() == QLatin1String("OK") || b->objectName() == QLatin1String("btnOK")) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        QFAIL("no OK button");
    }

    // Chooses an entry the way a user does: the drop-down opens and the entry
    // is clicked.
    void pick(QComboBox* combo, const QString& text) {
        // Matches the exact text; a missing entry fails with the combo's name and the text sought.
        const int index = combo->findText(text, Qt::MatchExactly);
        QVERIFY2(index >= 0, qPrintable(combo->objectName() + ": no entry " + text));
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        // The popup opens asynchronously, so its visibility is polled before the click.
        QTRY_VERIFY(view->isVisible());
        const QModelIndex item = view->model()->index(index, combo->modelColumn());
        // Scrolling first keeps the entry's rect inside the viewport when the list is long.
        view->scrollTo(item);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
        // Clicking an entry closes the popup. Waiting for that keeps the next step from running
        // while the list is still open.
        QTRY_VERIFY(!view->isVisible());
        QCOMPARE(combo->currentIndex(), index);
    }

    // Only an editable combo has a line edit. The old text is selected and deleted, then the new
    // text is typed key by key, as a user would.
    void typeInto(QComboBox* combo, const QString& text) {
        QLineEdit* edit = combo->lineEdit();
        QVERIFY2(edit, qPrintable(combo->objectName() + " takes no typing"));
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        QCOMPARE(combo->currentText(), text);
    }

    void clickCheck(QWidget* w) {
        // A checkable group box toggles only on its check indicator. Its rect is therefore asked
        // from the current style, which places it differently in each skin.
        if (auto* group = qobject_cast<QGroupBox*>(w)) {
            QStyleOptionGroupBox opt;
            opt.initFrom(group);
            opt.subControls = QStyle::SC_GroupBoxCheckBox;
            opt.text = group->title();
            opt.features = QStyleOptionFrame::None;
            const QRect box = group->style()->subControlRect(QStyle::CC_GroupBox, &opt,
                                                             QStyle::SC_GroupBoxCheckBox, group);
            QTest::mouseClick(group, Qt::LeftButton, {}, box.center());
        } else if (qobject_cast<QCheckBox*>(w)) {
            // A check box is clicked six pixels from its left edge at mid height, over the
            // indicator rather than the label.
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
        } else {
            QTest::mouseClick(w, Qt::LeftButton);
        }
    }

    // "-" leaves the chooser open, so the poller cancels it. The options dialog is passed as
    // besides, so the chooser is the window taken, not the dialog.
    void chooseSkin(QWidget* options, const QString& skin) {
        bool chooserSeen = false;
        onModal(
            [&](QWidget* chooser) {
                chooserSeen = true;
                QCOMPARE(chooser->windowTitle(), QStringLiteral("Select skin"));
                if (skin == QLatin1String("-"))
                    return; // left open: cancelled
                auto* list = chooser->findChild<QListView*>();
                QVERIFY(list);
                // Finds the first entry whose display text equals the skin name exactly, searching
                // from row 0.
                const QModelIndexList found = list->model()->match(
                    list->model()->index(0, 0), Qt::DisplayRole, skin, 1, Qt::MatchExactly);
                QVERIFY2(!found.isEmpty(), qPrintable(skin));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  list->visualRect(found[0]).center());
                clickOk(chooser);
            },
            options);
        QTest::mouseClick(control(options, QStringLiteral("btnSkins")), Qt::LeftButton);
        // Waits until the chooser has been handled; the lambda writes this local by reference.
        QTRY_VERIFY(chooserSeen);
    }

    // Records the title of the modal window that the button opens. The handler leaves that window
    // open, so the poller cancels it afterwards.
    void openCodecDialog(QWidget* options, const QString& button, const QString& title) {
        QString seen;
        onModal([&](QWidget* dialog) { seen = dialog->windowTitle(); }, options);
        QTest::mouseClick(control(options, button), Qt::LeftButton);
        QTRY_COMPARE(seen, title);
    }

    // Checks one shown state: "page=NAME", "sub=NAME", "pressed=NAME",
    // "buttons=A,B", "@skin=NAME", "@device=NAME", "@format=N", "NAME=text",
    // "@formats=FIRST" (the component's format list), "@lines=A,B",
    // "items NAME=A,B" (a list's entries),
    // or "NAME visible|hidden|enabled|disabled|checked|unchecked".
    void expectShown(QWidget* d, const QString& e) {
        // An entry is split at its first '='; entries without '=' are a name and a state word.
        // "cbbFrameRate=29.97" gives what cbbFrameRate and value 29.97; "hkStop hidden" gives name
        // hkStop and state hidden.
        const QString what = e.section(u'=', 0, 0);
        const QString value = e.section(u'=', 1);
        if (!e.contains(u'=')) {
            QWidget* w = control(d, e.section(u' ', 0, 0));
            QVERIFY2(w, qPrintable(e));
            const QString state = e.section(u' ', 1);
            // "checked" reads the property, so it works for check boxes, checkable group boxes and
            // buttons alike. A state word not listed counts as unchecked.
            const bool is = state == QLatin1String("visible")    ? w->isVisible()
                            : state == QLatin1String("hidden")   ? !w->isVisible()
                            : state == QLatin1String("enabled")  ? w->isEnabled()
                            : state == QLatin1String("disabled") ? !w->isEnabled()
                            : state == QLatin1String("checked")  ? w->property("checked").toBool()
                                                                 : !w->property("checked").toBool();
            QVERIFY2(is, qPrintable(e));
        } else if (what.startsWith(QLatin1String("items "))) {
            // mid(6) drops the "items " prefix; the combo's entries are joined with commas for the
            // comparison.
            auto* combo = control<QComboBox>(d, what.mid(6));
            QVERIFY2(combo, qPrintable(e));
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            QCOMPARE(items.join(u','), value);
        } else if (what == QLatin1String("page") || what == QLatin1String("sub")) {
            // page reads the dialog's main stack, and sub reads the output page's inner stack.
            auto* stack = control<QStackedWidget>(
                d, what == QLatin1String("page") ? "spsNbk" : "spsNbkOutput");
            QCOMPARE(stack->currentWidget()->objectName(), value);
        } else if (what == QLatin1String("pressed")) {
            // The names of the checked nav buttons, joined with commas.
            QStringList pressed;
            for (QPushButton* b : navButtons(d))
                if (b->isChecked())
                    pressed << b->objectName();
            QCOMPARE(pressed.join(u','), value);
        } else if (what == QLatin1String("buttons")) {
            QCOMPARE(visibleNavButtons(d), value);
        } else if (what == QLatin1String("@skin")) {
            // The @ forms read the main window and its capture component rather than the dialog,
            // so they still hold after the dialog has closed.
            QCOMPARE(m_w->Skins().value(m_w->SkinIndex()).Name, value);
        } else if (what == QLatin1String("@device")) {
            QCOMPARE(m_w->GetCapture()->Video_CaptureDevice, value);
        } else if (what == QLatin1String("@formats")) {
            // Entry 0 of the component's format list, which shows whether the device was switched.
            QCOMPARE(m_w->GetCapture()->Video_CaptureDevice_Formats(0), value);
        } else if (what == QLatin1String("@lines")) {
            QCOMPARE(m_w->GetCapture()->Lists().AudioCaptureDeviceLines.join(u','), value);
        } else if (what == QLatin1String("@format")) {
            QCOMPARE(QString::number(m_w->GetCapture()->OutputFormat), value);
        } else {
            // Anything else is a control name, compared by its shown text.
            QWidget* w = control(d, what);
            QVERIFY2(w, qPrintable(e));
            QCOMPARE(textOf(w), value);
        }
    }

    // One user step: "pick NAME=entry", "type NAME=text", "click NAME",
    // "row NAME=i", "key NAME=Ctrl+Alt+F9", "skin NAME" ("-" cancels the
    // chooser), "codec NAME=dialog title", "expect ...".
    void act(QWidget* d, const QString& op) {
        // The verb ends at the first space, and the rest is split into name and value at its first
        // '='. "key hkStop=Ctrl+Alt+F9" gives verb key, name hkStop and value Ctrl+Alt+F9. expect
        // and skin pass the rest whole.
        const QString verb = op.section(u' ', 0, 0);
        const QString rest = op.section(u' ', 1);
        const QString name = rest.section(u'=', 0, 0);
        const QString value = rest.section(u'=', 1);
        if (verb == QLatin1String("expect"))
            expectShown(d, rest);
        else if (verb == QLatin1String("pick"))
            pick(control<QComboBox>(d, name), value);
        else if (verb == QLatin1String("type"))
            typeInto(control<QComboBox>(d, name), value);
        else if (verb == QLatin1String("click"))
            clickCheck(control(d, name));
        else if (verb == QLatin1String("row")) {
            // Clicks the centre of the row at the given index.
            auto* list = control<QListWidget>(d, name);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(value.toInt())).center());
        } else if (verb == QLatin1String("key")) {
            QWidget* editor = control(d, name);
            // Sends the sequence as key presses to the editor.
            QTest::keySequence(editor, QKeySequence(value));
        } else if (verb == QLatin1String("skin"))
            chooseSkin(d, rest);
        else if (verb == QLatin1String("codec"))
            openCodecDialog(d, name, value);
        else
            QFAIL(qPrintable("unknown step " + op));
    }

public slots:
    // The desktop's browser, as the tests see it.
    void openUrl(const QUrl& url) { m_opened << url; }

private slots:
    // Both conditions come from the environment. Without the test devices, the device lists would
    // not hold the entries the rows expect.
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
        QVERIFY2(qgetenv("TANDREL_TEST_DEVICES") == "1", "needs the test devices");
    }

    // The https handler routes link clicks to openUrl, so the About page's link is recorded
    // instead of opened.
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        qputenv("TANDREL_HOME", m_home->path().toLocal8Bit());
        m_opened.clear();
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    }

    // Leftover pollers are deleted, so one that a failed test left running cannot act on the next
    // test's windows.
    void cleanup() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        qDeleteAll(findChildren<QTimer*>());
        if (m_w)
            m_w->close();
        m_w.reset();
    }

    // stored goes into Options.ini before the main window exists. page and devicesOnly set up the
    // dialog, steps run on it, and button closes it. after lists the Options.ini entries and @
    // states expected afterwards.
    void storedAndChosen_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("devicesOnly");
        QTest::addColumn<bool>("devices");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("after");

        // The format strings are capture formats as the component lists them. The dialog shows
        // them shortened, for example "YUY2 320x240, 5-30 fps".
        const QString webcam = QStringLiteral("Tandrel Test Webcam");
        const QString webcamSmall =
            QStringLiteral("video/x-raw, format=(string)YUY2, width=(int)320, height=(int)240, "
                           "framerate=(fraction)[ 5/1, 30/1 ]");
        const QString webcamFirst =
            QStringLiteral("video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
                           "framerate=(fraction)[ 5/1, 30/1 ]");
        const QString camera30First =
            QStringLiteral("video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
                           "framerate=(fraction)30/1");
        const QString allButtons =
            QStringLiteral("buttons=btnGeneral,btnVideo,btnAudio,btnOutput,btnHotKeys,btnSkins,"
                           "btnAbout");

        // Page 7 does not exist, so General is shown, and even Cancel stores the shown page's
        // index 0.
        QTest::newRow("a page the dialog lacks shows General and stores 0")
            << QStringList{"MAIN/OptionActiveIndex=4"} << 7 << false << true
            << QStringList{"expect page=bsTspGeneral", "expect pressed=btnGeneral",
                           "expect " + allButtons}
            << "Cancel" << QStringList{"MAIN/OptionActiveIndex=0"};
        // OK writes the values of every page, not only the pages shown. The unlisted format
        // becomes AVI, channels 0 becomes 2, the start key is rewritten in Shift+Ctrl order, and
        // the first webcam is stored as the input device.
        QTest::newRow("devices only offers two buttons, OK stores every page")
            << QStringList{"OUTPUT/OutputFormat=Matroska",
                           "OUTPUT/FLVAudioChannels=0",
                           "RECORD/FrameRate=15",
                           "HOTKEYS/HotkeyStart=ctrl+shift+f5",
                           "MAIN/CaptureImageType=3",
                           "AUDIO/CaptureDevice=Tandrel Test Microphone",
                           "AUDIO/CaptureLine=Line In"}
            << 2 << true << true
            << QStringList{"expect page=bsTspAudio", "expect pressed=btnAudio",
                           "expect buttons=btnVideo,btnAudio"}
            << "OK"
            << QStringList{
                   "OUTPUT/OutputFormat=AVI",       "OUTPUT/FLVAudioChannels=2",
                   "RECORD/FrameRate=15",           "HOTKEYS/HotkeyStart=Shift+Ctrl+F5",
                   "MAIN/CaptureImageType=3",       "MAIN/OptionActiveIndex=2",
                   "INPUT/CaptureDevice=" + webcam, "AUDIO/CaptureDevice=Tandrel Test Microphone",
                   "AUDIO/CaptureLine=Line In"};
        // Picking a device refills the format and frame-rate boxes in the dialog only. The
        // component keeps the stored device and its formats, and Cancel leaves them so.
        QTest::newRow("browsing to another webcam then Cancel keeps the stored one")
            << QStringList{"INPUT/CaptureDevice=" + webcam, "INPUT/CaptureFormat=" + webcamSmall}
            << 1 << false << true
            << QStringList{"expect cbbInputDevice=" + webcam,
                           "expect cbbInputFormat=YUY2 320x240, 5-30 fps",
                           "pick cbbInputDevice=Tandrel Test Camera 30",
                           "expect cbbInputFormat=YUY2 640x480, 30 fps",
                           "expect cbbFrameRate=30",
                           "expect @device=" + webcam}
            << "Cancel"
            << QStringList{"INPUT/CaptureDevice=" + webcam, "INPUT/CaptureFormat=" + webcamSmall,
                           "@device=" + webcam, "@formats=" + webcamFirst};
        // On OK the new device is stored with its first format and that format's rate of 30.
        QTest::newRow("browsing to another webcam then OK takes it with its first format")
            << QStringList{"INPUT/CaptureDevice=" + webcam, "INPUT/CaptureFormat=" + webcamSmall,
                           "INPUT/FrameRate=15"}
            << 1 << false << true
            << QStringList{"expect cbbFrameRate=15", "pick cbbInputDevice=Tandrel Test Camera 30"}
            << "OK"
            << QStringList{"INPUT/CaptureDevice=Tandrel Test Camera 30",
                           "INPUT/CaptureFormat=" + camera30First, "INPUT/FrameRate=30",
                           "MAIN/OptionActiveIndex=1"};
        // 29.970 and 29.97 are equal as numbers, so the entry is found and stored back in the
        // list's spelling.
        QTest::newRow("frame rates compare as numbers")
            << QStringList{"INPUT/CaptureDevice=" + webcam, "INPUT/FrameRate=29.970"} << 1 << false
            << true << QStringList{"expect cbbFrameRate=29.97"} << "OK"
            << QStringList{"INPUT/FrameRate=29.97"};
        // 7.5 is not in the list, so the first rate, 5, is shown and then stored.
        QTest::newRow("a frame rate the list lacks shows the first")
            << QStringList{"INPUT/CaptureDevice=" + webcam, "INPUT/FrameRate=7.5"} << 1 << false
            << true << QStringList{"expect cbbFrameRate=5"} << "OK"
            << QStringList{"INPUT/FrameRate=5"};
        // The line box follows the chosen device. After Cancel, the component's line list is the
        // stored device's again.
        QTest::newRow("browsing sound devices then Cancel keeps device and line")
            << QStringList{"AUDIO/CaptureDevice=Tandrel Test Microphone",
                           "AUDIO/CaptureLine=Line In"}
            << 2 << false << true
            << QStringList{"expect cbAudioInputLine=Line In",
                           "pick cbAudioInputDevice=Monitor of Null Output",
                           "expect cbAudioInputLine=Monitor of Null Output",
                           "pick cbAudioInputDevice=Tandrel Test Microphone",
                           "expect cbAudioInputLine=Line In",
                           "pick cbAudioInputDevice=Monitor of Null Output"}
            << "Cancel"
            << QStringList{"AUDIO/CaptureDevice=Tandrel Test Microphone",
                           "AUDIO/CaptureLine=Line In", "@lines=Microphone,Line In"};
        // 48000 is not added to the list. 44100 is shown and stored on OK, and the component's
        // format becomes 4.
        QTest::newRow("an FLV sample rate of 48000 leaves the list as designed")
            << QStringList{"OUTPUT/OutputFormat=FLV", "OUTPUT/FLVAudioSampleRate=48000"} << 3
            << false << true
            << QStringList{"expect cbFormat=FLV (Flash Video)", "expect sub=bstsFLV",
                           "expect cbbAudioSampleRate=44100"}
            << "OK"
            << QStringList{"OUTPUT/FLVAudioSampleRate=44100", "OUTPUT/OutputFormat=FLV",
                           "@format=4"};
        // Entries ending in .prx are listed whether they are files or folders, sorted by name; the
        // .txt file is left out.
        QTest::newRow("WMV profiles are the folder's .prx entries")
            << QStringList{"file:WMVProfiles/High.prx",     "file:WMVProfiles/Default.prx",
                           "folder:WMVProfiles/Folder.prx", "file:WMVProfiles/notes.txt",
                           "OUTPUT/OutputFormat=WMV",       "OUTPUT/WMVProfile=High.prx"}
            << 3 << false << true
            << QStringList{"expect sub=bstsWMV",
                           "expect items cbbWMVProfile=Default.prx,Folder.prx,High.prx",
                           "expect cbbWMVProfile=High.prx", "pick cbbWMVProfile=Default.prx"}
            << "OK" << QStringList{"OUTPUT/WMVProfile=Default.prx", "OUTPUT/OutputFormat=WMV"};
        // Values that the lists hold are shown and stored unchanged.
        QTest::newRow("FLV values the lists hold")
            << QStringList{"OUTPUT/OutputFormat=FLV", "OUTPUT/FLVAudioSampleRate=22050",
                           "OUTPUT/FLVAudioChannels=1", "OUTPUT/FLVVideoBit=300",
                           "OUTPUT/FLVAudioBit=64"}
            << 3 << false << true
            << QStringList{"expect cbbAudioSampleRate=22050", "expect cbbAudioChannels=Mono",
                           "expect edtFLVVideoBit=300", "expect edtFLVAudioBit=64"}
            << "OK"
            << QStringList{"OUTPUT/FLVAudioSampleRate=22050", "OUTPUT/FLVAudioChannels=1",
                           "OUTPUT/FLVVideoBit=300", "OUTPUT/FLVAudioBit=64"};
        // A channel count of 0 leaves the box blank, and OK stores 2.
        QTest::newRow("FLV channels 0 selects none and OK stores 2")
            << QStringList{"OUTPUT/FLVAudioChannels=0"} << 3 << false << true
            << QStringList{"expect cbbAudioChannels="} << "OK"
            << QStringList{"OUTPUT/FLVAudioChannels=2"};
        // A skin is applied and stored as soon as it is chosen, so Cancel does not undo it.
        QTest::newRow("a skin chosen stays after Cancel")
            << QStringList{} << 0 << false << true
            << QStringList{"expect @skin=VistaTM.skn", "skin Graphite.skn",
                           "expect @skin=Graphite.skn"}
            << "Cancel" << QStringList{"MAIN/SkinName=Graphite.skn", "@skin=Graphite.skn"};
        QTest::newRow("a skin chooser cancelled changes nothing")
            << QStringList{"MAIN/SkinName=VistaTM.skn"} << 0 << false << true
            << QStringList{"skin -"} << "OK"
            << QStringList{"MAIN/SkinName=VistaTM.skn", "@skin=VistaTM.skn"};
        // The list shows long names, but the stored value is the short name, and the component's
        // format number becomes 1.
        QTest::newRow("WMV entry stores its short name")
            << QStringList{} << 3 << false << true
            << QStringList{"expect cbFormat=AVI", "expect sub=bstsAVI",
                           "pick cbFormat=WMV (Windows Media Video)", "expect sub=bstsWMV"}
            << "OK" << QStringList{"OUTPUT/OutputFormat=WMV", "@format=1"};
        // MKV uses the AVI codec sub-page and becomes format 3.
        QTest::newRow("MKV entry stores MKV and shares the codec page")
            << QStringList{} << 3 << false << true
            << QStringList{"pick cbFormat=FLV (Flash Video)", "expect sub=bstsFLV",
                           "pick cbFormat=MKV (Matroska Video)", "expect sub=bstsAVI"}
            << "OK" << QStringList{"OUTPUT/OutputFormat=MKV", "@format=3"};
        // Matching is case-sensitive, so "wmv" is not found and AVI is shown. Cancel leaves the
        // stored text as it was and the component at format 0.
        QTest::newRow("a stored format the list lacks shows AVI; Cancel keeps it")
            << QStringList{"OUTPUT/OutputFormat=wmv"} << 3 << false << true
            << QStringList{"expect cbFormat=AVI", "expect sub=bstsAVI"} << "Cancel"
            << QStringList{"OUTPUT/OutputFormat=wmv", "@format=0"};
        // Channels reads as 1. BPS "sixteen" is not a number, so reading stops there, and the
        // sample rate typed after it is not stored either.
        QTest::newRow("OK stops reading sound numbers at the first that is none")
            << QStringList{"AUDIO/Channels=2", "AUDIO/BPS=8", "AUDIO/SampleRate=44100"} << 3
            << false << true
            << QStringList{"expect cbChannels=2", "expect cbBPS=8",     "expect cbSampleRate=44100",
                           "type cbChannels=1",   "type cbBPS=sixteen", "type cbSampleRate=22050"}
            << "OK" << QStringList{"AUDIO/Channels=1", "AUDIO/BPS=8", "AUDIO/SampleRate=44100"};
        // Unchecking the video group box disables its codec list. OK stores both compression flags
        // and the chosen audio codec.
        QTest::newRow("OK reads every sound number and the compression boxes")
            << QStringList{} << 3 << false << true << QStringList{"expect gbVideoCodec checked",
                                                                  "type cbChannels=1",
                                                                  "type cbBPS=8",
                                                                  "type cbSampleRate=22050",
                                                                  "click gbVideoCodec",
                                                                  "expect cbVideoCodecs disabled",
                                                                  "pick cbAudioCodecs=MPEG Layer-3"}
            << "OK"
            << QStringList{"AUDIO/Channels=1",
                           "AUDIO/BPS=8",
                           "AUDIO/SampleRate=22050",
                           "OUTPUT/VideoUseCompression=0",
                           "OUTPUT/AudioUseCompression=1",
                           "AUDIO/Codec=MPEG Layer-3"};
        // The Setting button opens a dialog titled with the codec's name.
        QTest::newRow("the codec Setting button opens the codec's dialog")
            << QStringList{"OUTPUT/Codec=H.264 Video"} << 3 << false << true
            << QStringList{"expect btnVideoSetting enabled", "codec btnVideoSetting=H.264 Video"}
            << "Cancel" << QStringList{"OUTPUT/Codec=H.264 Video"};
        // Each unlisted value shows its list's first entry. Cancel keeps the three stored numbers,
        // while the input device key is expected to end up empty.
        QTest::newRow("stored values no list holds show the first entry")
            << QStringList{"AUDIO/SampleRate=96000", "AUDIO/Channels=6", "MAIN/CaptureImageType=9",
                           "INPUT/CaptureDevice=Gone Camera"}
            << 3 << false << true
            << QStringList{"expect cbSampleRate=8000", "expect cbChannels=1",
                           "expect cbbSnapFormat=BMP", "expect cbbInputDevice=" + webcam}
            << "Cancel"
            << QStringList{"AUDIO/SampleRate=96000", "AUDIO/Channels=6", "MAIN/CaptureImageType=9",
                           "INPUT/CaptureDevice="};
        // With all component lists cleared, the boxes are blank. OK keeps the stored webcam but
        // stores an empty audio device and line.
        QTest::newRow("no devices leave the lists empty and OK still works")
            << QStringList{"INPUT/CaptureDevice=" + webcam,
                           "AUDIO/CaptureDevice=Tandrel Test Microphone"}
            << 1 << false << false
            << QStringList{"expect cbbInputDevice=", "expect cbbInputFormat=",
                           "expect cbbFrameRate=", "expect cbAudioInputDevice=",
                           "expect cbAudioInputLine="}
            << "OK"
            << QStringList{"INPUT/CaptureDevice=" + webcam, "AUDIO/CaptureDevice=",
                           "AUDIO/CaptureLine=", "MAIN/OptionActiveIndex=1"};
        // Only the selected row's editor is shown, and all editors are disabled until hotkeys are
        // switched on. OK stores the changed key and rewrites the others in Shift+Ctrl order.
        QTest::newRow("hotkeys switched on, one editor per list entry")
            << QStringList{"HOTKEYS/UseHotkey=0"} << 4 << false << true
            << QStringList{"expect lstHotKeys disabled",
                           "expect hkStart disabled",
                           "expect hkStart visible",
                           "expect hkStop hidden",
                           "expect hkStart=Ctrl+Shift+F5",
                           "click bsCRBHotkey",
                           "expect lstHotKeys enabled",
                           "expect hkStop enabled",
                           "row lstHotKeys=1",
                           "expect hkStop visible",
                           "expect hkStart hidden",
                           "key hkStop=Ctrl+Alt+F9"}
            << "OK"
            << QStringList{"HOTKEYS/UseHotkey=1", "HOTKEYS/HotkeyStop=Ctrl+Alt+F9",
                           "HOTKEYS/HotkeyStart=Shift+Ctrl+F5", "HOTKEYS/HotkeySnap=Shift+Ctrl+F8"};
        // Picking PNG stores image type 2. The JPEG quality box is hidden here, and its stored 90
        // stays.
        QTest::newRow("general page")
            << QStringList{"RECORD/FrameRate=15", "MAIN/JPEGQuality=90"} << 0 << false << true
            << QStringList{"expect bsseFrameRate=15", "expect cbbSnapFormat=JPEG",
                           "expect edtJPEGQuality hidden", "pick cbbSnapFormat=PNG"}
            << "OK"
            << QStringList{"MAIN/CaptureImageType=2", "RECORD/FrameRate=15", "MAIN/JPEGQuality=90",
                           "MAIN/OptionActiveIndex=0"};
    }
    // Runs one row: store the settings, build the main window, optionally empty the component's
    // lists, and open the dialog. It then runs the steps, closes with the row's button, and
    // compares the file and the @ states.
    void storedAndChosen() {
        QFETCH(QStringList, stored);
        QFETCH(int, page);
        QFETCH(bool, devicesOnly);
        QFETCH(bool, devices);
        QFETCH(QStringList, steps);
        QFETCH(QString, button);
        QFETCH(QStringList, after);

        store(stored);
        TfrmMain* w = openMain();
        // Cleared before the dialog is built, so the dialog fills its boxes from empty lists.
        if (!devices) {
            TQMCaptureLists& lists = w->GetCapture()->Lists();
            lists.VideoCaptureDevices.clear();
            lists.AudioCaptureDevices.clear();
            lists.AudioCaptureDeviceLines.clear();
            lists.VideoCaptureFormats.clear();
            lists.VideoFrameRates.clear();
        }
        TfrmOptions dialog(w);
        // The dialog is shown rather than run with exec, so the steps run here directly without a
        // poller.
        dialog.SetActivePage(page);
        dialog.SetDevicesOnly(devicesOnly);
        dialog.show();
        // Popups and clicks need the window mapped on the X server first.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (const QString& step : steps) {
            act(&dialog, step);
            // The helpers' checks return only from the helper, so the failure is caught here and
            // the step that caused it is named.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable("at step: " + step));
        }
        // The row's button name gets a btn prefix, giving btnOK or btnCancel.
        QTest::mouseClick(control(&dialog, "btn" + button), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        // Accepted is expected for OK and Rejected for Cancel.
        QCOMPARE(dialog.result(),
                 button == QLatin1String("OK") ? int(QDialog::Accepted) : int(QDialog::Rejected));

        // The file is read after the dialog has closed, so it holds what OK or Cancel wrote. The
        // default "<missing>" makes an absent key show up in the failure.
        const TIniFile ini(optionsFile());
        for (const QString& e : after) {
            if (e.startsWith(u'@')) {
                expectShown(&dialog, e);
                continue;
            }
            const QString key = e.section(u'=', 0, 0);
            QCOMPARE(key + u'=' +
                         ini.ReadString(key.section(u'/', 0, 0), key.section(u'/', 1),
                                        QStringLiteral("<missing>")),
                     e);
        }
    }

    // lastPage is the stored page index; 9 is out of range and falls back to General.
    void commandsOpenTheirPages_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("lastPage");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Options menu, last page") << "mniOptions" << 4 << "bsTspHotkeys";
        QTest::newRow("Options button, last page") << "bsbtnOption" << 3 << "bsTspOutput";
        QTest::newRow("Options menu, broken last page") << "mniOptions" << 9 << "bsTspGeneral";
        QTest::newRow("About") << "mniAboutCorvane" << 1 << "bsTspAbout";
    }
    void commandsOpenTheirPages() {
        QFETCH(QString, command);
        QFETCH(int, lastPage);
        QFETCH(QString, shown);
        // FirstRun=0 keeps the first-run prompt from opening a dialog of its own.
        store({"MAIN/FirstRun=0", "MAIN/OptionActiveIndex=" + QString::number(lastPage)});
        TfrmMain* w = openMain();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));

        QString page, buttons, about;
        // Set up before the command runs, since the command may block in the dialog's loop until
        // the poller closes it.
        onModal([&](QWidget* modal) {
            auto* d = qobject_cast<TfrmOptions*>(modal);
            QVERIFY(d);
            page = control<QStackedWidget>(d, "spsNbk")->currentWidget()->objectName();
            buttons = visibleNavButtons(d);
            about = control<QLabel>(d, "lblAbout")->text();
            if (page == QLatin1String("bsTspAbout"))
                QTest::mouseClick(control(d, QStringLiteral("lblURL")), Qt::LeftButton);
            QTest::mouseClick(control(d, QStringLiteral("btnCancel")), Qt::LeftButton);
        });
        // A command is either an action or a tool button; which one is found decides how it is
        // run.
        if (auto* action = w->findChild<QAction*>(command))
            action->trigger();
        else
            QTest::mouseClick(w->findChild<QToolButton*>(command), Qt::LeftButton);

        QCOMPARE(page, shown);
        QCOMPARE(buttons, QStringLiteral("btnGeneral,btnVideo,btnAudio,btnOutput,btnHotKeys,"
                                         "btnSkins,btnAbout"));
        // The About label shows the main window's title.
        QCOMPARE(about, w->windowTitle());
        if (shown == QLatin1String("bsTspAbout"))
            QCOMPARE(m_opened, QList<QUrl>{QUrl(GetHomePageURL())});
        else
            QVERIFY(m_opened.isEmpty());
    }

    // A shown first start opens the options dialog by itself after about a second, on the Audio
    // page with only the two device buttons.
    void firstRunPromptsOnceForDevices() {
        struct Seen {
            // Stays -1 until the dialog appears.
            qint64 after = -1;
            QString page;
            QString buttons;
        } seen;
        QElapsedTimer clock;
        onModal([&](QWidget* modal) {
            seen.after = clock.elapsed();
            seen.page = control<QStackedWidget>(modal, "spsNbk")->currentWidget()->objectName();
            seen.buttons = visibleNavButtons(modal);
            QTest::mouseClick(control(modal, QStringLiteral("btnCancel")), Qt::LeftButton);
        });
        TfrmMain* w = openMain();
        // Started just before show, so the delay is measured from showing.
        clock.start();
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(seen.after >= 0, 5000);
        // The range of 900 to 4000 ms allows for a busy server around the one-second delay.
        QVERIFY2(seen.after >= 900 && seen.after < 4000, qPrintable(QString::number(seen.after)));
        QCOMPARE(seen.page, QStringLiteral("bsTspAudio"));
        QCOMPARE(seen.buttons, QStringLiteral("btnVideo,btnAudio"));
        // Closing marks the first start as done, so the next window in the same folder is a second
        // start.
        m_w->close();
        m_w.reset();

        // The second start asks nothing.
        bool asked = false;
        onModal([&](QWidget*) { asked = true; });
        openMain()->show();
        // Two seconds is past the first-run delay, so any prompt would have appeared by now.
        QTest::qWait(2000);
        QVERIFY(!asked);
    }

    // Another client holds Ctrl+Shift+F9 before the window opens, and the window holds its default
    // stop key F6.
    void okReappliesHotkeys() {
        store({"MAIN/FirstRun=0"});
        KeyHolder other(XK_F9, kCtrlShift);
        QVERIFY(other.held());
        TfrmMain* w = openMain();
        QVERIFY(!keyIsFree(XK_F6, kCtrlShift));

        onModal([&](QWidget* d) {
            // Stop moves to F10 and pause to F9, the key already held elsewhere.
            for (const char* step :
                 {"click btnHotKeys", "row lstHotKeys=1", "key hkStop=Ctrl+Shift+F10",
                  "row lstHotKeys=2", "key hkPause=Ctrl+Shift+F9"})
                act(d, step);
            clickOk(d);
        });
        // ShowOptions returns the dialog's result; the poller presses OK inside it.
        QCOMPARE(w->ShowOptions(0, false), int(QDialog::Accepted));

        QCOMPARE(w->findChild<QAction*>("mniStop")->shortcut(), QKeySequence("Ctrl+Shift+F10"));
        // After OK the old stop key is released and the new one grabbed, while start keeps F5. The
        // key that could not be grabbed is named in the status bar in Shift+Ctrl spelling.
        QVERIFY(keyIsFree(XK_F6, kCtrlShift));
        QVERIFY(!keyIsFree(XK_F10, kCtrlShift));
        QVERIFY(!keyIsFree(XK_F5, kCtrlShift));
        QCOMPARE(w->findChild<QLabel*>("spsStPnlMsg")->text(),
                 QStringLiteral("Hotkey held by another program: Shift+Ctrl+F9"));
        QVERIFY(w->findChild<QToolButton*>("bsbtnStop")->toolTip().endsWith("    Shift+Ctrl+F10"));

        // Switched off, every key goes back to the system.
        onModal([&](QWidget* d) {
            act(d, QStringLiteral("click btnHotKeys"));
            act(d, QStringLiteral("click bsCRBHotkey"));
            clickOk(d);
        });
        QCOMPARE(w->ShowOptions(0, false), int(QDialog::Accepted));
        // F9 is not probed, since the other holder still has it.
        for (xcb_keysym_t sym : {XK_F5, XK_F10, XK_F7, XK_F8})
            QVERIFY(keyIsFree(sym, kCtrlShift));
        QVERIFY(w->findChild<QAction*>("mniStop")->shortcut().isEmpty());
        // The status message about the held key is cleared.
        QCOMPARE(w->findChild<QLabel*>("spsStPnlMsg")->text(), QString());
        QCOMPARE(TIniFile(optionsFile()).ReadString("HOTKEYS", "UseHotkey", ""), "0");
    }

    // before is a key written into the language file beforehand; empty means none is written.
    void languageFile_data() {
        QTest::addColumn<QString>("before"); // a key the file holds already
        QTest::addColumn<QString>("shown");  // btnGeneral's caption
        QTest::newRow("first run") << ""
                                   << "General";
        QTest::newRow("translated") << "btnGeneral_Caption=Allgemein"
                                    << "Allgemein";
    }
    // A translation already in the file is used for the caption and left in place. The other keys
    // are added with their English text.
    void languageFile() {
        QFETCH(QString, before);
        QFETCH(QString, shown);
        const QString langFile = homeFile(QStringLiteral("langs/English.ini"));
        QDir(m_home->path()).mkpath(QStringLiteral("langs"));
        if (!before.isEmpty())
            TIniFile(langFile).WriteString("TfrmOptions", before.section(u'=', 0, 0),
                                           before.section(u'=', 1));
        // Constructing the dialog, without showing it, reads and writes the language file.
        TfrmOptions dialog(openMain());
        QCOMPARE(control<QPushButton>(&dialog, "btnGeneral")->text(), shown);

        const TIniFile ini(langFile);
        const QStringList written{
            "frmOptions_Caption=Options",
            "btnGeneral_Caption=" + shown,
            "btnSkins_Caption=Skins",
            "btnOK_Caption=OK",
            "lblFrameRate_Caption=Capture Frame Rate:",
            "lblJPEGQuality_Caption=JPEG Quality:",
            "gbVideoCodec_Caption=Video Codec",
            "lblFLVVideoUnit_Caption=KBps",
            "lblWMVProfile_Caption=Windows Media Profile",
            "bsCRBHotkey_Caption=Enable Hotkeys",
            "lstHotKeys_Items[0]=Record use last setting",
            "lstHotKeys_Items[3]=Capture Image Now",
        };
        for (const QString& e : written)
            QCOMPARE(e.section(u'=', 0, 0) + u'=' +
                         ini.ReadString("TfrmOptions", e.section(u'=', 0, 0), "<missing>"),
                     e);
        // Entries that are data rather than wording, such as format lists, the About text and the
        // link, are not written.
        for (const char* data :
             {"cbFormat_Items[0]", "cbbSnapFormat_Items[0]", "lblAbout_Caption", "lblURL_Caption",
              "btnVideoSetting_Caption", "cbbAudioChannels_Items[0]", "cbChannels_Items[0]"})
            QVERIFY2(!ini.ValueExists("TfrmOptions", data), data);
    }

    // Checks the designed size, then lays out every page in both skins, including each format's
    // sub-page on the output page, and collects the layout problems found. All of them are
    // reported in one failure at the end.
    void pagesFitAtTheDesignedSize() {
        TfrmMain* w = openMain();
        TfrmOptions dialog(w);
        QCOMPARE(dialog.size(), QSize(419, 298));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QString shots = qEnvironmentVariable("TANDREL_SCREENSHOT_DIR");
        auto* output = control<QComboBox>(&dialog, "cbFormat");
        QStringList faults;
        for (const QString skin : {"VistaTM.skn", "Graphite.skn"}) {
            int index = -1;
            // Finds the skin's index by name; if two entries shared a name, the later one would
            // win.
            for (int i = 0; i < w->Skins().size(); ++i)
                if (w->Skins()[i].Name == skin)
                    index = i;
            QVERIFY2(index >= 0, qPrintable(skin));
            // Applying a skin sets the application style sheet, so the open dialog is restyled as
            // well.
            w->ApplySkin(index);
            for (int page = 0; page <= 5; ++page) {
                // Page 3 is visited once per format entry, to show each sub-page; every other page
                // is visited once.
                const int subPages = page == 3 ? output->count() : 1;
                for (int sub = 0; sub < subPages; ++sub) {
                    dialog.SetPage(page);
                    if (page == 3) {
                        // setCurrentIndex alone does not emit activated, so the signal is emitted
                        // by hand to switch the sub-page as a user's choice would.
                        output->setCurrentIndex(sub);
                        emit output->activated(sub);
                    }
                    // Lets pending layout and style work run before the widgets are measured.
                    QApplication::processEvents();
                    // For example, VistaTM-page3-2.png is the third format entry on page 3.
                    const QString shot = QStringLiteral("%1-page%2-%3.png")
                                             .arg(skin.section(u'.', 0, 0))
                                             .arg(page)
                                             .arg(sub);
                    QStringList pageFaults;
                    layout_faults::collect(&dialog, pageFaults);
                    if (!pageFaults.isEmpty())
                        faults << shot + ": " + pageFaults.join(QLatin1String("; "));
                    // Screenshots are saved only when the environment names a folder for them.
                    if (!shots.isEmpty())
                        QVERIFY(dialog.grab().save(QDir(shots).filePath(shot)));
                }
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

// QTEST_MAIN builds the QApplication and runs the private slots in order. The moc include is
// needed because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(tst_UnitOptions)
#include "tst_UnitOptions.moc"
