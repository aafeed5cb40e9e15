/*
 * Fetches Qt's X11 native interface on every call, so each function gives null or 0 when there is
 * no QGuiApplication or it is not running on X11; rootWindow takes the root of the first screen.
 */
#include "X11Connection.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace tandrel::x11 {

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

_XDisplay* display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

unsigned int rootWindow() {
    xcb_connection_t* c = connection();
    if (!c)
        return 0;
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.data ? it.data->root : 0;
}

} // namespace tandrel::x11
