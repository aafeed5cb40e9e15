#pragma once
// Windows of the desktop seen as rectangles in screen coordinates, for
// picking a window to record and for following it: which window is under a
// point, where a window is now. Geometry only. X11 (and AT-SPI for elements
// inside windows) today; another backend can stand behind the same calls.

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <optional>

namespace tandrel::desktop {

using WindowHandle = std::uint32_t;

// The top-level window drawn at the point (its frame where a window manager
// draws one), looking through the top-level that holds `exclude`; 0 when
// only the desktop is there or there is no display.
WindowHandle TopLevelAt(QPoint screenPoint, WindowHandle exclude = 0);
// Where the window is now; nullopt when it is gone.
std::optional<QRect> WindowRect(WindowHandle window);

// What window picking snaps to at the point: the accessible element there
// when the desktop runs an accessibility bus and the application under the
// point answers it; otherwise the window under the point, a top-level with
// its frame, or its parent when the window is smaller than a pixel. The
// top-level holding `exclude` (the picking overlay) never counts.
std::optional<QRect> PickRectAt(QPoint screenPoint, WindowHandle exclude);

// The accessible element at the point inside the application that owns
// `window` (by its process), through AT-SPI; nullopt when there is no
// accessibility bus, no such application, or it does not answer in time.
std::optional<QRect> AccessibleRectAt(QPoint screenPoint, WindowHandle window);

} // namespace tandrel::desktop
