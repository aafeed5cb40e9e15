/*
 * Scales images of 3 bytes per pixel between sizes, with cropping and optional letterboxing.
 * process copies equal sizes straight; modes outside the own range go to drawInterpolated, which
 * works top-down with centre-sampled nearest or separable cubic filtering. The other modes work on
 * bottom-up views from flipped, where crop-only copies, and nearest or bilinear run through
 * scaleOwn. Each scaler caches its index and weight tables keyed by the sizes (and mode) and
 * rebuilds them only when these change; bilinear and cubic split output rows into bands run
 * through workers_, each band with its own scratch. AVX2 routines, picked at run time, handle the
 * columns whose wide reads stay inside the row and leave the rest to scalar code.
 */
#include "ResizeProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TANDREL_RESIZE_X86 1
#endif

namespace tandrel::resize {

namespace {

bool haveAvx2() {
#ifdef TANDREL_RESIZE_X86
    // Asked once; off x86 the answer is always false.
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
#else
    return false;
#endif
}

void fillBlack(const Image& img) {
    // Clears width * 3 bytes per row, the 3-byte pixel every routine here assumes.
    for (int r = 0; r < img.height; ++r)
        std::memset(img.row(r), 0, std::size_t(img.width) * 3);
}

// Blackens everything of `img` outside `keep`.
void fillOutside(const Image& img, const Rect& keep) {
    for (int r = 0; r < img.height; ++r) {
        std::uint8_t* row = img.row(r);
        // Rows outside keep's band, and every row when keep has no width, are cleared whole; the
        // others lose only the columns left and right of keep, which must lie inside img.
        if (r < keep.y || r >= keep.y + keep.h || keep.w <= 0) {
            std::memset(row, 0, std::size_t(img.width) * 3);
            continue;
        }
        std::memset(row, 0, std::size_t(keep.x) * 3);
        const int right = keep.x + keep.w;
        std::memset(row + 3 * right, 0, std::size_t(img.width - right) * 3);
    }
}

// Copies the overlapping area of `src` into `dst` from row 0 and column 0; the rest of
// `dst` turns black.
void copyClipped(const Image& src, const Image& dst) {
    // The overlap starts at row 0 and column 0 of both images; nothing is centred.
    const int w = std::min(src.width, dst.width);
    const int h = std::min(src.height, dst.height);
    for (int r = 0; r < h; ++r)
        std::memcpy(dst.row(r), src.row(r), std::size_t(w) * 3);
    fillOutside(dst, {0, 0, w, h});
}

struct Margins {
    int left, top, right, bottom;
    // width and height are never negative; clampMargins can leave them 0.
    int width, height; // what is left of the picture
};

// Margins that fit the frame: negative ones count as 0 and none reaches past the far side.
Margins clampMargins(const ResizeSettings& s, int wi, int hi) {
    // Left and top are clamped first and win: width 100 with left 80 and right 50 keeps left 80,
    // right 20 and width 0.
    Margins m{};
    m.left = std::clamp(s.cropLeft, 0, wi);
    m.right = std::clamp(s.cropRight, 0, wi - m.left);
    m.top = std::clamp(s.cropTop, 0, hi);
    m.bottom = std::clamp(s.cropBottom, 0, hi - m.top);
    m.width = wi - m.left - m.right;
    m.height = hi - m.top - m.bottom;
    return m;
}

inline void copy3(std::uint8_t* d, const std::uint8_t* s) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
}

// Moves 4 bytes, one past the pixel; the fourth lands on the next output pixel, which is written
// afterwards. The read stays inside the source row only for columns before the last, which is what
// the fastColumns limits guard.
inline void copy4(std::uint8_t* d, const std::uint8_t* s) {
    std::uint32_t v;
    std::memcpy(&v, s, 4);
    std::memcpy(d, &v, 4);
}

// Horizontal pass of the bilinear step: out[3j + c] = S(x0, c) * gx + S(x1, c) * fx. Both
// products are exact in double, so their order and any fusing cannot change the sum.
void bilinearRowScalar(const std::uint8_t* src, const std::int32_t* x0, const std::int32_t* x1,
                       const double* fx, const double* gx, int from, int to, double* out) {
    // x0 and x1 are byte offsets (3 * column), so a[c] and b[c] are colour c of the left and right
    // samples.
    for (int j = from; j < to; ++j) {
        const std::uint8_t* a = src + x0[j];
        const std::uint8_t* b = src + x1[j];
        for (int c = 0; c < 3; ++c)
            out[3 * j + c] = a[c] * gx[j] + b[c] * fx[j];
    }
}

void blendRowsScalar(const double* h0, const double* h1, double gy, double fy, int from, int n,
                     std::uint8_t* out) {
    // The cast truncates: 0.5 * 100 + 0.5 * 101 = 100.5 gives 100.
    for (int k = from; k < n; ++k)
        out[k] = std::uint8_t(gy * h0[k] + fy * h1[k]);
}

#ifdef TANDREL_RESIZE_X86
__attribute__((target("avx2"))) void bilinearRowAvx2(const std::uint8_t* src,
                                                     const std::int32_t* x0, const std::int32_t* x1,
                                                     const double* fx, const double* gx, int n,
                                                     double* out) {
    // Each pixel is read as 4 bytes; the fourth lane lands on the next pixel's first slot
    // and is overwritten by it. The caller keeps one spare slot past the row.
    const __m256i bias = _mm256_set1_epi64x(0x4330000000000000);
    const __m256d biasValue = _mm256_set1_pd(4503599627370496.0);
    // n is fastColumns, so x1, and x0 below it, never reaches the last source pixel and the 4-byte
    // reads stay in the row.
    for (int j = 0; j < n; ++j) {
        std::int32_t a, b;
        std::memcpy(&a, src + x0[j], 4);
        std::memcpy(&b, src + x1[j], 4);
        // 2^52 + v as bits, less 2^52: the byte as an exact double without a conversion.
        const __m256d va = _mm256_sub_pd(
            _mm256_castsi256_pd(_mm256_or_si256(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(a)), bias)),
            biasValue);
        const __m256d vb = _mm256_sub_pd(
            _mm256_castsi256_pd(_mm256_or_si256(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(b)), bias)),
            biasValue);
        // The same two products and one addition as the scalar row, so both paths give identical
        // doubles.
        const __m256d sum = _mm256_add_pd(_mm256_mul_pd(va, _mm256_set1_pd(gx[j])),
                                          _mm256_mul_pd(vb, _mm256_set1_pd(fx[j])));
        // Four doubles; the last is the next column's first slot, or for the final column the
        // spare slot of a row sized 3 * wd + 1.
        _mm256_storeu_pd(out + 3 * j, sum);
    }
}

