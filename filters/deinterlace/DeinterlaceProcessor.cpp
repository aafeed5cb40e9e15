#include "DeinterlaceProcessor.h"

#include <algorithm>
#include <cstring>

// Row kernels get an AVX2 clone next to the baseline one where the compiler supports it.
#if defined(__x86_64__) && defined(__GNUC__)
#define TANDREL_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define TANDREL_KERNEL
#endif

namespace tandrel::deinterlace {

namespace {

constexpr std::uint32_t kGrey = 0x007F7F7F;

inline int channel(std::uint32_t p, int c) {
    return int((p >> (8 * c)) & 0xFF);
}

// Any of blue, green, red further apart than `t`, where 0 <= t < 255.
inline std::uint8_t differ(std::uint32_t a, std::uint32_t b, int t) {
    std::uint8_t any = 0;
    for (int c = 0; c < 3; ++c) {
        const int d = channel(a, c) - channel(b, c);
        any |= std::uint8_t((d < 0 ? -d : d) > t);
    }
    return any;
}

inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return ((a >> 2) & 0x3F3F3F) + ((c >> 2) & 0x3F3F3F) + ((b >> 1) & 0x7F7F7F);
}

inline std::uint32_t average(std::uint32_t a, std::uint32_t c) {
    return ((a >> 1) & 0x7F7F7F) + ((c >> 1) & 0x7F7F7F);
}

inline std::uint32_t cubic(std::uint32_t a3, std::uint32_t a, std::uint32_t c, std::uint32_t c3) {
    std::uint32_t out = 0;
    for (int ch = 0; ch < 3; ++ch) {
        const int v =
            (5 * (channel(a, ch) + channel(c, ch)) - channel(a3, ch) - channel(c3, ch)) >> 3;
        out |= std::uint32_t(std::clamp(v, 0, 255)) << (8 * ch);
    }
    return out;
}

// Threshold outside 0..254 decides every comparison alike.
int differenceRowConst(std::uint8_t* m, int w, std::uint8_t value) {
    std::memset(m, value, std::size_t(w));
    return value ? w : 0;
}

TANDREL_KERNEL int frameDifferenceRow(const std::uint32_t* c, const std::uint32_t* p,
                                      std::uint8_t* m, int w, int t) {
    int count = 0;
    for (int x = 0; x < w; ++x) {
        const std::uint8_t v = differ(c[x], p[x], t);
        m[x] = v;
        count += v;
    }
    return count;
}

TANDREL_KERNEL int fieldFrameDifferenceRow(const std::uint32_t* c, const std::uint32_t* p,
                                           const std::uint32_t* ref, std::uint8_t* m, int w,
                                           int t) {
    int count = 0;
    for (int x = 0; x < w; ++x) {
        const std::uint8_t v = differ(c[x], p[x], t) & differ(c[x], ref[x], t);
        m[x] = v;
        count += v;
    }
    return count;
}

TANDREL_KERNEL int combRow(const std::uint32_t* above, const std::uint32_t* at,
                           const std::uint32_t* below, std::uint8_t* m, int w, int tt) {
    int count = 0;
    for (int x = 0; x < w; ++x) {
        std::uint8_t v = 0;
        for (int ch = 0; ch < 3; ++ch) {
            const int b = channel(at[x], ch);
            v |= std::uint8_t((channel(below[x], ch) - b) * (channel(above[x], ch) - b) > tt);
        }
        m[x] = v;
        count += v;
    }
    return count;
}

TANDREL_KERNEL void rebuildMask(const std::uint8_t* m0, const std::uint8_t* m1,
                                const std::uint8_t* m2, std::uint8_t* out, int w) {
    for (int x = 0; x < w; ++x)
        out[x] = m0[x] | m1[x] | m2[x];
}

TANDREL_KERNEL void blendRow(const std::uint32_t* a, const std::uint32_t* b, const std::uint32_t* c,
                             const std::uint8_t* rebuild, std::uint32_t still, bool showMotion,
                             std::uint32_t* o, int w) {
    if (!rebuild) {
        for (int x = 0; x < w; ++x)
            o[x] = blend(a[x], b[x], c[x]);
    } else if (showMotion) {
        for (int x = 0; x < w; ++x)
            o[x] = rebuild[x] ? blend(a[x], b[x], c[x]) : still;
    } else {
        for (int x = 0; x < w; ++x)
            o[x] = rebuild[x] ? blend(a[x], b[x], c[x]) : b[x];
    }
}

TANDREL_KERNEL void linearRow(const std::uint32_t* a, const std::uint32_t* b,
                              const std::uint32_t* c, const std::uint8_t* rebuild, std::uint32_t* o,
                              int w) {
    if (!rebuild) {
        for (int x = 0; x < w; ++x)
            o[x] = average(a[x], c[x]);
    } else {
        for (int x = 0; x < w; ++x)
            o[x] = rebuild[x] ? average(a[x], c[x]) : b[x];
    }
}

TANDREL_KERNEL void cubicRow(const std::uint32_t* a3, const std::uint32_t* a,
                             const std::uint32_t* b, const std::uint32_t* c,
                             const std::uint32_t* c3, const std::uint8_t* rebuild, std::uint32_t* o,
                             int w) {
    for (int x = 0; x < w; ++x)
        o[x] = (!rebuild || rebuild[x]) ? cubic(a3[x], a[x], c[x], c3[x]) : b[x];
}

} // namespace

