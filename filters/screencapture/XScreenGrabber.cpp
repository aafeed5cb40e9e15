/*
 * Captures areas of an X server's screen over XCB. open() connects and turns away any screen whose
 * root pixels are not 4-byte BGRx. It also learns whether the MIT-SHM and XFixes extensions
 * answer. reserve() must follow open() to set aside the frame buffer, either a shared segment or a
 * plain vector; grab() then fills that buffer, and optionally the pointer image, in one round
 * trip. The connection, the buffer and the last cursor reply are shared state that close()
 * releases, and open() calls close() first, so a grabber can be reopened. displaySize() stands
 * apart and uses a short-lived connection of its own.
 */
#include "XScreenGrabber.h"

#include <xcb/randr.h>
#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <new>

namespace tandrel::screen {

namespace {

// XCB replies and errors must be released with free; this wrapper does that when its owner leaves
// scope.
template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> Reply<T> reply(T* r) {
    return Reply<T>(r, &std::free);
}

// Used only for messages: an empty display falls back to $DISPLAY, and when that is empty too a
// readable placeholder is returned instead of an empty name.
std::string nameOf(const std::string& display) {
    if (!display.empty())
        return display;
    const char* env = std::getenv("DISPLAY");
    return env && *env ? env : "(none: DISPLAY is not set)";
}

// Counts the requested screen number down while walking the roots; a number past the last screen,
// or a negative one, yields null.
xcb_screen_t* screenOf(xcb_connection_t* c, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (; it.rem; --number, xcb_screen_next(&it))
        if (number == 0)
            return it.data;
    return nullptr;
}

// Only the layout every 24- and 32-bit TrueColor server uses on little-endian machines is
// read directly as BGRx.
bool isBgrx(xcb_connection_t* c, const xcb_screen_t* screen) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    // LSB-first byte order, together with the masks checked below, puts the 32-bit pixel
    // 0x00RRGGBB in memory as B, G, R, pad, which is the order Image expects.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    if (screen->root_depth != 24 && screen->root_depth != 32)
        return false;
    // A 32-bit pixel with 32-bit scanline pad leaves no padding at row ends, so grab() can place
    // rows exactly width * 4 bytes apart.
    bool bpp32 = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth)
            bpp32 = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    if (!bpp32)
        return false;
    // The root visual is searched for in every allowed depth; if it is never found, the screen is
    // rejected.
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                       v.data->red_mask == 0xFF0000 && v.data->green_mask == 0xFF00 &&
                       v.data->blue_mask == 0xFF;
    return false;
}

} // namespace

bool XScreenGrabber::open(const std::string& display, std::string& error) {
    // Drops any earlier connection and buffer, so reserve() has to be called again after each
    // successful open().
    close();
    name_ = nameOf(display);
    int number = 0;
    // xcb_connect stores the screen number named in the display string, for example 1 for ":0.1".
    conn_.reset(xcb_connect(display.empty() ? nullptr : display.c_str(), &number));
    if (xcb_connection_has_error(conn_.get())) {
        conn_.reset();
        error = "Could not open the X display \"" + name_ + "\".";
        return false;
    }
    xcb_screen_t* screen = screenOf(conn_.get(), number);
    if (!screen) {
        conn_.reset();
        error = "The X display \"" + name_ + "\" has no screen " + std::to_string(number) + ".";
        return false;
    }
    if (!isBgrx(conn_.get(), screen)) {
        error = "The X display \"" + name_ + "\" has a " + std::to_string(screen->root_depth) +
                "-bit screen; only 24- and 32-bit TrueColor screens can be recorded.";
        conn_.reset();
        return false;
    }
    // Only these values are kept, since the screen struct lives inside the connection's setup
    // data.
    root_ = screen->root;
    screenWidth_ = screen->width_in_pixels;
    screenHeight_ = screen->height_in_pixels;

    xcb_connection_t* c = conn_.get();
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    // XFixes answers nothing before the version is agreed.
    auto fixesVersion =
        reply(fixes && fixes->present
                  ? xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr)
                  : nullptr);
    auto shmVersion = reply(shm && shm->present
                                ? xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)
                                : nullptr);
    // An extension counts as usable only when its version query got a reply; otherwise the flag
    // stays false, and reserve() and grab() do without that extension.
    hasXFixes_ = bool(fixesVersion);
    hasShm_ = bool(shmVersion);
    return true;
}

