#include "CursorBlend.h"

#include <algorithm>

namespace tandrel::screen {

namespace {

// v / 255 rounded, for v up to 255 * 255.
inline unsigned div255(unsigned v) {
    v += 128;
    return (v + (v >> 8)) >> 8;
}

} // namespace

void blendCursor(const Cursor& cursor, const Image& picture, int left, int top) {
    // The pointer image's top left corner, in picture pixels.
    const int ox = cursor.x - cursor.hotX - left;
    const int oy = cursor.y - cursor.hotY - top;
    const int x0 = std::max(ox, 0), x1 = std::min(ox + cursor.width, picture.width);
    const int y0 = std::max(oy, 0), y1 = std::min(oy + cursor.height, picture.height);
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t* src = cursor.pixels + std::ptrdiff_t(y - oy) * cursor.width;
        std::uint8_t* dst = picture.row(y);
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t s = src[x - ox];
            const unsigned a = s >> 24;
            if (a == 0 && (s & 0xFFFFFF) == 0)
                continue;
            std::uint8_t* d = dst + 4 * x;
            const unsigned keep = 255 - a;
            // Premultiplied: the pointer's colour is already scaled by its alpha. Malformed
            // images with colour above alpha are clamped rather than wrapped.
            d[0] = std::uint8_t(std::min(255u, (s & 0xFF) + div255(d[0] * keep)));
            d[1] = std::uint8_t(std::min(255u, ((s >> 8) & 0xFF) + div255(d[1] * keep)));
            d[2] = std::uint8_t(std::min(255u, ((s >> 16) & 0xFF) + div255(d[2] * keep)));
        }
    }
}

} // namespace tandrel::screen
