// Global hotkeys against a real X server: keys typed with xdotool must reach
// the handler with the identifier they were registered under. Ctrl+Alt+F1..F12
// switch virtual terminals inside the X server and never reach any client, so
// the keys here use Ctrl+Shift.

#include "GlobalHotkeys.h"
#include "HotkeyText.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

using tandrel::GlobalHotkeys;
using tandrel::Hotkey;

namespace {

// value() throws if the text does not parse, so this is only used with valid texts.
Hotkey key(const char* text) {
    return tandrel::ParseHotkeyText(text).value();
}

// Runs xdotool to type the keys and waits for it to finish. Its exit code must be 0.
void type(const QString& keys) {
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}), 0);
}

// Another X client, to hold keys the way another program would.
class OtherClient {
public:
    // Opens its own connection to the default display, so its grabs belong to a separate client.
    OtherClient() : m_c(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() { xcb_disconnect(m_c); }
    // Grabs the first keycode for the keysym, with the given modifiers, on the root window.
    // xcb_request_check waits for the server's answer, so a key already grabbed by someone else
    // shows up as an error and this returns false. The error, the keycode array and the symbol
    // table are freed on both paths.
    bool grab(xcb_keysym_t sym, uint16_t mods) {
        xcb_key_symbols_t* syms = xcb_key_symbols_alloc(m_c);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        xcb_generic_error_t* err =
            xcb_request_check(m_c, xcb_grab_key_checked(m_c, 0, root, mods, codes[0],
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool ok = err == nullptr;
        std::free(err);
        std::free(codes);
        xcb_key_symbols_free(syms);
        return ok;
    }

private:
    xcb_connection_t* m_c;
};

} // namespace

class tst_GlobalHotkeys : public QObject {
    Q_OBJECT

    std::unique_ptr<GlobalHotkeys> m_hotkeys;
    // The identifiers the handler has received, in the order they arrived.
    QList<int> m_received;

private slots:
    // If either check fails here, the whole test run stops.
    void initTestCase() {
        // Run under scripts/test-env.sh, which starts the X server.
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "needs xdotool (scripts/install-deps.sh installs it)");
    }

    // Each test gets a new GlobalHotkeys whose handler appends the identifier to m_received.
    void init() {
        m_received.clear();
        m_hotkeys = GlobalHotkeys::Create([this](int id) { m_received.append(id); });
    }

    // Destroys the object after each test, which gives its keys back to the server (see
    // keysAreGivenBackOnDestruction).
    void cleanup() { m_hotkeys.reset(); }

    // The registered text differs in case or modifier order from the typed keys. The letter row
    // may use Ctrl+Alt because only F-keys switch terminals.
    void identifiersReachTheHandler_data() {
        QTest::addColumn<QString>("registered");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("id");
        QTest::newRow("start") << "CTRL+SHIFT+F5"
                               << "ctrl+shift+F5" << 1;
        QTest::newRow("stop") << "Shift+Ctrl+F6"
                              << "ctrl+shift+F6" << 2;
        QTest::newRow("pause") << "ctrl+shift+f7"
                               << "ctrl+shift+F7" << 3;
        QTest::newRow("snap") << "Shift+Ctrl+F8"
                              << "shift+ctrl+F8" << 4;
        QTest::newRow("letter") << "Ctrl+Alt+R"
                                << "ctrl+alt+r" << 1;
    }
    void identifiersReachTheHandler() {
        QFETCH(QString, registered);
        QFETCH(QString, typed);
        QFETCH(int, id);
        // Every identifier holds a key so a wrong dispatch shows.
        const char* others[] = {"Ctrl+Shift+F9", "Ctrl+Shift+F10", "Ctrl+Shift+F11",
                                "Ctrl+Shift+F12"};
        // Each other identifier n registers others[n-1]. For example, for id 3, identifiers 1, 2
        // and 4 hold F9, F10 and F12.
        for (int other = 1; other <= 4; ++other)
            if (other != id)
                QVERIFY(m_hotkeys->Register(other, key(others[other - 1])));
        QVERIFY(m_hotkeys->Register(id, key(registered.toLatin1().constData())));
        type(typed);
        // QTRY_COMPARE keeps processing events and retries until the list matches or the timeout
        // ends, because the key event arrives asynchronously.
        QTRY_COMPARE(m_received, QList<int>{id});
    }

    // Each typed key has one modifier too few, one too many, or none. After 300 ms the handler
    // must have received nothing.
    void wrongModifiersDoNotFire() {
        QVERIFY(m_hotkeys->Register(1, key("Ctrl+Shift+F5")));
        type(QStringLiteral("ctrl+F5"));
        type(QStringLiteral("shift+F5"));
        type(QStringLiteral("ctrl+alt+shift+F5"));
        type(QStringLiteral("F5"));
        QTest::qWait(300);
        QCOMPARE(m_received, QList<int>{});
    }

    // Each lock key is turned on, the hotkey is typed, and the lock key is turned off again. The
    // hotkey must fire with Num Lock on and with Caps Lock on, giving two calls.
    void lockKeysDoNotStopAHotkey() {
        QVERIFY(m_hotkeys->Register(2, key("Ctrl+Shift+F6")));
        type(QStringLiteral("Num_Lock"));
        type(QStringLiteral("ctrl+shift+F6"));
        type(QStringLiteral("Num_Lock"));
        type(QStringLiteral("Caps_Lock"));
        type(QStringLiteral("ctrl+shift+F6"));
        type(QStringLiteral("Caps_Lock"));
        QTRY_COMPARE(m_received, (QList<int>{2, 2}));
    }

    // Registering identifier 1 again moves it to F9, so F5 must no longer fire. The extra 200 ms
    // wait catches a late second event.
    void changedKeyLeavesOnlyTheNewOneWorking() {
        QVERIFY(m_hotkeys->Register(1, key("Ctrl+Shift+F5")));
        QVERIFY(m_hotkeys->Register(1, key("Ctrl+Shift+F9")));
        type(QStringLiteral("ctrl+shift+F5"));
        type(QStringLiteral("ctrl+shift+F9"));
        QTRY_COMPARE(m_received, QList<int>{1});
        QTest::qWait(200);
        QCOMPARE(m_received, QList<int>{1});

        // After Unregister, F9 must not reach the handler.
        m_hotkeys->Unregister(1);
        QVERIFY(!m_hotkeys->IsRegistered(1));
        type(QStringLiteral("ctrl+shift+F9"));
        QTest::qWait(300);
        QCOMPARE(m_received, QList<int>{1});
    }

    void refusedKeys() {
        // Held by another program: refused, and the key stays with it.
        OtherClient other;
        // XCB_MOD_MASK_1 is the Alt modifier here, so the other client holds Ctrl+Alt+F12.
        QVERIFY(other.grab(XK_F12, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
        QVERIFY(!m_hotkeys->Register(4, key("Ctrl+Alt+F12")));
        QVERIFY(!m_hotkeys->IsRegistered(4));

        // One key for two of our identifiers: the second is refused.
        QVERIFY(m_hotkeys->Register(1, key("Ctrl+Shift+F5")));
        // The same key written in another order and case still counts as the same key, so the
        // second identifier is refused and the key press reaches only identifier 1.
        QVERIFY(!m_hotkeys->Register(2, key("shift+ctrl+f5")));
        type(QStringLiteral("ctrl+shift+F5"));
        QTRY_COMPARE(m_received, QList<int>{1});
    }

    // After destruction, another client must be able to grab Ctrl+Alt+F7, which it could not do
    // while the key was still held.
    void keysAreGivenBackOnDestruction() {
        QVERIFY(m_hotkeys->Register(3, key("Ctrl+Alt+F7")));
        m_hotkeys.reset();
        OtherClient other;
        QVERIFY(other.grab(XK_F7, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    }
};

QTEST_MAIN(tst_GlobalHotkeys)
#include "tst_GlobalHotkeys.moc"