void XScreenGrabber::close() {
    cursorReply_.reset();
    if (shmAddr_) {
        // Detaching on the server is skipped once the connection is broken, because no request can
        // go out; the local mapping is removed in either case.
        if (conn_ && !xcb_connection_has_error(conn_.get())) {
            xcb_shm_detach(conn_.get(), shmSeg_);
            xcb_flush(conn_.get());
        }
        shmdt(shmAddr_);
        shmAddr_ = nullptr;
    }
    plain_ = {};
    bytes_ = 0;
    conn_.reset();
}

bool XScreenGrabber::reserve(std::size_t bytes, std::string& error) {
    // Any earlier segment is dropped before the new one is made, so at most one is attached at a
    // time.
    if (shmAddr_) {
        xcb_shm_detach(conn_.get(), shmSeg_);
        shmdt(shmAddr_);
        shmAddr_ = nullptr;
    }
    plain_ = {};
    // bytes_ records the capacity that grab() checks each area against, whichever kind of buffer
    // ends up being used.
    bytes_ = bytes;
    if (hasShm_) {
        // IPC_PRIVATE makes a new segment on each call; mode 0600 gives access to the owning user
        // only.
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* addr = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (addr != reinterpret_cast<void*>(-1)) {
            const std::uint32_t seg = xcb_generate_id(conn_.get());
            // The attach is checked synchronously, so a refusal shows up here rather than as an
            // error on a later grab.
            auto failed = reply(
                xcb_request_check(conn_.get(), xcb_shm_attach_checked(conn_.get(), seg, id, 0)));
            // Once both sides are attached (or the server refused) nobody else needs the id;
            // the segment goes away with the last detach, even if we crash.
            shmctl(id, IPC_RMID, nullptr);
            if (!failed) {
                shmSeg_ = seg;
                shmAddr_ = addr;
                return true;
            }
            shmdt(addr);
        } else if (id >= 0) {
            shmctl(id, IPC_RMID, nullptr);
        }
        // A remote server, or one that may not reach our segment: read through the socket.
        if (xcb_connection_has_error(conn_.get())) {
            error = "Lost the connection to the X display \"" + name_ + "\".";
            return false;
        }
    }
    // Reached without MIT-SHM, or after the shared segment could not be set up.
    try {
        plain_.resize(bytes);
    } catch (const std::bad_alloc&) {
        error = "Not enough memory for " + std::to_string(bytes) + " bytes of screen picture.";
        return false;
    }
    return true;
}

std::uint8_t* XScreenGrabber::memory() const {
    return shmAddr_ ? static_cast<std::uint8_t*>(shmAddr_)
                    : const_cast<std::uint8_t*>(plain_.data());
}