__attribute__((target("avx2"))) void blendRowsAvx2(const double* h0, const double* h1, double gy,
                                                   double fy, int n, std::uint8_t* out) {
    const __m256d vg = _mm256_set1_pd(gy);
    const __m256d vf = _mm256_set1_pd(fy);
    int k = 0;
    // Sixteen bytes per step: four groups of four doubles.
    for (; k + 16 <= n; k += 16) {
        __m128i q[4];
        for (int i = 0; i < 4; ++i) {
            const __m256d v = _mm256_add_pd(_mm256_mul_pd(vg, _mm256_loadu_pd(h0 + k + 4 * i)),
                                            _mm256_mul_pd(vf, _mm256_loadu_pd(h1 + k + 4 * i)));
            // Truncates toward zero, as the scalar cast does; the two unsigned saturating packs
            // then bring the 16 values to 16 bytes in order.
            q[i] = _mm256_cvttpd_epi32(v);
        }
        const __m128i lo = _mm_packus_epi32(q[0], q[1]);
        const __m128i hi = _mm_packus_epi32(q[2], q[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(lo, hi));
    }
    // The last n % 16 values, or all of them when n < 16.
    blendRowsScalar(h0, h1, gy, fy, k, n, out);
}
#endif

// Cubic convolution kernel with a = -0.5.
float cubic(float t) {
    // t = 0.5 gives 0.5625 and t = 1.5 gives -0.0625; every integer distance but 0 gives 0.
    t = std::fabs(t);
    if (t < 1.0f)
        return (1.5f * t - 2.5f) * t * t + 1.0f;
    if (t < 2.0f)
        return ((-0.5f * t + 2.5f) * t - 4.0f) * t + 2.0f;
    return 0.0f;
}

// Per output sample, `taps` clamped source indices and normalised weights.
int buildFilter(int ws, int wd, bool widen, std::vector<std::int32_t>& index,
                std::vector<float>& weight) {
    // With widen, a downscale stretches the kernel by the scale so each sample averages over the
    // source; otherwise support stays 1.
    const double scale = double(ws) / double(wd);
    const double support = widen ? std::max(1.0, scale) : 1.0;
    // Support 1 gives 5 taps; 1920 to 640 with widen gives support 3 and 13 taps.
    const int taps = int(std::ceil(2.0 * support)) * 2 + 1;
    index.assign(std::size_t(wd) * taps, 0);
    weight.assign(std::size_t(wd) * taps, 0.0f);
    for (int j = 0; j < wd; ++j) {
        // Maps output pixel centres onto source centres; scale 3 puts sample 0 at 1.0.
        const double centre = (j + 0.5) * scale - 0.5;
        // Support 1 at centre 1.0 gives first 0 and taps at distances -1 to 3, of which only
        // distance 0 has weight.
        const int first = int(std::floor(centre - 2.0 * support)) + 1;
        float total = 0.0f;
        for (int t = 0; t < taps; ++t) {
            const float w = cubic(float((first + t - centre) / support));
            // Taps beyond the edges repeat the edge pixel; the weight still counts.
            index[std::size_t(j) * taps + t] = std::clamp(first + t, 0, ws - 1);
            weight[std::size_t(j) * taps + t] = w;
            total += w;
        }
        // Normalised so each sample's weights sum to 1 and flat areas keep their value.
        for (int t = 0; t < taps; ++t)
            weight[std::size_t(j) * taps + t] /= total;
    }
    return taps;
}

// Drops the taps of weight 0 (adding w * v = 0 changes no sum that is later rounded) and
// pads every sample to the same count with zero weights on its last kept index.
int compactFilter(int samples, int taps, std::vector<std::int32_t>& index,
                  std::vector<float>& weight) {
    // kept is the largest count of nonzero weights over all samples, at least 1.
    int kept = 1;
    for (int j = 0; j < samples; ++j)
        kept = std::max<int>(kept, int(std::count_if(weight.begin() + std::ptrdiff_t(j) * taps,
                                                     weight.begin() + std::ptrdiff_t(j + 1) * taps,
                                                     [](float w) { return w != 0.0f; })));
    std::vector<std::int32_t> outIndex(std::size_t(samples) * kept);
    std::vector<float> outWeight(std::size_t(samples) * kept, 0.0f);
    for (int j = 0; j < samples; ++j) {
        int n = 0;
        // A sample with no nonzero weight keeps its first index for all padding.
        std::int32_t last = index[std::size_t(j) * taps];
        for (int t = 0; t < taps; ++t) {
            const float w = weight[std::size_t(j) * taps + t];
            if (w == 0.0f)
                continue;
            last = index[std::size_t(j) * taps + t];
            outIndex[std::size_t(j) * kept + n] = last;
            outWeight[std::size_t(j) * kept + n] = w;
            ++n;
        }
        // Padding repeats the last kept index, so the extra reads stay in range and fall within
        // the rows and columns already needed.
        for (; n < kept; ++n)
            outIndex[std::size_t(j) * kept + n] = last;
    }
    index.swap(outIndex);
    weight.swap(outWeight);
    return kept;
}

// One source row filtered horizontally: out[3j + c] = sum over t of w(j, t) * S(x(j, t), c),
// summed in tap order from 0.
void cubicRowScalar(const std::uint8_t* src, const std::int32_t* offset, const float* weight,
                    int taps, int from, int to, float* out) {
    // offset holds byte offsets; weights are summed in float, tap by tap.
    for (int j = from; j < to; ++j) {
        float acc[3] = {0.0f, 0.0f, 0.0f};
        const std::int32_t* o = offset + std::size_t(j) * taps;
        const float* w = weight + std::size_t(j) * taps;
        for (int k = 0; k < taps; ++k) {
            const std::uint8_t* p = src + o[k];
            acc[0] += w[k] * p[0];
            acc[1] += w[k] * p[1];
            acc[2] += w[k] * p[2];
        }
        out[3 * j] = acc[0];
        out[3 * j + 1] = acc[1];
        out[3 * j + 2] = acc[2];
    }
}

// The vertical step: the weighted sum of filtered rows, rounded and clamped to a byte.
void cubicColumnsScalar(const float* const* rows, const float* weight, int taps, int from, int n,
                        std::uint8_t* out) {
    for (int k = from; k < n; ++k) {
        float acc = 0.0f;
        for (int t = 0; t < taps; ++t)
            acc += weight[t] * rows[t][k];
        // Adding 0.5 before the truncating cast rounds half up: 254.6 gives 255 and -3 gives 0.
        out[k] = std::uint8_t(std::clamp(acc + 0.5f, 0.0f, 255.0f));
    }
}

#ifdef TANDREL_RESIZE_X86
// Two columns per step, each pixel read as 4 bytes into its own half; the same products
// and sums as the scalar row, lane by lane. Writes two floats past the last pair.
__attribute__((target("avx2"))) void cubicRowAvx2(const std::uint8_t* src,
                                                  const std::int32_t* offset,
                                                  const float* pairWeight, int taps, int pairs,
                                                  float* out) {
    // The lanes hold column 2p's three colours and a stray byte's product, then column 2p + 1's;
    // this order moves the six colours first and the two stray values to the end.
    const __m256i order = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    for (int p = 0; p < pairs; ++p) {
        const std::int32_t* o0 = offset + std::size_t(2 * p) * taps;
        const std::int32_t* o1 = o0 + taps;
        // Eight weights per tap: four of column 2p, then four of column 2p + 1, matching the lanes
        // of v.
        const float* w = pairWeight + std::size_t(p) * taps * 8;
        __m256 acc = _mm256_setzero_ps();
        for (int t = 0; t < taps; ++t) {
            std::int32_t a, b;
            std::memcpy(&a, src + o0[t], 4);
            std::memcpy(&b, src + o1[t], 4);
            // a in the low 32 bits, b above it: eight bytes widened to eight floats.
            const __m128i ab = _mm_insert_epi32(_mm_cvtsi32_si128(a), b, 1);
            const __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(ab));
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(w + 8 * t), v));
        }
        // The two stray floats land on the next pair's first slots, or for the last pair in the
        // two spare floats of a ring slot.
        _mm256_storeu_ps(out + 6 * p, _mm256_permutevar8x32_ps(acc, order));
    }
}

