/*
 * Turns X client messages of a named type into handler calls. The constructor interns the type
 * name, creating the atom if needed, and installs the filter only after that, so m_type is nonzero
 * exactly when the filter is installed. The filter consumes only 32-bit messages of that type
 * addressed to the receiver window and hands on their first three words. Until SetReceiver names a
 * window, nothing is taken.
 */
#include "HookMessages.h"

#include "X11Connection.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tandrel {

HookMessageFilter::HookMessageFilter(const QByteArray& messageType, Handler handler)
    : m_handler(std::move(handler)) {
    xcb_connection_t* c = x11::connection();
    if (!c)
        return;
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c,
                              xcb_intern_atom(c, 0, static_cast<std::uint16_t>(messageType.size()),
                                              messageType.constData()),
                              nullptr),
        &std::free);
    if (!reply || reply->atom == XCB_ATOM_NONE)
        return;
    m_type = reply->atom;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

HookMessageFilter::~HookMessageFilter() {
    if (m_type && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool HookMessageFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!m_type || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Masking with 0x7f clears the bit set on events sent by another client, which is how these
    // messages arrive.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (e->type != m_type || e->format != 32 || !m_receiver || e->window != m_receiver)
        return false;
    if (m_handler)
        m_handler(e->data.data32[0], e->data.data32[1], e->data.data32[2]);
    return true;
}

} // namespace tandrel
