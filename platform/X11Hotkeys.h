#pragma once
// Global hotkeys as passive key grabs on the X root window.

#include "GlobalHotkeys.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <map>
#include <vector>

struct xcb_connection_t;

namespace tandrel::x11 {

class X11Hotkeys final : public GlobalHotkeys, public QAbstractNativeEventFilter {
public:
    // Uses the application's own X connection; without one every Register fails.
    explicit X11Hotkeys(Handler handler);
    ~X11Hotkeys() override;

    bool Register(int id, const Hotkey& key) override;
    void Unregister(int id) override;
    bool IsRegistered(int id) const override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        std::vector<std::uint8_t> keycodes;
        std::uint16_t modifiers = 0;
    };

    void ungrab(const Grab& grab);
    std::vector<std::uint16_t> ignoredModifierCombinations() const;

    Handler m_handler;
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::map<int, Grab> m_grabs;
    QObject m_deliveries; // queued deliveries die with this object
};

} // namespace tandrel::x11
