#include "Yuv420.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tandrel::screen {

namespace {

constexpr int kShift = 15;
constexpr int kScale = 1 << kShift;

int fixed(double v) {
    return int(std::lround(v * kScale));
}

inline std::uint8_t clamp8(int v) {
    return std::uint8_t(std::clamp(v, 0, 255));
}

// Pixels [x0, x1) of a row pair; x0 and x1 even. The vector code below must give the same
// bytes: luma rounds each pixel, chroma rounds the sum over its block once.
void convertPlain(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* y0,
                  std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v, int step, int x0, int x1,
                  const YuvMatrix& m) {
    auto luma = [&m](const std::uint8_t* p) {
        return clamp8(
            ((m.y[0] * p[0] + m.y[1] * p[1] + m.y[2] * p[2] + (1 << (kShift - 1))) >> kShift) +
            m.yOffset);
    };
    for (int x = x0; x < x1; x += 2) {
        const std::uint8_t *a = r0 + 4 * x, *b = r1 + 4 * x;
        y0[x] = luma(a);
        y0[x + 1] = luma(a + 4);
        y1[x] = luma(b);
        y1[x + 1] = luma(b + 4);
        const int sb = a[0] + a[4] + b[0] + b[4];
        const int sg = a[1] + a[5] + b[1] + b[5];
        const int sr = a[2] + a[6] + b[2] + b[6];
        const int k = x / 2 * step;
        // Four pixels summed: two more bits to shift out.
        u[k] = clamp8(
            ((m.u[0] * sb + m.u[1] * sg + m.u[2] * sr + (1 << (kShift + 1))) >> (kShift + 2)) +
            128);
        v[k] = clamp8(
            ((m.v[0] * sb + m.v[1] * sg + m.v[2] * sr + (1 << (kShift + 1))) >> (kShift + 2)) +
            128);
    }
}

#if defined(__SSE2__)

// [a0+a1 a2+a3 b0+b1 b2+b3]: SSE2 has no horizontal add.
inline __m128i pairSums(__m128i a, __m128i b) {
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(even, odd);
}

inline __m128i weights(const std::int16_t c[3]) {
    return _mm_setr_epi16(c[0], c[1], c[2], 0, c[0], c[1], c[2], 0);
}

inline __m128i luma8(__m128i p01, __m128i p23, __m128i p45, __m128i p67, __m128i w, __m128i round,
                     __m128i offset) {
    __m128i lo = pairSums(_mm_madd_epi16(p01, w), _mm_madd_epi16(p23, w));
    __m128i hi = pairSums(_mm_madd_epi16(p45, w), _mm_madd_epi16(p67, w));
    lo = _mm_srai_epi32(_mm_add_epi32(lo, round), kShift);
    hi = _mm_srai_epi32(_mm_add_epi32(hi, round), kShift);
    return _mm_add_epi16(_mm_packs_epi32(lo, hi), offset);
}

// A block sum holds four pixels: two more bits to shift out.
inline __m128i chroma4(__m128i s01, __m128i s23, __m128i w, __m128i round) {
    const __m128i c = pairSums(_mm_madd_epi16(s01, w), _mm_madd_epi16(s23, w));
    return _mm_srai_epi32(_mm_add_epi32(c, round), kShift + 2);
}

// Returns the pixels done; the plain code finishes the row.
int convertVector(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* y0,
                  std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v, int step, int width,
                  const YuvMatrix& m) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wy = weights(m.y), wu = weights(m.u), wv = weights(m.v);
    const __m128i yRound = _mm_set1_epi32(1 << (kShift - 1));
    const __m128i cRound = _mm_set1_epi32(1 << (kShift + 1));
    const __m128i yOffset = _mm_set1_epi16(std::int16_t(m.yOffset));
    const __m128i cOffset = _mm_set1_epi16(128);
    const int end = width & ~7;
    for (int x = 0; x < end; x += 8) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 4 * x));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 4 * x + 16));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 4 * x));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 4 * x + 16));
        // 16 bits per channel leave room for the block sums.
        const __m128i a01 = _mm_unpacklo_epi8(a0, zero), a23 = _mm_unpackhi_epi8(a0, zero);
        const __m128i a45 = _mm_unpacklo_epi8(a1, zero), a67 = _mm_unpackhi_epi8(a1, zero);
        const __m128i b01 = _mm_unpacklo_epi8(b0, zero), b23 = _mm_unpackhi_epi8(b0, zero);
        const __m128i b45 = _mm_unpacklo_epi8(b1, zero), b67 = _mm_unpackhi_epi8(b1, zero);

        const __m128i ya = luma8(a01, a23, a45, a67, wy, yRound, yOffset);
        const __m128i yb = luma8(b01, b23, b45, b67, wy, yRound, yOffset);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y0 + x), _mm_packus_epi16(ya, ya));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y1 + x), _mm_packus_epi16(yb, yb));

        const __m128i c01 = _mm_add_epi16(a01, b01), c23 = _mm_add_epi16(a23, b23);
        const __m128i c45 = _mm_add_epi16(a45, b45), c67 = _mm_add_epi16(a67, b67);
        const __m128i s01 =
            _mm_add_epi16(_mm_unpacklo_epi64(c01, c23), _mm_unpackhi_epi64(c01, c23));
        const __m128i s23 =
            _mm_add_epi16(_mm_unpacklo_epi64(c45, c67), _mm_unpackhi_epi64(c45, c67));
        const __m128i cu = chroma4(s01, s23, wu, cRound);
        const __m128i cv = chroma4(s01, s23, wv, cRound);
        const __m128i uv16 = _mm_add_epi16(_mm_packs_epi32(cu, cv), cOffset);
        const __m128i uv = _mm_packus_epi16(uv16, uv16);
        const int k = x / 2 * step;
        if (step == 2) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(u + k),
                             _mm_unpacklo_epi8(uv, _mm_srli_si128(uv, 4)));
        } else {
            const int uBits = _mm_cvtsi128_si32(uv),
                      vBits = _mm_cvtsi128_si32(_mm_srli_si128(uv, 4));
            std::memcpy(u + k, &uBits, 4);
            std::memcpy(v + k, &vBits, 4);
        }
    }
    return end;
}