__attribute__((target("avx2"))) void cubicColumnsAvx2(const float* const* rows, const float* weight,
                                                      int taps, int n, std::uint8_t* out) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 top = _mm256_set1_ps(255.0f);
    // The packs work within each 128-bit half, leaving the 4-byte groups of v[0] to v[3]
    // interleaved; this order restores v[0]'s bytes, then v[1]'s, and so on.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int k = 0;
    // Thirty-two bytes per step, in four accumulators of eight floats.
    for (; k + 32 <= n; k += 32) {
        __m256 acc[4] = {zero, zero, zero, zero};
        for (int t = 0; t < taps; ++t) {
            const __m256 w = _mm256_set1_ps(weight[t]);
            for (int q = 0; q < 4; ++q)
                acc[q] =
                    _mm256_add_ps(acc[q], _mm256_mul_ps(w, _mm256_loadu_ps(rows[t] + k + 8 * q)));
        }
        __m256i v[4];
        for (int q = 0; q < 4; ++q)
            v[q] = _mm256_cvttps_epi32(
                _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(acc[q], half), zero), top));
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm256_permutevar8x32_epi32(bytes, order));
    }
    // The last n % 32 bytes.
    cubicColumnsScalar(rows, weight, taps, k, n, out);
}
#endif

} // namespace

