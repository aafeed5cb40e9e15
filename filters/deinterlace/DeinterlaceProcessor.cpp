/*
 * Motion-adaptive deinterlacing of 32-bit BGRx frames. process marks per-pixel motion rows into
 * motion_ with detectRow, either by comparing against the previous frame or by testing for
 * combing. From the moving count it decides whether the whole frame is rebuilt. It can then
 * denoise the map by eroding into denoise_ and dilating back into motion_, and finally outputRow
 * writes each inner row, copying still pixels or rebuilding those near motion. Large frames with
 * heavy settings are split into row bands run on RowWorkers, each with its own Scratch, and every
 * stage finishes on all bands before the next starts because each reads neighbouring map rows.
 * setFormat must run first to size the maps.
 */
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

// Written over pixels that are not rebuilt when showMotion is set.
constexpr std::uint32_t kGrey = 0x007F7F7F;
// Caps the part count and sizes the per-part counts array in process.
constexpr int kMaxParts = 64;

// Channel 0 is blue, 1 green and 2 red; the top byte is never read.
inline int channel(std::uint32_t p, int c) {
    return int((p >> (8 * c)) & 0xFF);
}

// Any of blue, green, red further apart than `t`, where 0 <= t < 255.
inline std::uint8_t differ(std::uint32_t a, std::uint32_t b, int t) {
    // The result is 0 or 1, so masks can be summed straight into counts.
    std::uint8_t any = 0;
    for (int c = 0; c < 3; ++c) {
        const int d = channel(a, c) - channel(b, c);
        any |= std::uint8_t((d < 0 ? -d : d) > t);
    }
    return any;
}

// Weights are 1/4, 1/2 and 1/4 per channel; shifting before adding keeps each channel below 256
// with no carry, e.g. three 255s give 63 + 127 + 63 = 253.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return ((a >> 2) & 0x3F3F3F) + ((c >> 2) & 0x3F3F3F) + ((b >> 1) & 0x7F7F7F);
}

inline std::uint32_t average(std::uint32_t a, std::uint32_t c) {
    return ((a >> 1) & 0x7F7F7F) + ((c >> 1) & 0x7F7F7F);
}

// Taps -1, 5, 5 and -1 over eight across rows r-3, r-1, r+1 and r+3; the result can leave 0..255,
// hence the clamp. For example, a = c = 200 with a3 = c3 = 255 gives (2000 - 510) >> 3 = 186.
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
    // A value of 1 marks the whole row moving (threshold below 0), and 0 marks it still.
    std::memset(m, value, std::size_t(w));
    return value ? w : 0;
}

// Each detection kernel returns how many moving pixels it wrote, and process sums these for the
// scene-change test.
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
        // A pixel moves only when it differs both from the previous frame and from the reference
        // row of the other field.
        const std::uint8_t v = differ(c[x], p[x], t) & differ(c[x], ref[x], t);
        m[x] = v;
        count += v;
    }
    return count;
}

// A product above zero means the pixel lies outside both neighbours in a channel; it counts as
// moving above tt = t squared. For example, above = below = 100 and at = 150 give 2500 > 100 for t
// = 10.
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

// A pixel is rebuilt when it or the pixel directly above or below moved; dilateRows reuses this as
// a plain row OR.
TANDREL_KERNEL void rebuildMask(const std::uint8_t* m0, const std::uint8_t* m1,
                                const std::uint8_t* m2, std::uint8_t* out, int w) {
    for (int x = 0; x < w; ++x)
        out[x] = m0[x] | m1[x] | m2[x];
}