bool XScreenGrabber::grab(const Rect& area, Image& picture, Cursor* cursor, std::string& error) {
    xcb_connection_t* c = conn_.get();
    // Example: a 1920 × 1080 area needs 1920 * 1080 * 4 = 8,294,400 bytes; an area needing more
    // than bytes_ is refused before any request goes out.
    const std::size_t need = std::size_t(area.width()) * std::size_t(area.height()) * 4;
    if (need > bytes_) {
        error = "The screen picture does not fit the memory set aside for it.";
        return false;
    }
    // X requests take 16-bit coordinates and sizes, so these narrowing casts keep their values
    // only while the area lies on the screen.
    const auto x = std::int16_t(area.left), y = std::int16_t(area.top);
    const auto w = std::uint16_t(area.width()), h = std::uint16_t(area.height());
    // Both requests go out before either answer is awaited: one round trip per frame.
    xcb_shm_get_image_cookie_t shmCookie{};
    xcb_get_image_cookie_t plainCookie{};
    // The plane mask ~0u asks for every bit plane; with SHM the server writes the picture at
    // offset 0 of the attached segment.
    if (shmAddr_)
        shmCookie =
            xcb_shm_get_image(c, root_, x, y, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0);
    else
        plainCookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, x, y, w, h, ~0u);
    const bool wantCursor = cursor && hasXFixes_;
    xcb_xfixes_get_cursor_image_cookie_t cursorCookie{};
    if (wantCursor)
        cursorCookie = xcb_xfixes_get_cursor_image(c);

    // e receives the error of the image request only; the cursor reply is fetched without an error
    // pointer.
    xcb_generic_error_t* e = nullptr;
    std::size_t got = 0;
    if (shmAddr_) {
        auto r = reply(xcb_shm_get_image_reply(c, shmCookie, &e));
        // With SHM only the size the server reports can be checked, because the bytes are already
        // in the segment.
        got = r ? r->size : 0;
    } else {
        auto r = reply(xcb_get_image_reply(c, plainCookie, &e));
        if (r) {
            // The plain reply is copied only when it holds exactly need bytes, which the tight row
            // layout makes true for a complete answer.
            got = std::size_t(xcb_get_image_data_length(r.get()));
            if (got == need)
                std::memcpy(plain_.data(), xcb_get_image_data(r.get()), need);
        }
    }
    // Owns the image error, so it is freed on every return path below.
    auto imageError = reply(e);
    if (wantCursor) {
        // The new reply replaces and frees the previous one, which is why the cursor pixels handed
        // out by the last grab stop being valid here.
        cursorReply_.reset(xcb_xfixes_get_cursor_image_reply(c, cursorCookie, nullptr));
        if (cursorReply_) {
            cursor->pixels = xcb_xfixes_get_cursor_image_cursor_image(cursorReply_.get());
            cursor->width = cursorReply_->width;
            cursor->height = cursorReply_->height;
            cursor->hotX = cursorReply_->xhot;
            cursor->hotY = cursorReply_->yhot;
            cursor->x = cursorReply_->x;
            cursor->y = cursorReply_->y;
        } else {
            *cursor = {};
        }
    } else if (cursor) {
        *cursor = {};
    }
    // A broken connection is reported ahead of the image error, since every later grab would fail
    // as well.
    if (xcb_connection_has_error(c)) {
        error = "Lost the connection to the X display \"" + name_ + "\".";
        return false;
    }
    if (imageError || got != need) {
        error = "Could not read the screen of the X display \"" + name_ + "\"" +
                (imageError ? " (X error " + std::to_string(imageError->error_code) + ")."
                            : " (short picture).");
        return false;
    }
    // The stride is width * 4 because isBgrx accepted only 32-bit pixels with 32-bit row padding.
    picture = {memory(), std::ptrdiff_t(area.width()) * 4, area.width(), area.height()};
    return true;
}

bool XScreenGrabber::displaySize(const std::string& display, int& width, int& height) {
    int number = 0;
    // A connection of its own, closed by Disconnect on every return and independent of any open
    // grabber.
    std::unique_ptr<xcb_connection_t, Disconnect> conn(
        xcb_connect(display.empty() ? nullptr : display.c_str(), &number));
    xcb_connection_t* c = conn.get();
    // Only a failed connection or a missing screen returns false; any later RandR step that fails
    // keeps the whole-screen size and still returns true.
    if (xcb_connection_has_error(c))
        return false;
    xcb_screen_t* screen = screenOf(c, number);
    if (!screen)
        return false;
    width = screen->width_in_pixels;
    height = screen->height_in_pixels;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (!randr || !randr->present)
        return true;
    // The primary output needs RandR 1.3.
    auto version =
        reply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 3), nullptr));
    // Any major version above 1 is accepted.
    if (!version || (version->major_version == 1 && version->minor_version < 3))
        return true;
    auto primary = reply(xcb_randr_get_output_primary_reply(
        c, xcb_randr_get_output_primary(c, screen->root), nullptr));
    if (!primary || primary->output == XCB_NONE)
        return true;
    auto output = reply(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, primary->output, XCB_CURRENT_TIME), nullptr));
    if (!output || output->crtc == XCB_NONE)
        return true;
    auto crtc = reply(xcb_randr_get_crtc_info_reply(
        c, xcb_randr_get_crtc_info(c, output->crtc, XCB_CURRENT_TIME), nullptr));
    // Example: two 1920 × 1080 monitors side by side form a 3840 × 1080 screen, and with the left
    // one primary its CRTC gives 1920 × 1080. A CRTC reporting zero size keeps the whole-screen
    // values.
    if (crtc && crtc->width > 0 && crtc->height > 0) {
        width = crtc->width;
        height = crtc->height;
    }
    return true;
}

} // namespace tandrel::screen