// Fits ws by hs into wd by hd, keeping the aspect and centred: 1920 by 1080 into 1280 by 1024
// gives ad 1.25 < as 1.78, so w 1280, h int(1280 * 0.5625) = 720, at y 512 - 360 = 152.
Rect letterboxRect(int ws, int hs, int wd, int hd, bool roundToEven) {
    int w = 0;
    int h = 0;
    // Any size of 0 or less gives an empty rectangle at the frame's centre.
    if (wd > 0 && hd > 0 && ws > 0 && hs > 0) {
        const float as = float(ws) / float(hs);
        const float ad = float(wd) / float(hd);
        if (ad < as) {
            w = wd;
            const float inverse = float(hs) / float(ws);
            h = int(double(wd) * double(inverse));
        } else {
            h = hd;
            w = int(double(hd) * double(as));
        }
    }
    if (roundToEven) {
        // Odd sizes round up by one, e.g. 719 to 720.
        w += w & 1;
        h += h & 1;
    }
    // Rounding up can pass an odd frame size; the picture then fills that side.
    w = std::clamp(w, 0, std::max(wd, 0));
    h = std::clamp(h, 0, std::max(hd, 0));
    return {wd / 2 - w / 2, hd / 2 - h / 2, w, h};
}

void ResizeProcessor::nearest(const Image& src, const Image& dst) {
    const int ws = src.width, hs = src.height, wd = dst.width, hd = dst.height;
    if (ws <= 0 || hs <= 0) {
        fillBlack(dst);
        return;
    }
    NearestTables& t = nn_;
    // Tables are rebuilt only when one of the four sizes changes.
    if (t.ws != ws || t.hs != hs || t.wd != wd || t.hd != hd) {
        t = {ws, hs, wd, hd, {}, {}, 0};
        const double rx = double(ws) / double(wd);
        const double ry = double(hs) / double(hd);
        t.columnOffset.resize(std::size_t(wd));
        t.fastColumns = wd - 1;
        for (int j = 0; j < wd; ++j) {
            // Left-aligned floor(j * ws / wd), unlike drawInterpolated's centre sampling: 4 to 3
            // gives columns 0, 1, 2.
            const int sx = std::min(int(j * rx), ws - 1);
            t.columnOffset[std::size_t(j)] = 3 * sx;
            // Source columns only grow with j, so the first j reaching the last source column
            // bounds copy4; starting at wd - 1 keeps the last output column on copy3, so no write
            // passes the output row.
            if (sx == ws - 1)
                t.fastColumns = std::min(t.fastColumns, j);
        }
        t.sourceRow.resize(std::size_t(hd));
        for (int i = 0; i < hd; ++i)
            t.sourceRow[std::size_t(i)] = std::min(int(i * ry), hs - 1);
    }
    const std::int32_t* off = t.columnOffset.data();
    for (int i = 0; i < hd; ++i) {
        const int sy = t.sourceRow[std::size_t(i)];
        std::uint8_t* out = dst.row(i);
        // A source row repeated by upscaling is copied from the output row above instead of
        // sampled again.
        if (i > 0 && sy == t.sourceRow[std::size_t(i) - 1]) {
            std::memcpy(out, dst.row(i - 1), std::size_t(wd) * 3);
            continue;
        }
        const std::uint8_t* in = src.row(sy);
        int j = 0;
        for (; j < t.fastColumns; ++j)
            copy4(out + 3 * j, in + off[j]);
        for (; j < wd; ++j)
            copy3(out + 3 * j, in + off[j]);
    }
}

