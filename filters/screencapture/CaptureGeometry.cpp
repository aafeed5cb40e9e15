/*
 * Turns the asked rectangle into the one to capture, clips it to the screen, and writes the
 * clipped pixels into a frame of the full rectangle's size with black around them. placeOnScreen's
 * frameX and frameY are the offsets placeInFrame takes.
 */
#include "CaptureGeometry.h"

#include <algorithm>
#include <cstring>

namespace tandrel::screen {

Rect captureRect(const Rect& asked, int screenWidth, int screenHeight) {
    if (asked.width() < 1 || asked.height() < 1)
        return {0, 0, screenWidth, screenHeight};
    return asked;
}

Placement placeOnScreen(const Rect& capture, int screenWidth, int screenHeight) {
    const Rect on{std::max(capture.left, 0), std::max(capture.top, 0),
                  std::min(capture.right, screenWidth), std::min(capture.bottom, screenHeight)};
    if (on.empty())
        return {};
    // These are the offsets of the clipped part inside the frame. A capture starting at x = -100
    // clips to left 0, so its pixels begin 100 columns into the frame.
    return {on, on.left - capture.left, on.top - capture.top};
}

void placeInFrame(const Image& part, int x, int y, const Image& frame) {
    const bool any = part.width > 0 && part.height > 0;
    const std::size_t rowBytes = std::size_t(frame.width) * 4;
    for (int r = 0; r < frame.height; ++r) {
        std::uint8_t* out = frame.row(r);
        if (!any || r < y || r >= y + part.height) {
            std::memset(out, 0, rowBytes);
            continue;
        }
        const std::size_t before = std::size_t(x) * 4;
        const std::size_t middle = std::size_t(part.width) * 4;
        std::memset(out, 0, before);
        std::memcpy(out + before, part.row(r - y), middle);
        std::memset(out + before + middle, 0, rowBytes - before - middle);
    }
}

} // namespace tandrel::screen
