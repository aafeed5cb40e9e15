#include "TestWindow.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

TestWindow::TestWindow(const QRect& geometry, QRgb colour, const std::string& instance,
                       const std::string& className, const std::string& title)
    : geometry_(geometry) {
    int screenNumber = 0;
    c_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c_)) {
        error_ = QStringLiteral("cannot open the X display: run the tests through "
                                "scripts/test-env.sh, which starts Xvfb");
        xcb_disconnect(c_);
        c_ = nullptr;
        return;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (; screenNumber > 0; --screenNumber)
        xcb_screen_next(&it);
    id_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {colour & 0xffffff};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, it.data->root, std::int16_t(geometry.x()),
                      std::int16_t(geometry.y()), std::uint16_t(geometry.width()),
                      std::uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
    // WM_CLASS: instance and class, each ending in NUL.
    std::string cls = instance;
    cls.push_back('\0');
    cls += className;
    cls.push_back('\0');
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        std::uint32_t(cls.size()), cls.data());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::uint32_t(title.size()), title.data());
    xcb_map_window(c_, id_);
    Sync();
}

TestWindow::~TestWindow() {
    Destroy();
    // The connection stays to the end of the program: a new connection could
    // get its id range, and a window of a later test the very same id, which
    // would mix that window's reports up with this one's.
    static std::vector<xcb_connection_t*> kept;
    if (c_)
        kept.push_back(c_);
}

void TestWindow::Move(QPoint topLeft) {
    if (!c_ || !id_)
        return;
    const std::uint32_t values[] = {std::uint32_t(topLeft.x()), std::uint32_t(topLeft.y())};
    xcb_configure_window(c_, id_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    geometry_.moveTopLeft(topLeft);
    Sync();
}

void TestWindow::Destroy() {
    if (!c_ || !id_)
        return;
    xcb_destroy_window(c_, id_);
    id_ = 0;
    Sync();
}

void TestWindow::Sync() {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}