void ResizeProcessor::bilinear(const Image& src, const Image& dst) {
    const int ws = src.width, hs = src.height, wd = dst.width, hd = dst.height;
    if (ws <= 0 || hs <= 0) {
        fillBlack(dst);
        return;
    }
    BilinearTables& t = bl_;
    if (t.ws != ws || t.hs != hs || t.wd != wd || t.hd != hd) {
        // Cleared before refilling, so a change of size drops every old entry.
        t = {};
        t.ws = ws, t.hs = hs, t.wd = wd, t.hd = hd;
        // Step factors in single precision; a size of 1 has its only sample at 0.
        const float kx = float(double(wd - 1) / double(ws - 1));
        const float ky = float(double(hd - 1) / double(hs - 1));
        auto axis = [](int n, int sourceSize, float k, std::vector<std::int32_t>& p0,
                       std::vector<std::int32_t>& p1, std::vector<double>& f,
                       std::vector<double>& g, int unit) {
            p0.resize(std::size_t(n));
            p1.resize(std::size_t(n));
            f.resize(std::size_t(n));
            g.resize(std::size_t(n));
            for (int j = 0; j < n; ++j) {
                // The axes' ends meet: ws 3 to wd 5 gives k 2 and samples at 0, 0.5, 1, 1.5, 2.
                const double x = j == 0 ? 0.0 : double(j) / double(k);
                const int i0 = std::clamp(int(x), 0, sourceSize - 1);
                // At the last source pixel both samples are the same pixel.
                const int i1 = i0 < sourceSize - 1 ? i0 + 1 : i0;
                // Stored as doubles but rounded through float, so a byte times a weight stays
                // exact in double.
                const float fs = float(x - i0);
                const float gs = float(1.0 - double(fs));
                // unit 3 turns columns into byte offsets; rows stay as indices.
                p0[std::size_t(j)] = unit * i0;
                p1[std::size_t(j)] = unit * i1;
                f[std::size_t(j)] = fs;
                g[std::size_t(j)] = gs;
            }
        };
        axis(wd, ws, kx, t.x0, t.x1, t.fx, t.gx, 3);
        axis(hd, hs, ky, t.y0, t.y1, t.fy, t.gy, 1);
        t.fastColumns = 0;
        // x1 only grows, so the loop stops at the first column whose right sample is the last
        // source pixel.
        while (t.fastColumns < wd && t.x1[std::size_t(t.fastColumns)] < 3 * (ws - 1))
            ++t.fastColumns;
        // Band scratch rows are resized below to the new width.
        bilinearRows_.clear();
    }
    // Splitting pays once a frame is well past the cost of waking the threads.
    const int parts =
        std::int64_t(wd) * hd >= 640 * 360 ? std::min(workers_.threads(), std::max(hd / 8, 1)) : 1;
    // One spare double for bilinearRowAvx2's fourth lane past the last column.
    const std::size_t rowSize = std::size_t(wd) * 3 + 1;
    // Two rows for each part, so parts share no scratch.
    if (bilinearRows_.size() < std::size_t(2 * parts))
        bilinearRows_.resize(std::size_t(2 * parts));
    for (std::vector<double>& row : bilinearRows_)
        if (row.size() != rowSize)
            row.assign(rowSize, 0.0);
    auto job = [&](int part) { bilinearBand(src, dst, part, parts); };
    workers_.run(parts, job);
}