void DeinterlaceProcessor::setFormat(int width, int height, bool deinterlaceAll) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    const std::size_t n = std::size_t(width_) * std::size_t(height_);
    motion_.assign(n, deinterlaceAll ? 1 : 0);
    denoise_.assign(n, 0);
    rebuild_.assign(std::size_t(width_), 0);
    windowSum_.assign(std::size_t(width_), 0);
}

int DeinterlaceProcessor::detectRow(const DeinterlaceSettings& s, const Frame& c, const Frame& p,
                                    int r) {
    const int w = width_;
    std::uint8_t* m = motion_.data() + std::size_t(r) * std::size_t(w);
    const int t = s.threshold;
    if (s.differencingMode == 0 || s.differencingMode == 2) {
        if (t < 0 || t >= 255)
            return differenceRowConst(m, w, t < 0 ? 1 : 0);
        if (s.differencingMode == 0)
            return frameDifferenceRow(c.row(r), p.row(r), m, w, t);
        const std::uint32_t* ref = (r & 1) ? c.row(r - 1) : p.row(r + 1);
        return fieldFrameDifferenceRow(c.row(r), p.row(r), ref, m, w, t);
    }
    if (!(r & 1))
        return differenceRowConst(m, w, 0);
    const long long tt = static_cast<long long>(t) * t;
    if (tt >= 255 * 255)
        return differenceRowConst(m, w, 0);
    return combRow(c.row(r - 1), c.row(r), c.row(r + 1), m, w, int(tt));
}

void DeinterlaceProcessor::outputRow(const DeinterlaceSettings& s, const Frame& c,
                                     const OutFrame& out, int r, bool wholeFrame) {
    const int w = width_;
    const std::uint8_t* rebuild = nullptr;
    if (!wholeFrame) {
        const std::uint8_t* m = motion_.data() + std::size_t(r) * std::size_t(w);
        rebuildMask(m - w, m, m + w, rebuild_.data(), w);
        rebuild = rebuild_.data();
    }
    std::uint32_t* o = out.row(r);
    const std::int32_t mode = s.interpolationMode;
    // Values past the known modes blend, so no row is left unwritten.
    if (s.showMotion || (mode != im_Linear && mode != im_Cubic)) {
        blendRow(c.row(r - 1), c.row(r), c.row(r + 1), rebuild, kGrey, s.showMotion, o, w);
        return;
    }
    if (!(r & 1)) {
        std::memcpy(o, c.row(r), std::size_t(w) * 4);
        return;
    }
    if (mode == im_Cubic && r >= 3 && r <= height_ - 4) {
        cubicRow(c.row(r - 3), c.row(r - 1), c.row(r), c.row(r + 1), c.row(r + 3), rebuild, o, w);
        return;
    }
    linearRow(c.row(r - 1), c.row(r), c.row(r + 1), rebuild, o, w);
}

