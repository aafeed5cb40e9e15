/*
 * Draws on the X root window through XCB so tests have known pixels to capture, and provides
 * helpers that compare captured colours. The constructor opens a connection that Fill and Warp
 * use. Each of those calls ends with a round trip, so the drawing is done when it returns. Without
 * a display the connection is dropped, error_ keeps the reason, and both calls do nothing.
 * StartMoving runs a thread with its own connection that bounces a square along a track.
 * StopMoving clears moving_ and joins that thread, and the destructor calls it too.
 */
#include "ScreenPainter.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

struct ScreenPainter::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;

    explicit Connection(QString& error, QSize* size = nullptr) {
        int screenNumber = 0;
        // A null display name makes XCB use DISPLAY, and the default screen number is written to
        // screenNumber.
        c = xcb_connect(nullptr, &screenNumber);
        // xcb_connect returns an object even when it fails, and that object still has to be
        // disconnected; c is then nulled to mark the failure.
        if (xcb_connection_has_error(c)) {
            const char* display = std::getenv("DISPLAY");
            error = QStringLiteral("cannot open the X display '%1': run the tests through "
                                   "scripts/test-env.sh, which starts Xvfb")
                        .arg(QString::fromLocal8Bit(display ? display : ""));
            xcb_disconnect(c);
            c = nullptr;
            return;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        // Steps the roots iterator forward to the screen the display named.
        for (; screenNumber > 0; --screenNumber)
            xcb_screen_next(&it);
        root = it.data->root;
        if (size)
            *size = QSize(it.data->width_in_pixels, it.data->height_in_pixels);
    }
    ~Connection() {
        if (c)
            xcb_disconnect(c);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Fill(const QRect& r, QRgb colour) {
        // Alpha is masked off, and the remaining RGB bits are used directly as the pixel value.
        const std::uint32_t pixel = colour & 0xffffff;
        // A graphics context is created and freed for each fill.
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, root, XCB_GC_FOREGROUND, &pixel);
        const xcb_rectangle_t rect{std::int16_t(r.x()), std::int16_t(r.y()),
                                   std::uint16_t(r.width()), std::uint16_t(r.height())};
        xcb_poly_fill_rectangle(c, root, gc, 1, &rect);
        xcb_free_gc(c, gc);
    }
    // A round trip: everything sent before is done when it returns.
    void Sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
};

ScreenPainter::ScreenPainter() : conn_(std::make_unique<Connection>(error_, &size_)) {
    if (!conn_->c)
        conn_.reset();
}

ScreenPainter::~ScreenPainter() {
    StopMoving();
}

void ScreenPainter::Fill(const QRect& area, QRgb colour) {
    if (!conn_)
        return;
    conn_->Fill(area, colour);
    conn_->Sync();
}

void ScreenPainter::Warp(QPoint where) {
    if (!conn_)
        return;
    xcb_warp_pointer(conn_->c, XCB_NONE, conn_->root, 0, 0, 0, 0, std::int16_t(where.x()),
                     std::int16_t(where.y()));
    conn_->Sync();
}

void ScreenPainter::StartMoving(const QRect& track, QRgb background, QRgb colour, int side,
                                int framesPerSecond) {
    StopMoving();
    if (!conn_)
        return;
    Fill(track, background);
    moving_ = true;
    // The thread opens its own connection instead of sharing conn_. moving_ is read once per
    // frame, so StopMoving ends the loop after the current frame.
    mover_ = std::thread([this, track, background, colour, side, framesPerSecond] {
        QString ignored;
        Connection own(ignored);
        if (!own.c)
            return;
        // span is how far the square can travel. It is at least 1, so the modulo below never
        // divides by zero.
        const int span = std::max(1, track.width() - side);
        const auto step = std::chrono::microseconds(1000000 / std::max(1, framesPerSecond));
        auto next = std::chrono::steady_clock::now();
        QRect last;
        for (int n = 0; moving_; ++n) {
            // The square moves 4 pixels a frame and reflects at the ends. With span 100, n=30
            // gives phase 120 and x = track.x() + 80.
            const int phase = (n * 4) % (2 * span);
            const int x = track.x() + (phase < span ? phase : 2 * span - phase);
            const QRect now(x, track.y() + (track.height() - side) / 2, side, side);
            // The previous square is painted over with the background before the new one is drawn,
            // so only one square is visible.
            if (!last.isNull())
                own.Fill(last, background);
            own.Fill(now, colour);
            own.Sync();
            last = now;
            // next advances by a fixed step from the start time rather than from now, so time
            // spent drawing does not lower the frame rate.
            next += step;
            std::this_thread::sleep_until(next);
        }
    });
}

void ScreenPainter::StopMoving() {
    moving_ = false;
    if (mover_.joinable())
        mover_.join();
}

int ColourDistance(QRgb a, QRgb b) {
    // The distance is the largest single-channel difference; #102030 against #152530 gives 5.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

QRgb AverageColour(const QImage& image, const QRect& area) {
    // The area is clipped to the image. An empty intersection runs no loop iterations and n is
    // clamped to 1, so the result is black.
    const QRect r = area.intersected(image.rect());
    long long sum[3] = {};
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            sum[0] += qRed(p);
            sum[1] += qGreen(p);
            sum[2] += qBlue(p);
        }
    }
    // Integer division truncates each channel's mean.
    const long long n = std::max<long long>(1, (long long)r.width() * r.height());
    return qRgb(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n));
}

int PixelsAway(const QImage& image, const QRect& area, QRgb colour, int tolerance) {
    const QRect r = area.intersected(image.rect());
    int away = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            away += ColourDistance(image.pixel(x, y), colour) > tolerance;
    }
    return away;
}

QString ColourText(QRgb c) {
    // Six zero-padded hex digits with alpha dropped, so qRgb(0, 16, 255) gives "#0010ff".
    return QStringLiteral("#%1").arg(c & 0xffffff, 6, 16, QLatin1Char('0'));
}
