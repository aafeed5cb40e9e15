// Reads pictures of the screen and the mouse pointer from an X server: MIT-SHM into one
// shared segment when the server offers it, plain GetImage otherwise.
#pragma once

#include "CaptureGeometry.h"
#include "CursorBlend.h"
#include "ScreenImage.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::screen {

class XScreenGrabber {
public:
    XScreenGrabber() = default;
    ~XScreenGrabber() { close(); }
    XScreenGrabber(const XScreenGrabber&) = delete;
    XScreenGrabber& operator=(const XScreenGrabber&) = delete;

    // `display` empty means $DISPLAY. On failure `error` says why.
    bool open(const std::string& display, std::string& error);
    void close();
    bool isOpen() const { return bool(conn_); }
    // The name the display was opened under, for messages.
    const std::string& displayName() const { return name_; }

    int screenWidth() const { return screenWidth_; }
    int screenHeight() const { return screenHeight_; }

    // Room for pictures of up to `bytes` bytes: a shared segment, attached until close(),
    // or plain memory when the server has no MIT-SHM (or cannot reach our segment).
    bool reserve(std::size_t bytes, std::string& error);
    bool sharedMemory() const { return shmAddr_ != nullptr; }
    std::uint8_t* memory() const;
    std::size_t memorySize() const { return bytes_; }

    // Reads `area` (which must lie on the screen) into memory(), rows `area.width() * 4`
    // bytes apart. With `cursor`, also fetches the pointer in the same round trip; its
    // pixels stay valid until the next grab. On failure (a lost connection among them)
    // `error` says why.
    bool grab(const Rect& area, Image& picture, Cursor* cursor, std::string& error);

    // Size of the primary output, or of the whole screen when there is none.
    static bool displaySize(const std::string& display, int& width, int& height);

private:
    struct Disconnect {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };

    std::unique_ptr<xcb_connection_t, Disconnect> conn_;
    std::string name_;
    xcb_window_t root_ = 0;
    int screenWidth_ = 0;
    int screenHeight_ = 0;
    bool hasShm_ = false;
    bool hasXFixes_ = false;
    // The shared segment: attached on the server as shmSeg_, in this process at shmAddr_.
    std::uint32_t shmSeg_ = 0;
    void* shmAddr_ = nullptr;
    std::vector<std::uint8_t> plain_;
    std::size_t bytes_ = 0;
    std::unique_ptr<xcb_xfixes_get_cursor_image_reply_t, Free> cursorReply_;
};

} // namespace tandrel::screen
