// The hook's thread owns a connection of its own and listens to structure
// changes of the root window's children (the top-level windows or their
// frames) and to title and class changes of the applications' windows.

#include "winhook.h"

#include "MessengerPatterns.h"
#include "X11Tree.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace {

using tandrel::x11tree::Rect;

// The atom is created when it does not exist yet (only_if_exists is 0). A failed reply gives
// XCB_ATOM_NONE, and the unique_ptr frees the reply either way.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Wherever both locks are held, m_control is taken before m_state. The hook's thread only ever
// takes m_state.
class Hook {
public:
    ~Hook() { Stop(); }

    // A second call only swaps the receiver. Otherwise the connection and the eventfd must both
    // exist before any state is set, so a failure leaves the hook stopped with nothing to undo.
    // The thread starts last, after every field it reads is set.
    bool Start(xcb_window_t receiver) {
        std::lock_guard control(m_control);
        if (m_thread.joinable()) {
            std::lock_guard lock(m_state);
            m_receiver = receiver;
            return true;
        }
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            xcb_disconnect(c);
            return false;
        }
        {
            std::lock_guard lock(m_state);
            m_c = c;
            m_receiver = receiver;
            // A baseline read now, so a later configure event reports a move only when the
            // position differs from it.
            m_trackedRect = tandrel::x11tree::WindowRect(c, m_tracked);
        }
        m_root = tandrel::x11tree::Root(c);
        m_messageAtom = internAtom(c, WINHOOK_MESSAGE_ATOM);
        m_nameAtom = internAtom(c, "_NET_WM_NAME");
        m_wake = wake;
        m_stop = false;
        // Substructure events on the root give the map, unmap, destroy and configure events of
        // every top-level child.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    void Stop() {
        std::lock_guard control(m_control);
        if (!m_thread.joinable())
            return;
        m_stop = true;
        // Wakes poll so the thread sees m_stop. The join comes before xcb_disconnect because the
        // thread uses the connection until it returns.
        Wake();
        m_thread.join();
        std::lock_guard lock(m_state);
        xcb_disconnect(m_c);
        m_c = nullptr;
        close(m_wake);
        m_wake = -1;
        // Both sets belong to the old connection, so a restart selects events again and can report
        // windows anew. m_tracked is kept.
        m_watched.clear();
        m_reported.clear();
    }

    void SetTracked(xcb_window_t window) {
        std::lock_guard control(m_control);
        {
            std::lock_guard lock(m_state);
            m_tracked = window;
            m_trackedRect = m_c ? tandrel::x11tree::WindowRect(m_c, window) : std::nullopt;
        }
        // The reply above may have queued events the thread has not seen.
        Wake();
    }

    void MessengerRect(std::int32_t* rect) {
        std::lock_guard lock(m_state);
        rect[0] = m_messengerRect.left;
        rect[1] = m_messengerRect.top;
        rect[2] = m_messengerRect.right;
        rect[3] = m_messengerRect.bottom;
    }

    std::int32_t MessengerKind() {
        std::lock_guard lock(m_state);
        return m_messengerKind;
    }

    int SetPatterns(const char* text) {
        // Parsing happens outside the lock, so the thread's matching waits only for the swap. A
        // bad text leaves patterns empty, so Match gives 0 for every window until a good text
        // arrives.
        winhook::MessengerPatterns patterns;
        const int bad = patterns.Parse(text ? std::string_view(text) : std::string_view());
        std::lock_guard lock(m_state);
        m_patterns = std::move(patterns);
        return bad;
    }