void ResizeProcessor::bilinearBand(const Image& src, const Image& dst, int part, int parts) {
    const BilinearTables& t = bl_;
    const int wd = dst.width;
    int first = 0, last = 0;
    // first and last bound this part's output rows.
    filters::RowWorkers::band(dst.height, part, parts, first, last);

    const bool avx2 = haveAvx2();
    auto horizontal = [&](int sy, double* out) {
        const std::uint8_t* in = src.row(sy);
        int from = 0;
#ifdef TANDREL_RESIZE_X86
        if (avx2) {
            bilinearRowAvx2(in, t.x0.data(), t.x1.data(), t.fx.data(), t.gx.data(), t.fastColumns,
                            out);
            from = t.fastColumns;
        }
#endif
        bilinearRowScalar(in, t.x0.data(), t.x1.data(), t.fx.data(), t.gx.data(), from, wd, out);
    };

    // The two most recent horizontal rows are kept: neighbouring output rows share them.
    int rowOfA = -1, rowOfB = -1;
    double* a = bilinearRows_[std::size_t(2 * part)].data();
    double* b = bilinearRows_[std::size_t(2 * part) + 1].data();
    const int n = wd * 3;
    for (int i = first; i < last; ++i) {
        const int y0 = t.y0[std::size_t(i)];
        const int y1 = t.y1[std::size_t(i)];
        // Moving down one source row turns the old bottom row into the new top row, so the two
        // buffers swap instead of filtering again; when upscaling, neighbouring output rows reuse
        // both.
        if (rowOfA != y0) {
            if (rowOfB == y0) {
                std::swap(a, b);
                std::swap(rowOfA, rowOfB);
            } else {
                horizontal(y0, a);
                rowOfA = y0;
            }
        }
        if (rowOfB != y1) {
            horizontal(y1, b);
            rowOfB = y1;
        }
        std::uint8_t* out = dst.row(i);
        const double gy = t.gy[std::size_t(i)];
        const double fy = t.fy[std::size_t(i)];
#ifdef TANDREL_RESIZE_X86
        if (avx2) {
            blendRowsAvx2(a, b, gy, fy, n, out);
            continue;
        }
#endif
        // Covers all 3 * wd bytes when AVX2 is absent.
        blendRowsScalar(a, b, gy, fy, 0, n, out);
    }
}

void ResizeProcessor::scaleOwn(bool nearestOnly, bool letterbox, const Image& src,
                               const Image& dst) {
    Image target = dst;
    if (letterbox) {
        const Rect r = letterboxRect(src.width, src.height, dst.width, dst.height, true);
        // A rectangle filling the frame needs no black border or subimage.
        if (r != Rect{0, 0, dst.width, dst.height}) {
            fillOutside(dst, r);
            // Nothing fits, and fillOutside has already blackened the whole frame.
            if (r.w <= 0 || r.h <= 0)
                return;
            target = dst.sub(r.x, r.y, r.w, r.h);
        }
    }
    if (nearestOnly)
        nearest(src, target);
    else
        bilinear(src, target);
}