TANDREL_KERNEL void blendRow(const std::uint32_t* a, const std::uint32_t* b, const std::uint32_t* c,
                             const std::uint8_t* rebuild, std::uint32_t still, bool showMotion,
                             std::uint32_t* o, int w) {
    // A null mask means the whole frame is rebuilt.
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

// The uint8 cannot wrap, since at most five rows of 0/1 are added.
TANDREL_KERNEL void columnSum(std::uint8_t* sum, const std::uint8_t* row, int w) {
    for (int x = 0; x < w; ++x)
        sum[x] = std::uint8_t(sum[x] + row[x]);
}

// `col` has two zero entries before and after its `w`.
TANDREL_KERNEL void erodeRow(const std::uint8_t* col, const std::uint8_t* here, std::uint8_t* out,
                             int w) {
    for (int x = 0; x < w; ++x) {
        // The sum of five column sums is the number of moving cells in the 5 x 5 window; cells
        // outside the frame count as still.
        const int sum = col[x - 2] + col[x - 1] + col[x] + col[x + 1] + col[x + 2];
        out[x] = std::uint8_t(here[x] && sum >= 10);
    }
}

// `below` has two zero entries before and after its `w`, `here` two after.
TANDREL_KERNEL void dilateRow(const std::uint8_t* below, const std::uint8_t* here,
                              std::uint8_t* out, int w) {
    // Only the cells to the right on this row and the two rows below are read, which gives the
    // raster-order rule described above.
    for (int x = 0; x < w; ++x)
        out[x] = std::uint8_t(here[x] | here[x + 1] | here[x + 2] | below[x - 2] | below[x - 1] |
                              below[x] | below[x + 1] | below[x + 2]);
}

} // namespace

void DeinterlaceProcessor::setFormat(int width, int height, bool deinterlaceAll) {
    // Negative sizes become 0, and process then returns at once.
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    const std::size_t n = std::size_t(width_) * std::size_t(height_);
    motion_.assign(n, deinterlaceAll ? 1 : 0);
    denoise_.assign(n, 0);
    // Cleared so that prepareScratch sizes every part again for the new width.
    scratch_.clear();
    prepareScratch(workers_.threads());
}

void DeinterlaceProcessor::setThreads(int threads) {
    workers_.setThreads(threads);
    prepareScratch(workers_.threads());
}

void DeinterlaceProcessor::prepareScratch(int parts) {
    // Only grows; existing parts are kept when enough are present.
    if (scratch_.size() >= std::size_t(parts))
        return;
    scratch_.resize(std::size_t(parts));
    for (Scratch& s : scratch_) {
        s.rebuild.assign(std::size_t(width_), 0);
        // The two spare entries on each side of window, and at the end of row, are the zero
        // padding that erodeRow and dilateRow read.
        s.window.assign(std::size_t(width_) + 4, 0);
        s.row.assign(std::size_t(width_) + 2, 0);
    }
}

int DeinterlaceProcessor::detectRow(const DeinterlaceSettings& s, const Frame& c, const Frame& p,
                                    int r) {
    const int w = width_;
    std::uint8_t* m = motion_.data() + std::size_t(r) * std::size_t(w);
    const int t = s.threshold;
    // differ can never exceed a threshold of 255 or more, so out-of-range thresholds fill the row
    // as all moving (below 0) or all still.
    if (s.differencingMode == 0 || s.differencingMode == 2) {
        if (t < 0 || t >= 255)
            return differenceRowConst(m, w, t < 0 ? 1 : 0);
        if (s.differencingMode == 0)
            return frameDifferenceRow(c.row(r), p.row(r), m, w, t);
        // Odd rows use the row above in the current frame, and even rows the row below in the
        // previous frame, so r must be between 1 and h-2.
        const std::uint32_t* ref = (r & 1) ? c.row(r - 1) : p.row(r + 1);
        return fieldFrameDifferenceRow(c.row(r), p.row(r), ref, m, w, t);
    }
    // Comb mode marks even rows still and tests only odd rows, which lie between even neighbours.
    if (!(r & 1))
        return differenceRowConst(m, w, 0);
    // The product of two channel differences is at most 255 * 255, so a tt that large can never be
    // exceeded.
    const long long tt = static_cast<long long>(t) * t;
    if (tt >= 255 * 255)
        return differenceRowConst(m, w, 0);
    return combRow(c.row(r - 1), c.row(r), c.row(r + 1), m, w, int(tt));
}

