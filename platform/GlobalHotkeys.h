#pragma once
// System-wide hotkeys identified by small integers, delivered to a handler on
// the UI thread whatever window has the keyboard focus.

#include "HotkeyText.h"

#include <functional>
#include <memory>

namespace tandrel {

class GlobalHotkeys {
public:
    using Handler = std::function<void(int id)>;

    virtual ~GlobalHotkeys() = default;

    // False when the system refuses the key (another program holds it, another
    // identifier of ours holds it, or there is no display). An identifier that
    // is registered again drops its old key first.
    virtual bool Register(int id, const Hotkey& key) = 0;
    virtual void Unregister(int id) = 0;
    virtual bool IsRegistered(int id) const = 0;

    // The backend of the running display (X11 key grabs on the root window).
    static std::unique_ptr<GlobalHotkeys> Create(Handler handler);
};

} // namespace tandrel