void DeinterlaceProcessor::denoiseMotionMap() {
    const int w = width_, h = height_;
    std::uint8_t* m = motion_.data();
    std::uint8_t* d = denoise_.data();
    std::uint8_t* col = windowSum_.data();
    // Erode: a moving cell stays when at least 10 cells of its 5 x 5 window move.
    for (int r = 0; r < h; ++r) {
        std::fill(col, col + w, 0);
        for (int y = std::max(r - 2, 0); y <= std::min(r + 2, h - 1); ++y) {
            const std::uint8_t* row = m + std::size_t(y) * w;
            for (int x = 0; x < w; ++x)
                col[x] = std::uint8_t(col[x] + row[x]);
        }
        const std::uint8_t* here = m + std::size_t(r) * w;
        std::uint8_t* out = d + std::size_t(r) * w;
        int sum = 0;
        for (int x = 0; x < std::min(2, w); ++x)
            sum += col[x];
        for (int x = 0; x < w; ++x) {
            if (x + 2 < w)
                sum += col[x + 2];
            if (x - 3 >= 0)
                sum -= col[x - 3];
            out[x] = here[x] && sum >= 10;
        }
    }
    // Dilate in place, in raster order: a later still cell clears what an earlier
    // window set.
    for (int r = 0; r < h; ++r) {
        for (int x = 0; x < w; ++x) {
            if (!d[std::size_t(r) * w + x]) {
                m[std::size_t(r) * w + x] = 0;
                continue;
            }
            const int x0 = std::max(x - 2, 0), x1 = std::min(x + 2, w - 1);
            for (int y = std::max(r - 2, 0); y <= std::min(r + 2, h - 1); ++y)
                std::memset(m + std::size_t(y) * w + x0, 1, std::size_t(x1 - x0 + 1));
        }
    }
}

void DeinterlaceProcessor::process(const DeinterlaceSettings& s, const Frame& c, const Frame& p,
                                   const OutFrame& out) {
    const int w = width_, h = height_;
    if (h < 2 || w <= 0)
        return;
    const std::size_t rowBytes = std::size_t(w) * 4;
    std::memcpy(out.row(0), c.row(0), rowBytes);

    // Rows 0 and h - 1 are never counted, so the percentage stays below this bound.
    const long long pixels = static_cast<long long>(w) * h;
    const long long reachable = static_cast<long long>(w) * (h - 2) * 100 / pixels;
    const bool sceneCanChange = s.sceneChangePercentage <= reachable;

    if (!s.deinterlaceAll && !s.denoise && !sceneCanChange) {
        // Single pass: a row's output needs the motion of its two neighbours only.
        if (h > 2)
            detectRow(s, c, p, 1);
        for (int r = 1; r <= h - 2; ++r) {
            if (r + 1 <= h - 2)
                detectRow(s, c, p, r + 1);
            outputRow(s, c, out, r, false);
        }
    } else {
        bool wholeFrame = true;
        if (!s.deinterlaceAll) {
            long long count = 0;
            for (int r = 1; r <= h - 2; ++r)
                count += detectRow(s, c, p, r);
            wholeFrame = count * 100 / pixels >= s.sceneChangePercentage;
        }
        if (s.denoise && !wholeFrame)
            denoiseMotionMap();
        for (int r = 1; r <= h - 2; ++r)
            outputRow(s, c, out, r, wholeFrame);
    }
    std::memcpy(out.row(h - 1), c.row(h - 1), rowBytes);
}

} // namespace tandrel::deinterlace
