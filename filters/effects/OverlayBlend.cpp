/*
 * Turns logos into premultiplied ARGB and alpha-blends them into video frames with integer "over"
 * compositing. PremultiplyPicture builds the ARGB words from decoded picture bytes. PrepareYuv
 * derives per-pixel luma and alpha from those words, plus chroma and mean alpha for each 2 x 2
 * block of the frame's grid, and marks the overlay ready. The two Blend overloads then write into
 * packed RGB or 4:2:0 frames, clipping the overlay to the frame on every call. The YUV Blend reads
 * only the prepared planes, so PrepareYuv has to run after argb last changed and for the frame's
 * matrix.
 */
#include "OverlayBlend.h"

#include <algorithm>
#include <cmath>

namespace tandrel::effects {

namespace {

// x / 255 rounded, for x up to 255 * 255.
inline unsigned div255(unsigned x) {
    // Adding 128 rounds, and adding x >> 8 stands in for the division. For 255 * 255 = 65025, x
    // becomes 65153, 65153 + 254 = 65407, and 65407 >> 8 = 255. For 128 * 255 the result is 128.
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Halves with rounding toward minus infinity, unlike integer division: -3 gives -2 and 3 gives 1.
// So a logo at x = -3 starts in chroma column -2, the column that holds frame columns -4 and -3.
inline int floorHalf(long long v) {
    return int(v >= 0 ? v / 2 : -((-v + 1) / 2));
}

// The part of [start, start + length) that lies in [0, limit).
struct Span {
    int from = 0;
    int to = 0;
    bool empty() const { return from >= to; }
};
// Works in long long so start + length cannot overflow int. For start -5, length 20 and limit 10
// the span is [0, 10); a logo wholly outside gives the empty Span {0, 0}.
Span clip(long long start, long long length, int limit) {
    const long long from = std::max<long long>(start, 0);
    const long long to = std::min<long long>(start + length, limit);
    return from < to ? Span{int(from), int(to)} : Span{};
}

struct Yuv {
    double y, u, v;
};
// Takes straight, not premultiplied, 0..255 components; kg = 1 - kr - kb. Cb and Cr come out in
// about -127.5..127.5, then are either offset by 128 for full range or squeezed so luma spans
// 16..235 and chroma 16..240.
Yuv toYuv(double r, double g, double b, const YuvMatrix& m) {
    const double kg = 1.0 - m.kr - m.kb;
    const double ey = m.kr * r + kg * g + m.kb * b;
    const double cb = (b - ey) / (2.0 * (1.0 - m.kb));
    const double cr = (r - ey) / (2.0 * (1.0 - m.kr));
    if (m.fullRange)
        return {ey, 128.0 + cb, 128.0 + cr};
    return {16.0 + ey * 219.0 / 255.0, 128.0 + cb * 224.0 / 255.0, 128.0 + cr * 224.0 / 255.0};
}

// Rounds and saturates, so results of the floating maths that fall a little outside 0..255 still
// land in a byte.
inline std::uint8_t byte(double v) {
    return std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

} // namespace

void PrepareYuv(Overlay& o, const YuvMatrix& matrix) {
    const std::size_t n = std::size_t(o.width) * std::size_t(o.height);
    o.lumaA.assign(n, 0);
    o.alpha.assign(n, 0);
    // Premultiplied chroma per pixel first, then summed over the frame's 2 x 2 blocks.
    std::vector<double> ua(n, 0.0), va(n, 0.0);
    // The loop also stops at argb.size(), so a short argb leaves the remaining pixels fully
    // transparent.
    for (std::size_t i = 0; i < n && i < o.argb.size(); ++i) {
        const std::uint32_t p = o.argb[i];
        const unsigned a = p >> 24;
        // A == 0 would divide by zero below; such pixels keep alpha, luma and chroma at 0.
        if (a == 0)
            continue;
        // Each pixel is unpremultiplied first, so the matrix sees its true colour, and
        // premultiplied again afterwards. Luma is stored as Y * a / 255, while chroma is kept as U
        // * a in doubles so the block sums below lose nothing to rounding.
        const double scale = 255.0 / a;
        const Yuv c = toYuv(((p >> 16) & 0xFF) * scale, ((p >> 8) & 0xFF) * scale,
                            (p & 0xFF) * scale, matrix);
        o.alpha[i] = std::uint8_t(a);
        o.lumaA[i] = byte(c.y * a / 255.0);
        ua[i] = c.u * a;
        va[i] = c.v * a;
    }
    // The chroma blocks follow the frame's grid, not the overlay's. For x = 3 and width 4 the
    // pixels are frame columns 3..6: chromaX = 1 and the last block is floorHalf(6) = 3, so
    // chromaWidth = 3 and each outer block holds one overlay column.
    o.chromaX = floorHalf(o.x);
    o.chromaY = floorHalf(o.y);
    o.chromaWidth = o.width > 0 ? floorHalf(o.x + (long long)o.width - 1) - o.chromaX + 1 : 0;
    o.chromaHeight = o.height > 0 ? floorHalf(o.y + (long long)o.height - 1) - o.chromaY + 1 : 0;
    const std::size_t blocks = std::size_t(o.chromaWidth) * std::size_t(o.chromaHeight);
    o.uA.assign(blocks, 0);
    o.vA.assign(blocks, 0);
    o.chromaAlpha.assign(blocks, 0);
    for (int by = 0; by < o.chromaHeight; ++by) {
        for (int bx = 0; bx < o.chromaWidth; ++bx) {
            double su = 0, sv = 0;
            unsigned sa = 0;
            for (int d = 0; d < 4; ++d) {
                // Corner d (0..3) picks column offset d & 1 and row offset d >> 1. Corners outside
                // the overlay count as transparent and add nothing.
                const long long px = 2LL * (o.chromaX + bx) + (d & 1) - o.x;
                const long long py = 2LL * (o.chromaY + by) + (d >> 1) - o.y;
                if (px < 0 || py < 0 || px >= o.width || py >= o.height)
                    continue;
                const std::size_t i = std::size_t(py) * std::size_t(o.width) + std::size_t(px);
                su += ua[i];
                sv += va[i];
                sa += o.alpha[i];
            }
            const std::size_t k = std::size_t(by) * std::size_t(o.chromaWidth) + std::size_t(bx);
            // The sum is always divided by 4, not by the number of corners found, so a
            // half-covered edge block is half as opaque; the + 2 rounds. uA and vA end up as mean
            // premultiplied chroma in 0..255, so a neutral 128 at alpha 255 stores 128.
            o.chromaAlpha[k] = std::uint8_t((sa + 2) / 4);
            o.uA[k] = byte(su / 4.0 / 255.0);
            o.vA[k] = byte(sv / 4.0 / 255.0);
        }
    }
    o.matrix = matrix;
    o.yuvReady = true;
}

// Premultiplied over: dst = src + dst * (255 - a) / 255 for each colour byte. An opaque pixel
// replaces the frame byte, a = 0 leaves it alone, and an argb shorter than width * height draws
// nothing.
void Blend(const Overlay& o, const PackedFrame& f) {
    const Span cols = clip(o.x, o.width, f.width);
    const Span rows = clip(o.y, o.height, f.height);
    if (cols.empty() || rows.empty() || o.argb.size() < std::size_t(o.width) * o.height)
        return;
    for (int r = rows.from; r < rows.to; ++r) {
        // Src starts at the first overlay pixel inside the frame; for o.x = -5 it skips 5 words of
        // each row.
        const std::uint32_t* src = o.argb.data() + std::size_t(r - o.y) * std::size_t(o.width) +
                                   std::size_t(cols.from - o.x);
        std::uint8_t* dst = f.data + std::size_t(r) * std::size_t(f.stride) +
                            std::size_t(cols.from) * std::size_t(f.pixelStride);
        for (int c = cols.from; c < cols.to; ++c, ++src, dst += f.pixelStride) {
            const std::uint32_t p = *src;
            const unsigned a = p >> 24;
            if (a == 0)
                continue;
            const unsigned keep = 255 - a;
            // Premultiplied colour is at most a, and div255(dst * keep) is at most 255 - a, so the
            // sum fits in a byte.
            dst[f.r] = std::uint8_t(((p >> 16) & 0xFF) + div255(dst[f.r] * keep));
            dst[f.g] = std::uint8_t(((p >> 8) & 0xFF) + div255(dst[f.g] * keep));
            dst[f.b] = std::uint8_t((p & 0xFF) + div255(dst[f.b] * keep));
        }
    }
}

// Luma is blended per pixel with the pixel's own alpha, and chroma per block with the block's mean
// alpha.
void Blend(const Overlay& o, const Yuv420Frame& f) {
    if (!o.yuvReady)
        return;
    const Span cols = clip(o.x, o.width, f.width);
    const Span rows = clip(o.y, o.height, f.height);
    if (cols.empty() || rows.empty())
        return;
    for (int r = rows.from; r < rows.to; ++r) {
        const std::size_t at = std::size_t(r - o.y) * std::size_t(o.width) + (cols.from - o.x);
        const std::uint8_t* la = o.lumaA.data() + at;
        const std::uint8_t* al = o.alpha.data() + at;
        std::uint8_t* dst = f.y + std::size_t(r) * std::size_t(f.yStride) + cols.from;
        for (int c = cols.from; c < cols.to; ++c, ++la, ++al, ++dst) {
            if (*al)
                *dst = std::uint8_t(*la + div255(*dst * (255u - *al)));
        }
    }
    // Chroma planes are (w + 1) / 2 by (h + 1) / 2, so a frame 5 pixels wide has 3 chroma columns
    // and the last one is still written.
    const Span ccols = clip(o.chromaX, o.chromaWidth, (f.width + 1) / 2);
    const Span crows = clip(o.chromaY, o.chromaHeight, (f.height + 1) / 2);
    for (int r = crows.from; r < crows.to; ++r) {
        const std::size_t at =
            std::size_t(r - o.chromaY) * std::size_t(o.chromaWidth) + (ccols.from - o.chromaX);
        std::uint8_t* u = f.u + std::size_t(r) * std::size_t(f.uStride);
        std::uint8_t* v = f.v + std::size_t(r) * std::size_t(f.vStride);
        for (int c = ccols.from; c < ccols.to; ++c) {
            const std::size_t k = at + std::size_t(c - ccols.from);
            const unsigned a = o.chromaAlpha[k];
            if (!a)
                continue;
            // With chromaStep 2 this steps over NV12's interleaved pairs, where v is u + 1 in the
            // same plane.
            std::uint8_t& du = u[std::size_t(c) * std::size_t(f.chromaStep)];
            std::uint8_t& dv = v[std::size_t(c) * std::size_t(f.chromaStep)];
            // The sum is capped at 255 before the narrowing cast, so it can never wrap to a small
            // value.
            du = std::uint8_t(std::min(255u, o.uA[k] + div255(du * (255u - a))));
            dv = std::uint8_t(std::min(255u, o.vA[k] + div255(dv * (255u - a))));
        }
    }
}

// Returns an empty vector for null pixels, a non-positive size, or channels other than 3 or 4.
// Alpha comes from the fourth byte or is 255, becomes 0 where the RGB matches the key, is scaled
// by opacity, and then premultiplies the colour. With a = 255 and opacity 128, a becomes 128 and a
// red of 200 becomes 100.
std::vector<std::uint32_t> PremultiplyPicture(const std::uint8_t* pixels, int width, int height,
                                              int stride, int channels, bool useKey,
                                              std::uint32_t keyColour, int opacity) {
    std::vector<std::uint32_t> out;
    if (!pixels || width <= 0 || height <= 0 || (channels != 3 && channels != 4))
        return out;
    out.resize(std::size_t(width) * std::size_t(height));
    // Opacity is clamped first, so values out of range give fully clear or fully opaque pixels
    // instead of wrapping.
    const unsigned scale = unsigned(std::clamp(opacity, 0, 255));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = pixels + std::size_t(y) * std::size_t(stride);
        std::uint32_t* o = out.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x, p += channels) {
            const unsigned r = p[0], g = p[1], b = p[2];
            unsigned a = channels == 4 ? p[3] : 255u;
            // Packing r | g << 8 | b << 16 matches keyColour's layout with red in the low byte;
            // its top byte is masked off.
            if (useKey && (r | (g << 8) | (b << 16)) == (keyColour & 0xFFFFFF))
                a = 0;
            a = div255(a * scale);
            o[x] = (a << 24) | (div255(r * a) << 16) | (div255(g * a) << 8) | div255(b * a);
        }
    }
    return out;
}

} // namespace tandrel::effects