#endif

} // namespace

YuvMatrix yuvMatrix(double kr, double kb, bool fullRange) {
    const double ys = fullRange ? 1.0 : 219.0 / 255.0;
    const double cs = fullRange ? 1.0 : 224.0 / 255.0;
    YuvMatrix m;
    const int yb = fixed(ys * kb), yr = fixed(ys * kr);
    const int ub = fixed(cs / 2), ur = fixed(-cs / 2 * kr / (1 - kb));
    const int vr = fixed(cs / 2), vb = fixed(-cs / 2 * kb / (1 - kr));
    // Green takes what is left of each row's exact total, so white and greys come out exact.
    m.y[0] = std::int16_t(yb);
    m.y[1] = std::int16_t(fixed(ys) - yb - yr);
    m.y[2] = std::int16_t(yr);
    m.u[0] = std::int16_t(ub);
    m.u[1] = std::int16_t(-ub - ur);
    m.u[2] = std::int16_t(ur);
    m.v[0] = std::int16_t(vb);
    m.v[1] = std::int16_t(-vb - vr);
    m.v[2] = std::int16_t(vr);
    m.yOffset = fullRange ? 0 : 16;
    return m;
}

void convertRows(const Image& src, int first, int last, const Yuv420Planes& dst, const YuvMatrix& m,
                 bool plain) {
    for (int r = first; r < last; r += 2) {
        const std::uint8_t* r0 = src.row(r);
        const std::uint8_t* r1 = src.row(r + 1);
        std::uint8_t* y0 = dst.y + r * dst.yStride;
        std::uint8_t* y1 = y0 + dst.yStride;
        std::uint8_t* u = dst.u + (r / 2) * dst.uStride;
        std::uint8_t* v = dst.v + (r / 2) * dst.vStride;
        int done = 0;
#if defined(__SSE2__)
        if (!plain)
            done = convertVector(r0, r1, y0, y1, u, v, dst.uvStep, src.width, m);
#else
        (void)plain;
#endif
        convertPlain(r0, r1, y0, y1, u, v, dst.uvStep, done, src.width, m);
    }
}

void Yuv420Converter::convert(const Image& src, const Yuv420Planes& dst, const YuvMatrix& m) {
    const int pairs = src.height / 2;
    // Bands of at least 32 row pairs: smaller ones cost more in hand-over than they save.
    const int parts = std::clamp(pairs / 32, 1, workers_.threads());
    auto job = [&](int part) {
        int first = 0, last = 0;
        filters::RowWorkers::band(pairs, part, parts, first, last);
        convertRows(src, 2 * first, 2 * last, dst, m);
    };
    workers_.run(parts, job);
}

} // namespace tandrel::screen