void DeinterlaceProcessor::outputRow(const DeinterlaceSettings& s, const Frame& c,
                                     const OutFrame& out, int r, bool wholeFrame,
                                     Scratch& scratch) {
    const int w = width_;
    const std::uint8_t* rebuild = nullptr;
    if (!wholeFrame) {
        const std::uint8_t* m = motion_.data() + std::size_t(r) * std::size_t(w);
        // Reads motion rows r-1, r and r+1, so those rows must be final before this call.
        rebuildMask(m - w, m, m + w, scratch.rebuild.data(), w);
        rebuild = scratch.rebuild.data();
    }
    std::uint32_t* o = out.row(r);
    const std::int32_t mode = s.interpolationMode;
    // Values past the known modes blend, so no row is left unwritten.
    if (s.showMotion || (mode != im_Linear && mode != im_Cubic)) {
        blendRow(c.row(r - 1), c.row(r), c.row(r + 1), rebuild, kGrey, s.showMotion, o, w);
        return;
    }
    // In linear and cubic modes, even rows are copied and only odd rows are rebuilt.
    if (!(r & 1)) {
        std::memcpy(o, c.row(r), std::size_t(w) * 4);
        return;
    }
    // Cubic needs rows r-3 and r+3, so near the edges it falls back to linear; for h = 480 that
    // leaves rows 3 to 476 cubic.
    if (mode == im_Cubic && r >= 3 && r <= height_ - 4) {
        cubicRow(c.row(r - 3), c.row(r - 1), c.row(r), c.row(r + 1), c.row(r + 3), rebuild, o, w);
        return;
    }
    linearRow(c.row(r - 1), c.row(r), c.row(r + 1), rebuild, o, w);
}

// Erode: a moving cell stays when at least 10 cells of its 5 x 5 window move.
void DeinterlaceProcessor::erodeRows(int first, int last, Scratch& scratch) {
    const int w = width_, h = height_;
    std::uint8_t* col = scratch.window.data() + 2; // col[-2], col[-1], col[w], col[w + 1] are 0
    for (int r = first; r < last; ++r) {
        // Column sums cover the up to five rows around r, clipped at the frame edges.
        std::fill(col, col + w, 0);
        for (int y = std::max(r - 2, 0); y <= std::min(r + 2, h - 1); ++y)
            columnSum(col, motion_.data() + std::size_t(y) * w, w);
        erodeRow(col, motion_.data() + std::size_t(r) * w, denoise_.data() + std::size_t(r) * w, w);
    }
}

// Dilate, as marking every 5 x 5 window of a kept cell in raster order, where a still cell
// clears itself when its turn comes, would leave it: a kept cell moves, and a still one
// moves when a kept cell after it in that order has it in its window.
void DeinterlaceProcessor::dilateRows(int first, int last, Scratch& scratch) {
    // Reads only denoise_ and writes only motion_, so bands can run in parallel once all erosion
    // is done.
    const int w = width_, h = height_;
    std::uint8_t* below = scratch.window.data() + 2; // rows after, padded with 0 both sides
    std::uint8_t* here = scratch.row.data();         // this row, padded with 0 at its end
    for (int r = first; r < last; ++r) {
        std::fill(below, below + w, 0);
        for (int y = r + 1; y <= std::min(r + 2, h - 1); ++y)
            rebuildMask(below, below, denoise_.data() + std::size_t(y) * w, below, w);
        std::memcpy(here, denoise_.data() + std::size_t(r) * w, std::size_t(w));
        dilateRow(below, here, motion_.data() + std::size_t(r) * w, w);
    }
}

void DeinterlaceProcessor::denoiseMotionMap() {
    // Runs serially with scratch_[0], covering the same steps as process's denoising over the
    // whole frame.
    prepareScratch(1);
    erodeRows(0, height_, scratch_[0]);
    dilateRows(0, height_, scratch_[0]);
}