void ResizeProcessor::drawInterpolated(std::int32_t mode, const ResizeSettings& s, const Image& in,
                                       const Image& out) {
    const Margins m = clampMargins(s, in.width, in.height);
    Rect r{0, 0, out.width, out.height};
    if (s.letterbox)
        r = letterboxRect(m.width, m.height, out.width, out.height, false);
    fillOutside(out, r);
    // An empty crop or rectangle leaves the whole frame black.
    if (m.width <= 0 || m.height <= 0 || r.w <= 0 || r.h <= 0) {
        fillBlack(out);
        return;
    }
    // Top-down here: the top margin is measured from row 0.
    const Image src = in.sub(m.left, m.top, m.width, m.height);
    const Image dst = out.sub(r.x, r.y, r.w, r.h);

    // Every mode but the two bicubic ones samples the nearest pixel here.
    if (mode != rm_Bicubic && mode != rm_Bicubic_HQ) {
        // Nearest sample at the centre of each output pixel.
        const double sx = double(src.width) / dst.width;
        const double sy = double(src.height) / dst.height;
        for (int i = 0; i < dst.height; ++i) {
            const std::uint8_t* row = src.row(std::min(int((i + 0.5) * sy), src.height - 1));
            std::uint8_t* o = dst.row(i);
            for (int j = 0; j < dst.width; ++j)
                copy3(o + 3 * j, row + 3 * std::min(int((j + 0.5) * sx), src.width - 1));
        }
        return;
    }

    FilterTables& t = ft_;
    // The mode is part of the key since rm_Bicubic_HQ widens the kernel.
    if (t.ws != src.width || t.hs != src.height || t.wd != dst.width || t.hd != dst.height ||
        t.mode != mode) {
        t.ws = src.width, t.hs = src.height, t.wd = dst.width, t.hd = dst.height, t.mode = mode;
        const bool widen = mode == rm_Bicubic_HQ;
        std::vector<std::int32_t> index;
        const int xFull = buildFilter(t.ws, t.wd, widen, index, t.xWeights);
        t.xTaps = compactFilter(t.wd, xFull, index, t.xWeights);
        t.xOffset.resize(index.size());
        // The first output column with a tap on the last source column; columns from there on use
        // the scalar row, since a 4-byte read would pass the row.
        t.fastColumns = t.wd;
        for (std::size_t k = 0; k < index.size(); ++k) {
            t.xOffset[k] = 3 * index[k];
            if (index[k] >= t.ws - 1)
                t.fastColumns = std::min(t.fastColumns, int(k) / t.xTaps);
        }
        // Only full pairs below fastColumns go to cubicRowAvx2, each with eight weights per tap.
        t.xPairWeights.assign(std::size_t(t.fastColumns / 2) * t.xTaps * 8, 0.0f);
        for (int p = 0; p < t.fastColumns / 2; ++p)
            for (int k = 0; k < t.xTaps; ++k)
                for (int l = 0; l < 8; ++l)
                    t.xPairWeights[(std::size_t(p) * t.xTaps + k) * 8 + l] =
                        t.xWeights[std::size_t(2 * p + l / 4) * t.xTaps + k];

        // yFirst and yLast come from the full table, before compacting, as the span of source rows
        // each output row may need.
        const int yFull = buildFilter(t.hs, t.hd, widen, t.yIndex, t.yWeights);
        t.yFirst.resize(std::size_t(t.hd));
        t.yLast.resize(std::size_t(t.hd));
        for (int i = 0; i < t.hd; ++i) {
            t.yFirst[std::size_t(i)] = t.yIndex[std::size_t(i) * yFull];
            t.yLast[std::size_t(i)] = t.yIndex[std::size_t(i) * yFull + yFull - 1];
        }
        // The ring holds window rows in slot y % window; a span of at most yFull consecutive rows
        // never shares a slot.
        t.window = std::min(yFull, t.hs); // the rows of one window are clamped into the picture
        t.yTaps = compactFilter(t.hd, yFull, t.yIndex, t.yWeights);
        bands_.clear();
    }
    // Splitting pays once a frame is well past the cost of waking the threads.
    const int parts =
        std::int64_t(t.wd) * t.hd >= 320 * 240 ? std::min(workers_.threads(), t.hd) : 1;
    // Two spare floats per slot take cubicRowAvx2's stray store after the last pair.
    const std::size_t ringSize = std::size_t(t.window) * (std::size_t(t.wd) * 3 + 2);
    if (bands_.size() < std::size_t(parts))
        bands_.resize(std::size_t(parts));
    for (int p = 0; p < parts; ++p) {
        Band& b = bands_[std::size_t(p)];
        if (b.ring.size() != ringSize) {
            b.ring.assign(ringSize, 0.0f);
            // One pointer per compacted tap, set for each output row in filterBand.
            b.rows.assign(std::size_t(t.yTaps), nullptr);
        }
    }
    auto job = [&](int part) { filterBand(src, dst, part, parts); };
    workers_.run(parts, job);
}

