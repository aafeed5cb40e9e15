/*
 * Implements GlobalHotkeys with X key grabs on the root window. Register turns a Hotkey into a
 * modifier mask and every keycode of its keysym, grabs each keycode with each lock-modifier
 * combination, checks every grab, and records it in m_grabs under its identifier; ungrab repeats
 * the same combinations to give them back. The native event filter matches root-window key presses
 * against m_grabs and posts the handler call to the event loop.
 */
#include "X11Hotkeys.h"

#include "X11Connection.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>

namespace tandrel {

std::unique_ptr<GlobalHotkeys> GlobalHotkeys::Create(Handler handler) {
    return std::make_unique<x11::X11Hotkeys>(std::move(handler));
}

namespace x11 {

namespace {

// Shift, Control and Mod1; only these bits take part in matching, so lock states never do.
constexpr std::uint16_t kRelevantModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t* s) const { xcb_key_symbols_free(s); }
};
using KeySymbols = std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter>;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Collects the keycodes that produce keysym, without duplicates; the list from
// xcb_key_symbols_get_keycode ends with XCB_NO_SYMBOL and is freed here.
std::vector<std::uint8_t> keycodesOf(xcb_key_symbols_t* symbols, xcb_keysym_t keysym) {
    std::vector<std::uint8_t> out;
    XcbReply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
    for (const xcb_keycode_t* k = codes.get(); k && *k != XCB_NO_SYMBOL; ++k)
        if (std::find(out.begin(), out.end(), *k) == out.end())
            out.push_back(*k);
    return out;
}

} // namespace