void DeinterlaceProcessor::process(const DeinterlaceSettings& s, const Frame& c, const Frame& p,
                                   const OutFrame& out) {
    const int w = width_, h = height_;
    // An empty format does nothing, and out is left untouched.
    if (h < 1 || w <= 0)
        return;
    const std::size_t rowBytes = std::size_t(w) * 4;
    std::memcpy(out.row(0), c.row(0), rowBytes);
    // A single row has no field partner to rebuild it from.
    if (h == 1)
        return;

    // Rows 0 and h - 1 are never counted, so the percentage stays below this bound.
    const long long pixels = static_cast<long long>(w) * h;
    // For 640x480, 640 * 478 * 100 / 307200 is 99, so a setting of 100 can never trigger, which
    // lets the single-pass path run.
    const long long reachable = static_cast<long long>(w) * (h - 2) * 100 / pixels;
    const bool sceneCanChange = s.sceneChangePercentage <= reachable;

    // The light settings run at memory speed already; the heavy ones gain from more cores
    // once a frame is large.
    const bool heavy = s.denoise || s.interpolationMode == im_Cubic;
    // For example, 1920x1080 with 8 threads gives min(8, 67, 64) = 8 parts; smaller frames or
    // light settings use one part.
    const int parts = heavy && pixels >= 640 * 480
                          ? std::min({workers_.threads(), std::max(h / 16, 1), kMaxParts})
                          : 1;
    prepareScratch(parts);

    // One pass suffices only when nothing needs the full map first: no scene test, no denoising
    // and no deinterlaceAll.
    if (parts == 1 && !s.deinterlaceAll && !s.denoise && !sceneCanChange) {
        // Single pass: a row's output needs the motion of its two neighbours only.
        if (h > 2)
            detectRow(s, c, p, 1);
        // Detection stays one row ahead, so row r+1's motion exists before outputRow for row r
        // reads it.
        for (int r = 1; r <= h - 2; ++r) {
            if (r + 1 <= h - 2)
                detectRow(s, c, p, r + 1);
            outputRow(s, c, out, r, false, scratch_[0]);
        }
    } else {
        // Rows 1 .. h - 2 in bands; every step finishes on all rows before the next starts.
        auto rows = [&](int part, int& first, int& last) {
            // Bands split the h-2 inner rows, and the shift by one maps them to rows 1..h-2.
            filters::RowWorkers::band(h - 2, part, parts, first, last);
            ++first, ++last;
        };
        bool wholeFrame = s.deinterlaceAll;
        const bool detect = !s.deinterlaceAll;
        if (detect) {
            // One counter per part, so workers never share a sum.
            long long counts[kMaxParts] = {};
            auto detectJob = [&](int part) {
                int first, last;
                rows(part, first, last);
                for (int r = first; r < last; ++r)
                    counts[part] += detectRow(s, c, p, r);
            };
            workers_.run(parts, detectJob);
            long long count = 0;
            for (long long n : counts)
                count += n;
            // For example, 153600 moving pixels in 640x480 is 50%, which meets a setting of 50 and
            // turns on whole-frame rebuilding.
            wholeFrame = count * 100 / pixels >= s.sceneChangePercentage;
        }
        // When the whole frame is rebuilt the map is not read, so denoising is skipped; its bands
        // cover all h rows, including rows 0 and h-1.
        if (s.denoise && !wholeFrame) {
            auto erodeJob = [&](int part) {
                int first, last;
                filters::RowWorkers::band(h, part, parts, first, last);
                erodeRows(first, last, scratch_[std::size_t(part)]);
            };
            workers_.run(parts, erodeJob);
            auto dilateJob = [&](int part) {
                int first, last;
                filters::RowWorkers::band(h, part, parts, first, last);
                dilateRows(first, last, scratch_[std::size_t(part)]);
            };
            // Starts only after erosion has finished everywhere, since dilation reads denoise_
            // rows owned by the next band.
            workers_.run(parts, dilateJob);
        }
        auto outputJob = [&](int part) {
            int first, last;
            rows(part, first, last);
            for (int r = first; r < last; ++r)
                outputRow(s, c, out, r, wholeFrame, scratch_[std::size_t(part)]);
        };
        workers_.run(parts, outputJob);
    }
    // The last row is copied unchanged, like row 0.
    std::memcpy(out.row(h - 1), c.row(h - 1), rowBytes);
}

} // namespace tandrel::deinterlace
