/*
 * Answers the desktop geometry queries on top of the X11 tree helpers and converts their
 * rectangles to QRect; without an X connection each call gives 0 or nullopt. For picking, the
 * accessible element under the point is tried first, and window geometry is only the fallback.
 */
#include "DesktopWindows.h"

#include "X11Connection.h"
#include "X11Tree.h"

#include <xcb/xcb.h>

namespace tandrel::desktop {

namespace {

QRect toQRect(const x11tree::Rect& r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

} // namespace

WindowHandle TopLevelAt(QPoint p, WindowHandle exclude) {
    xcb_connection_t* c = x11::connection();
    if (!c)
        return 0;
    // Maps exclude to its top-level, so the overlay's whole tree is looked through, not just that
    // one window.
    const xcb_window_t skip = exclude ? x11tree::TopLevel(c, exclude) : 0;
    return x11tree::ChildAt(c, x11tree::Root(c), p.x(), p.y(), skip);
}

std::optional<QRect> WindowRect(WindowHandle window) {
    xcb_connection_t* c = x11::connection();
    if (!c || !window)
        return std::nullopt;
    const std::optional<x11tree::Rect> r = x11tree::WindowRect(c, window);
    return r ? std::optional<QRect>(toQRect(*r)) : std::nullopt;
}

std::optional<QRect> PickRectAt(QPoint p, WindowHandle exclude) {
    xcb_connection_t* c = x11::connection();
    if (!c)
        return std::nullopt;
    const xcb_window_t root = x11tree::Root(c);
    const xcb_window_t skip = exclude ? x11tree::TopLevel(c, exclude) : 0;
    const xcb_window_t under = x11tree::DeepestAt(c, p.x(), p.y(), skip);
    // The root means only the desktop is under the point, so no accessible element is asked for.
    if (under != root) {
        if (std::optional<QRect> element = AccessibleRectAt(p, under);
            element && element->width() > 0 && element->height() > 0)
            return element;
    }
    // An application's own window gets the frame its window manager draws.
    const bool managed = under != root && x11tree::ClientWindow(c, under) == under;
    std::optional<x11tree::Rect> r =
        managed ? x11tree::FramedRect(c, under) : x11tree::WindowRect(c, under);
    // A window with no area, such as 0 by 20, gives way to its parent's rectangle.
    if (r && (r->width() < 1 || r->height() < 1))
        r = x11tree::WindowRect(c, x11tree::Parent(c, under));
    return r ? std::optional<QRect>(toQRect(*r)) : std::nullopt;
}

} // namespace tandrel::desktop