X11Hotkeys::X11Hotkeys(Handler handler)
    : m_handler(std::move(handler)), m_connection(connection()), m_root(rootWindow()) {
    if (m_connection && QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

// Gives back every grab and flushes, so the ungrab requests reach the server now.
X11Hotkeys::~X11Hotkeys() {
    for (const auto& [id, grab] : m_grabs)
        ungrab(grab);
    if (m_connection)
        xcb_flush(m_connection);
}

// NumLock and CapsLock must not stop a hotkey, so every grab is repeated with
// the lock modifiers set in each combination.
std::vector<std::uint16_t> X11Hotkeys::ignoredModifierCombinations() const {
    // Finds the modifier bit NumLock sits on by scanning the eight rows of the modifier map,
    // stopping at the first row that holds one of its keycodes. With NumLock on Mod2 (bit 4),
    // numLock is 0x10 and the result is {0, Lock, 0x10, 0x10 | Lock}.
    std::uint16_t numLock = 0;
    KeySymbols symbols(xcb_key_symbols_alloc(m_connection));
    const std::vector<std::uint8_t> numLockCodes =
        symbols ? keycodesOf(symbols.get(), XK_Num_Lock) : std::vector<std::uint8_t>{};
    XcbReply<xcb_get_modifier_mapping_reply_t> map(xcb_get_modifier_mapping_reply(
        m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (map && !numLockCodes.empty()) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
        const int perModifier = map->keycodes_per_modifier;
        for (int mod = 0; mod < 8 && !numLock; ++mod)
            for (int i = 0; i < perModifier; ++i)
                if (std::find(numLockCodes.begin(), numLockCodes.end(),
                              codes[mod * perModifier + i]) != numLockCodes.end())
                    numLock = static_cast<std::uint16_t>(1u << mod);
    }
    std::vector<std::uint16_t> out{0, XCB_MOD_MASK_LOCK};
    // A NumLock bit that coincides with Lock, or with a modifier a hotkey uses, is not added as an
    // extra.
    if (numLock && !(numLock & (kRelevantModifiers | XCB_MOD_MASK_LOCK))) {
        out.push_back(numLock);
        out.push_back(static_cast<std::uint16_t>(numLock | XCB_MOD_MASK_LOCK));
    }
    return out;
}

bool X11Hotkeys::Register(int id, const Hotkey& key) {
    // Because the old key is dropped first, a failed registration leaves the identifier with no
    // key at all.
    Unregister(id);
    if (!m_connection || !m_root || key.keysym == 0)
        return false;

    Grab grab;
    if (key.shift)
        grab.modifiers |= XCB_MOD_MASK_SHIFT;
    if (key.ctrl)
        grab.modifiers |= XCB_MOD_MASK_CONTROL;
    if (key.alt)
        grab.modifiers |= XCB_MOD_MASK_1;
    {
        KeySymbols symbols(xcb_key_symbols_alloc(m_connection));
        if (!symbols)
            return false;
        grab.keycodes = keycodesOf(symbols.get(), key.keysym);
    }
    if (grab.keycodes.empty())
        return false;

    // One key combination serves one identifier, as the server would refuse
    // it to another client.
    for (const auto& [otherId, other] : m_grabs) {
        if (other.modifiers != grab.modifiers)
            continue;
        for (std::uint8_t code : grab.keycodes)
            if (std::find(other.keycodes.begin(), other.keycodes.end(), code) !=
                other.keycodes.end())
                return false;
    }

    const std::vector<std::uint16_t> extras = ignoredModifierCombinations();
    std::vector<xcb_void_cookie_t> cookies;
    // Sends checked requests, one per keycode and combination: two keycodes and four combinations
    // make eight, and each error is read back through its cookie.
    for (std::uint8_t code : grab.keycodes)
        for (std::uint16_t extra : extras)
            cookies.push_back(xcb_grab_key_checked(
                m_connection, 0, m_root, static_cast<std::uint16_t>(grab.modifiers | extra), code,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool refused = false;
    // Every cookie is checked, not only those up to the first error.
    for (xcb_void_cookie_t cookie : cookies) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
        if (error)
            refused = true;
    }
    if (refused) {
        // Some variants may have been granted; give them back.
        ungrab(grab);
        xcb_flush(m_connection);
        return false;
    }
    m_grabs.emplace(id, std::move(grab));
    return true;
}

// Recomputes the lock combinations from the current modifier map and sends ungrab requests without
// flushing; callers flush.
void X11Hotkeys::ungrab(const Grab& grab) {
    if (!m_connection)
        return;
    for (std::uint8_t code : grab.keycodes)
        for (std::uint16_t extra : ignoredModifierCombinations())
            xcb_ungrab_key(m_connection, code, m_root,
                           static_cast<std::uint16_t>(grab.modifiers | extra));
}

void X11Hotkeys::Unregister(int id) {
    auto it = m_grabs.find(id);
    if (it == m_grabs.end())
        return;
    ungrab(it->second);
    xcb_flush(m_connection);
    m_grabs.erase(it);
}

bool X11Hotkeys::IsRegistered(int id) const {
    return m_grabs.count(id) != 0;
}

bool X11Hotkeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // Nothing is consumed while no key is registered.
    if (eventType != "xcb_generic_event_t" || m_grabs.empty())
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Only presses reported on the root window are considered; that is the window the grabs were
    // made on.
    if (press->event != m_root)
        return false;
    // Lock bits are masked off, so a press with NumLock or CapsLock on still matches the modifiers
    // recorded at registration.
    const std::uint16_t modifiers = press->state & kRelevantModifiers;
    // The first grab with exactly these modifiers and this keycode wins. Its handler call is
    // queued with m_deliveries as the context, so a call still pending when this object is
    // destroyed is dropped with it.
    for (const auto& [id, grab] : m_grabs) {
        if (grab.modifiers != modifiers || std::find(grab.keycodes.begin(), grab.keycodes.end(),
                                                     press->detail) == grab.keycodes.end())
            continue;
        // Delivered like a posted message, so a handler may open dialogs
        // without running inside the event filter.
        if (m_handler)
            QMetaObject::invokeMethod(
                &m_deliveries, [this, id = id] { m_handler(id); }, Qt::QueuedConnection);
        // The press is consumed, so Qt never sees it.
        return true;
    }
    return false;
}

} // namespace x11
} // namespace tandrel