private:
    void Wake() {
        if (m_wake >= 0) {
            const std::uint64_t one = 1;
            // Adds one to the eventfd counter, which makes it readable for poll. The result is
            // ignored.
            [[maybe_unused]] const ssize_t n = write(m_wake, &one, sizeof one);
        }
    }

    void Run() {
        xcb_connection_t* c = m_c;
        // Windows already there when the hook starts did not appear now; only
        // a later change of their title can make them a video call.
        for (xcb_window_t top : Children(m_root))
            if (tandrel::x11tree::IsViewable(c, top))
                Consider(top, false);
        // Events that xcb has already read off the socket sit in its queue and would not wake
        // poll, so the queue is drained first. The flush then sends requests queued by Consider
        // before blocking.
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {m_wake, POLLIN, 0}};
        while (!m_stop) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                Handle(event);
                std::free(event);
            }
            // A broken connection ends the thread; Stop still joins it and disconnects.
            if (xcb_connection_has_error(c))
                break;
            xcb_flush(c);
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = read(m_wake, &count, sizeof count);
            }
        }
    }

    std::set<xcb_window_t> Children(xcb_window_t w) {
        std::set<xcb_window_t> out;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_c, xcb_query_tree(m_c, w), nullptr), &std::free);
        if (tree) {
            const xcb_window_t* kids = xcb_query_tree_children(tree.get());
            out.insert(kids, kids + xcb_query_tree_children_length(tree.get()));
        }
        return out;
    }

    void Handle(const xcb_generic_event_t* event) {
        // The mask drops the bit that marks events sent by xcb_send_event, so those are handled
        // like the server's own.
        switch (event->response_type & 0x7f) {
        case XCB_MAP_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            // Only maps of root children count. A watched client's own map arrives with event
            // equal to the client.
            if (e->event == m_root)
                Consider(e->window, true);
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            // Shown again later, it appears again.
            const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
            if (e->event == m_root)
                m_reported.erase(e->window);
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            // Any destroyed window leaves m_watched, so a reused id gets its event mask set again.
            m_watched.erase(e->window);
            // Every destroyed top-level is reported, messenger or not.
            if (e->event == m_root) {
                m_reported.erase(e->window);
                Post(WINHOOK_EVENT, WINHOOK_WINDOW_DESTROYED, e->window);
            }
            break;
        }
        // Any of these may change the tracked window's position; CheckTracked decides whether it
        // did.
        case XCB_CONFIGURE_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_GRAVITY_NOTIFY:
            CheckTracked();
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (e->atom == XCB_ATOM_WM_NAME || e->atom == XCB_ATOM_WM_CLASS ||
                e->atom == m_nameAtom) {
                // The property belongs to a client window, but the check runs on its top-level,
                // which is the key of m_reported.
                const xcb_window_t top = tandrel::x11tree::TopLevel(m_c, e->window);
                if (top && tandrel::x11tree::IsViewable(m_c, top))
                    Consider(top, true);
            }
            break;
        }
        default:
            break;
        }
    }

    // A shown top-level: watch its application window's title and class, and
    // report it once while shown when the rules call it a video call.
    void Consider(xcb_window_t top, bool report) {
        // A top-level without a client window is skipped and not watched.
        const xcb_window_t client = tandrel::x11tree::ClientWindow(m_c, top);
        if (!client)
            return;
        // insert().second is true only the first time, so each client gets its mask set once per
        // run.
        if (m_watched.insert(client).second) {
            const std::uint32_t mask =
                XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(m_c, client, XCB_CW_EVENT_MASK, &mask);
        }
        // A window already reported while shown gets nothing more until an unmap or destroy
        // removes it from m_reported.
        if (m_reported.count(top))
            return;
        const tandrel::x11tree::WindowClass cls = tandrel::x11tree::ClassOf(m_c, client);
        const std::string title = tandrel::x11tree::TitleOf(m_c, client);
        int kind = 0;
        {
            std::lock_guard lock(m_state);
            // Under m_state because SetPatterns may replace m_patterns from another thread.
            kind = m_patterns.Match(cls.instance, cls.name, title);
        }
        if (!kind)
            return;
        // The window is marked even when no message follows. A window that already matches when
        // the hook starts, or whose geometry cannot be read, stays silent until it is unmapped and
        // shown again.
        m_reported.insert(top);
        if (!report)
            return;
        const std::optional<Rect> rect = tandrel::x11tree::WindowRect(m_c, top);
        if (!rect)
            return;
        {
            std::lock_guard lock(m_state);
            // Stored before Post, so the receiver's queries after the message see this window.
            m_messengerKind = kind;
            m_messengerRect = *rect;
        }
        Post(WINHOOK_EVENT, WINHOOK_MESSENGER_APPEARED, 0);
    }

    void CheckTracked() {
        bool moved = false;
        {
            std::lock_guard lock(m_state);
            if (!m_tracked)
                return;
            // The geometry request runs while m_state is held, so SetTracked cannot change
            // m_tracked in between.
            const std::optional<Rect> now = tandrel::x11tree::WindowRect(m_c, m_tracked);
            if (!now)
                return;
            // Only the top-left corner counts: (10,20) to (10,25) is a move, while a resize that
            // keeps (10,20) is not. The new rect is stored either way.
            moved = !m_trackedRect || now->left != m_trackedRect->left ||
                    now->top != m_trackedRect->top;
            m_trackedRect = now;
        }
        if (moved)
            Post(WINHOOK_MOVE, 0, 0);
    }

    void Post(std::uint32_t message, std::uint32_t first, std::uint32_t second) {
        xcb_window_t receiver = 0;
        {
            std::lock_guard lock(m_state);
            receiver = m_receiver;
        }
        if (!receiver)
            return;
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = receiver;
        e.type = m_messageAtom;
        e.data.data32[0] = message;
        e.data.data32[1] = first;
        e.data.data32[2] = second;
        // No event mask: the event goes to the client that made the window.
        xcb_send_event(m_c, 0, receiver, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(m_c);
    }

    std::mutex m_control; // Start and Stop
    std::mutex m_state;   // what other threads read and set
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_receiver = 0;
    xcb_window_t m_tracked = 0;
    std::optional<Rect> m_trackedRect;
    std::int32_t m_messengerKind = 0;
    Rect m_messengerRect;
    winhook::MessengerPatterns m_patterns;

    // Set before the thread starts, then read by it alone.
    xcb_window_t m_root = 0;
    xcb_atom_t m_messageAtom = XCB_ATOM_NONE;
    xcb_atom_t m_nameAtom = XCB_ATOM_NONE;
    int m_wake = -1;
    // Atomic because Stop sets it from another thread while Run reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // The thread's own.
    std::set<xcb_window_t> m_watched;
    // Top-levels reported while shown. Unlike m_watched, these hold top-level or frame ids, not
    // client ids.
    std::set<xcb_window_t> m_reported;
};

Hook& hook() {
    // Destroyed at exit, which ends a running thread cleanly.
    static Hook instance;
    return instance;
}

} // namespace

extern "C" {

int32_t HookStart(uint32_t receiver) {
    return hook().Start(receiver) ? 1 : 0;
}

void HookStop(void) {
    hook().Stop();
}

void HookSetTrackedWindow(uint32_t window) {
    hook().SetTracked(window);
}

void HookGetMessengerRect(int32_t* rect) {
    if (rect)
        hook().MessengerRect(rect);
}

int32_t HookGetMessengerKind(void) {
    return hook().MessengerKind();
}

// A null text counts as empty: no rules and a result of 0.
int32_t HookSetMessengerPatterns(const char* text) {
    return hook().SetPatterns(text);
}

} // extern "C"
