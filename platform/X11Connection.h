#pragma once
// Access to the X server the application runs on; null when not on X11.

struct xcb_connection_t;
struct _XDisplay;

namespace tandrel::x11 {

xcb_connection_t* connection();
_XDisplay* display();
unsigned int rootWindow();

} // namespace tandrel::x11