void ResizeProcessor::filterBand(const Image& src, const Image& dst, int part, int parts) {
    const FilterTables& t = ft_;
    int first = 0, last = 0;
    filters::RowWorkers::band(t.hd, part, parts, first, last);
    const int rowLen = t.wd * 3;
    const std::size_t slotSize = std::size_t(rowLen) + 2;
    Band& band = bands_[std::size_t(part)];
    float* ring = band.ring.data();
    const float** rows = band.rows.data();
    const bool avx2 = haveAvx2();
    // Each band starts empty and filters its own first window, since bands share no ring.
    int next = -1; // source rows below this one are filtered already
    for (int i = first; i < last; ++i) {
        // yFirst only grows, so rows below next are still in the ring and only the new ones are
        // filtered.
        for (int y = std::max(next, t.yFirst[std::size_t(i)]); y <= t.yLast[std::size_t(i)]; ++y) {
            float* o = ring + std::size_t(y % t.window) * slotSize;
            int from = 0;
#ifdef TANDREL_RESIZE_X86
            if (avx2) {
                cubicRowAvx2(src.row(y), t.xOffset.data(), t.xPairWeights.data(), t.xTaps,
                             t.fastColumns / 2, o);
                // Rounded down to whole pairs; the remaining columns go to the scalar row.
                from = t.fastColumns / 2 * 2;
            }
#endif
            cubicRowScalar(src.row(y), t.xOffset.data(), t.xWeights.data(), t.xTaps, from, t.wd, o);
        }
        next = t.yLast[std::size_t(i)] + 1;
        const std::int32_t* idx = t.yIndex.data() + std::size_t(i) * t.yTaps;
        for (int k = 0; k < t.yTaps; ++k)
            rows[k] = ring + std::size_t(idx[k] % t.window) * slotSize;
        const float* w = t.yWeights.data() + std::size_t(i) * t.yTaps;
#ifdef TANDREL_RESIZE_X86
        if (avx2) {
            cubicColumnsAvx2(rows, w, t.yTaps, rowLen, dst.row(i));
            continue;
        }
#endif
        cubicColumnsScalar(rows, w, t.yTaps, 0, rowLen, dst.row(i));
    }
}

void ResizeProcessor::setThreads(int threads) {
    workers_.setThreads(threads);
}

void ResizeProcessor::process(const ResizeSettings& s, const Image& in, const Image& out) {
    const int wi = in.width, hi = in.height, wo = out.width, ho = out.height;
    // Equal sizes are copied straight: crop, letterbox and mode do not apply.
    if (wi == wo && hi == ho) {
        for (int r = 0; r < ho; ++r)
            std::memcpy(out.row(r), in.row(r), std::size_t(wo) * 3);
        return;
    }
    // Modes outside the own range are drawn top-down by drawInterpolated.
    if (s.mode < rm_CropOnly || s.mode > rm_Bilinear_HQ) {
        drawInterpolated(s.mode, s, in, out);
        return;
    }
    // The own routines count rows from the bottom of the picture.
    const Image src = in.flipped();
    const Image dst = out.flipped();
    const Margins m = clampMargins(s, wi, hi);
    if (m.width <= 0 || m.height <= 0) {
        fillBlack(dst);
        return;
    }
    // In the flipped views the bottom margin is the row offset.
    const Image cropped = src.sub(m.left, m.bottom, m.width, m.height);
    if (s.mode == rm_CropOnly) {
        copyClipped(cropped, dst);
        return;
    }
    const bool nearestOnly = s.mode == rm_NearestNeighbor;
    const bool uncropped =
        s.cropLeft == 0 && s.cropTop == 0 && s.cropRight == 0 && s.cropBottom == 0;
    // A crop whose result already has the output size is copied, not scaled, and letterbox does
    // not apply.
    if (!uncropped && m.width == wo && m.height == ho) {
        copyClipped(cropped, dst);
        return;
    }
    scaleOwn(nearestOnly, s.letterbox, cropped, dst);
}

} // namespace tandrel::resize
