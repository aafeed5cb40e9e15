#pragma once
// The X window tree read through any xcb connection: which window lies under
// a point, where a window is, its parent and top-level, its class and title.
// Geometry, class and title only: nothing here reads what a window shows.
// Plain xcb, so the window hook library shares it with the program. Every
// function copes with windows that vanish meanwhile (0, empty or nullopt).

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel::x11tree {

// Screen rectangle; right and bottom exclusive.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool contains(std::int32_t x, std::int32_t y) const {
        return left <= x && x < right && top <= y && y < bottom;
    }
    bool operator==(const Rect&) const = default;
};

xcb_window_t Root(xcb_connection_t* c);
// The window's outer rectangle (border included) in root coordinates.
std::optional<Rect> WindowRect(xcb_connection_t* c, xcb_window_t w);
// 0 for the root window and for windows that are gone.
xcb_window_t Parent(xcb_connection_t* c, xcb_window_t w);
// The outermost ancestor below the root (the window itself when the root is
// its parent): with a window manager the frame, without one the window.
xcb_window_t TopLevel(xcb_connection_t* c, xcb_window_t w);
// The topmost viewable window drawn at the root point among the children of
// `parent` (skipping `skip` and windows that take no pictures); 0 when none.
xcb_window_t ChildAt(xcb_connection_t* c, xcb_window_t parent, std::int32_t x, std::int32_t y,
                     xcb_window_t skip = 0);
// The deepest viewable window at the root point, leaving out the top-level
// `skipTopLevel`; the root itself when nothing else is there.
xcb_window_t DeepestAt(xcb_connection_t* c, std::int32_t x, std::int32_t y,
                       xcb_window_t skipTopLevel = 0);
bool IsViewable(xcb_connection_t* c, xcb_window_t w);

// The application's window inside a top-level: the top-level itself or the
// first descendant (two levels down at most) that the window manager manages
// (WM_STATE) or that names its class; 0 when none.
xcb_window_t ClientWindow(xcb_connection_t* c, xcb_window_t topLevel);
// WM_CLASS: instance and class name; empty when not set.
struct WindowClass {
    std::string instance;
    std::string name;
};
WindowClass ClassOf(xcb_connection_t* c, xcb_window_t w);
// _NET_WM_NAME (UTF-8), else WM_NAME; at most a few kilobytes.
std::string TitleOf(xcb_connection_t* c, xcb_window_t w);
// The client's rectangle grown by the frame the window manager draws around
// it (_NET_FRAME_EXTENTS); the plain rectangle when it announces none.
std::optional<Rect> FramedRect(xcb_connection_t* c, xcb_window_t w);

} // namespace tandrel::x11tree
