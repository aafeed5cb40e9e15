/*
 * Converts BGRx screen pictures into 4:2:0 YUV, two source rows at a time. Every pixel gets its
 * own luma byte, and every 2 × 2 block gets one U and one V byte; depending on the step, these
 * land in separate planes or interleaved. yuvMatrix() turns the colour coefficients into 15-bit
 * fixed-point weights once. convertRows() then walks the row pairs and, for each pair, lets the
 * widest code that the build and CPU allow handle the longest prefix of the row: AVX2 in steps of
 * 16 pixels, SSE2 in steps of 8, and convertPlain() for what is left. All three paths round the
 * same way, so their bytes agree.
 */
#include "Yuv420.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tandrel::screen {

namespace {

// Weights are scaled by 2^15 = 32768, so 1.0 becomes 32768 and 0.5 becomes 16384; a coefficient
// with magnitude below 1 fits the signed 16-bit lanes that the vector code multiplies with.
constexpr int kShift = 15;
constexpr int kScale = 1 << kShift;

// lround rounds to the nearest step, with halves going away from zero.
int fixed(double v) {
    return int(std::lround(v * kScale));
}

inline std::uint8_t clamp8(int v) {
    return std::uint8_t(std::clamp(v, 0, 255));
}

// One row pair and where its output goes.
struct RowPair {
    // The upper and lower source rows of the pair, in BGRx order.
    const std::uint8_t* r0;
    const std::uint8_t* r1;
    // The luma rows that match r0 and r1.
    std::uint8_t* y0;
    std::uint8_t* y1;
    // The chroma output row shared by the pair, one sample per 2 × 2 block.
    std::uint8_t* u;
    std::uint8_t* v;
    // Bytes between successive U (and V) samples: 1 for planar, 2 for interleaved. When it is 2,
    // the vector paths write both samples through u, U first, so their bytes match convertPlain
    // only when v sits one byte past u.
    int step;
};

// Pixels [x, end) of a row pair; both even. The vector code below must give the same bytes:
// luma rounds each pixel, chroma rounds the sum over its block once.
void convertPlain(const RowPair& p, int x, int end, const YuvMatrix& m) {
    // Bytes 0, 1 and 2 are blue, green and red, matching the order of m.y; adding 2^14 before the
    // shift rounds to the nearest value. Example: full-range white gives (255 * 32768 + 16384) >>
    // 15 = 255.
    auto luma = [&m](const std::uint8_t* px) {
        return clamp8(
            ((m.y[0] * px[0] + m.y[1] * px[1] + m.y[2] * px[2] + (1 << (kShift - 1))) >> kShift) +
            m.yOffset);
    };
    for (; x < end; x += 2) {
        const std::uint8_t *a = p.r0 + 4 * x, *b = p.r1 + 4 * x;
        p.y0[x] = luma(a);
        p.y0[x + 1] = luma(a + 4);
        p.y1[x] = luma(b);
        p.y1[x + 1] = luma(b + 4);
        // Channel sums over the 2 × 2 block, each at most 4 * 255 = 1020.
        const int sb = a[0] + a[4] + b[0] + b[4];
        const int sg = a[1] + a[5] + b[1] + b[5];
        const int sr = a[2] + a[6] + b[2] + b[6];
        // Example: x = 6 is block 3, so k is 3 when planar and 6 when interleaved.
        const int k = x / 2 * p.step;
        // Four pixels summed: two more bits to shift out.
        p.u[k] = clamp8(
            ((m.u[0] * sb + m.u[1] * sg + m.u[2] * sr + (1 << (kShift + 1))) >> (kShift + 2)) +
            128);
        // Each row of U and V weights sums to zero, so any grey block gives 0 + 128 = 128 for
        // both.
        p.v[k] = clamp8(
            ((m.v[0] * sb + m.v[1] * sg + m.v[2] * sr + (1 << (kShift + 1))) >> (kShift + 2)) +
            128);
    }
}

#if defined(__SSE2__)

// [a0+a1 a2+a3 b0+b1 b2+b3]: SSE2 has no horizontal add.
inline __m128i pairSums(__m128i a, __m128i b) {
    // The integer vectors are viewed as floats only to use shufps, which picks 32-bit elements
    // from both inputs; no float arithmetic happens. even is [a0 a2 b0 b2] and odd is [a1 a3 b1
    // b3].
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(even, odd);
}

// Two pixels widened to 16 bits read B G R x B G R x; the zero weight drops the pad byte.
inline __m128i weights(const std::int16_t c[3]) {
    return _mm_setr_epi16(c[0], c[1], c[2], 0, c[0], c[1], c[2], 0);
}

inline __m128i luma8(__m128i p01, __m128i p23, __m128i p45, __m128i p67, __m128i w, __m128i round,
                     __m128i offset) {
    // madd yields two partial sums per pixel (B*wb + G*wg and R*wr + 0), and pairSums adds them,
    // so lo holds pixels 0-3 and hi holds pixels 4-7 as 32-bit totals.
    __m128i lo = pairSums(_mm_madd_epi16(p01, w), _mm_madd_epi16(p23, w));
    __m128i hi = pairSums(_mm_madd_epi16(p45, w), _mm_madd_epi16(p67, w));
    lo = _mm_srai_epi32(_mm_add_epi32(lo, round), kShift);
    hi = _mm_srai_epi32(_mm_add_epi32(hi, round), kShift);
    // The signed 16-bit pack is clamped to 0..255 later by the unsigned byte pack, which matches
    // clamp8.
    return _mm_add_epi16(_mm_packs_epi32(lo, hi), offset);
}

// A block sum holds four pixels: two more bits to shift out.
inline __m128i chroma4(__m128i s01, __m128i s23, __m128i w, __m128i round) {
    // Each of the four results is one block's complete weighted sum, shifted by 17 with the same
    // 2^16 rounding that convertPlain uses.
    const __m128i c = pairSums(_mm_madd_epi16(s01, w), _mm_madd_epi16(s23, w));
    return _mm_srai_epi32(_mm_add_epi32(c, round), kShift + 2);
}

// Returns where it stopped; the plain code finishes the row.
int convertSse2(const RowPair& p, int x, int width, const YuvMatrix& m) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wy = weights(m.y), wu = weights(m.u), wv = weights(m.v);
    const __m128i yRound = _mm_set1_epi32(1 << (kShift - 1));
    const __m128i cRound = _mm_set1_epi32(1 << (kShift + 1));
    const __m128i yOffset = _mm_set1_epi16(std::int16_t(m.yOffset));
    const __m128i cOffset = _mm_set1_epi16(128);
    // Eight pixels of both rows per step, that is 32 bytes of each row; the loop stops before a
    // partial group, so the loads stay inside the row.
    for (; x + 8 <= width; x += 8) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.r0 + 4 * x));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.r0 + 4 * x + 16));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.r1 + 4 * x));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.r1 + 4 * x + 16));
        // 16 bits per channel leave room for the block sums.
        const __m128i a01 = _mm_unpacklo_epi8(a0, zero), a23 = _mm_unpackhi_epi8(a0, zero);
        const __m128i a45 = _mm_unpacklo_epi8(a1, zero), a67 = _mm_unpackhi_epi8(a1, zero);
        const __m128i b01 = _mm_unpacklo_epi8(b0, zero), b23 = _mm_unpackhi_epi8(b0, zero);
        const __m128i b45 = _mm_unpacklo_epi8(b1, zero), b67 = _mm_unpackhi_epi8(b1, zero);

        const __m128i ya = luma8(a01, a23, a45, a67, wy, yRound, yOffset);
        const __m128i yb = luma8(b01, b23, b45, b67, wy, yRound, yOffset);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p.y0 + x), _mm_packus_epi16(ya, ya));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p.y1 + x), _mm_packus_epi16(yb, yb));

        // Vertical sums come first: each 16-bit channel of c01 is the top pixel plus the bottom
        // pixel.
        const __m128i c01 = _mm_add_epi16(a01, b01), c23 = _mm_add_epi16(a23, b23);
        const __m128i c45 = _mm_add_epi16(a45, b45), c67 = _mm_add_epi16(a67, b67);
        // The low halves hold pixels 0 and 2 and the high halves pixels 1 and 3, so the add gives
        // blocks 0 and 1 in s01 (and blocks 2 and 3 in s23), at most 1020 per channel.
        const __m128i s01 =
            _mm_add_epi16(_mm_unpacklo_epi64(c01, c23), _mm_unpackhi_epi64(c01, c23));
        const __m128i s23 =
            _mm_add_epi16(_mm_unpacklo_epi64(c45, c67), _mm_unpackhi_epi64(c45, c67));
        const __m128i cu = chroma4(s01, s23, wu, cRound);
        const __m128i cv = chroma4(s01, s23, wv, cRound);
        // The pack gives u0-3 then v0-3 as 16-bit values; adding 128 and packing unsigned turns
        // them into the bytes u0-3 v0-3 in the low 8 bytes.
        const __m128i uv16 = _mm_add_epi16(_mm_packs_epi32(cu, cv), cOffset);
        const __m128i uv = _mm_packus_epi16(uv16, uv16);
        const int k = x / 2 * p.step;
        // Interleaving the low four bytes with the four shifted down gives u0 v0 u1 v1 … u3 v3,
        // which is eight bytes.
        if (p.step == 2) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p.u + k),
                             _mm_unpacklo_epi8(uv, _mm_srli_si128(uv, 4)));
        } else {
            // Planar output: four U and four V bytes, copied through memcpy because p.u + k has no
            // alignment guarantee.
            const int uBits = _mm_cvtsi128_si32(uv),
                      vBits = _mm_cvtsi128_si32(_mm_srli_si128(uv, 4));
            std::memcpy(p.u + k, &uBits, 4);
            std::memcpy(p.v + k, &vBits, 4);
        }
    }
    // Example: width 1366 stops at 1360, and convertPlain converts the last six pixels.
    return x;
}

#endif

#if defined(__x86_64__) && defined(__GNUC__)
// Defined whenever the AVX2 code is compiled; the target attributes let it build without AVX2
// enabled for the whole file, and convertRows calls it only after hasAvx2() confirms the CPU
// supports it.
#define TANDREL_YUV_AVX2 1

// The SSE2 steps twice over: each 128-bit lane does what the SSE2 code does for eight pixels,
// lane 0 for pixels 0-7 and lane 1 for pixels 8-15.
__attribute__((target("avx2"))) inline __m256i pairSums256(__m256i a, __m256i b) {
    const __m256 fa = _mm256_castsi256_ps(a), fb = _mm256_castsi256_ps(b);
    const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm256_add_epi32(even, odd);
}

__attribute__((target("avx2"))) inline __m256i weights256(const std::int16_t c[3]) {
    return _mm256_setr_epi16(c[0], c[1], c[2], 0, c[0], c[1], c[2], 0, c[0], c[1], c[2], 0, c[0],
                             c[1], c[2], 0);
}

__attribute__((target("avx2"))) inline __m256i luma16(__m256i p01, __m256i p23, __m256i p45,
                                                      __m256i p67, __m256i w, __m256i round,
                                                      __m256i offset) {
    __m256i lo = pairSums256(_mm256_madd_epi16(p01, w), _mm256_madd_epi16(p23, w));
    __m256i hi = pairSums256(_mm256_madd_epi16(p45, w), _mm256_madd_epi16(p67, w));
    lo = _mm256_srai_epi32(_mm256_add_epi32(lo, round), kShift);
    hi = _mm256_srai_epi32(_mm256_add_epi32(hi, round), kShift);
    return _mm256_add_epi16(_mm256_packs_epi32(lo, hi), offset);
}

__attribute__((target("avx2"))) inline __m256i chroma8(__m256i s01, __m256i s23, __m256i w,
                                                       __m256i round) {
    const __m256i c = pairSums256(_mm256_madd_epi16(s01, w), _mm256_madd_epi16(s23, w));
    return _mm256_srai_epi32(_mm256_add_epi32(c, round), kShift + 2);
}

// Sixteen luma bytes in order from the packed lanes [y0-7 y0-7 | y8-15 y8-15].
__attribute__((target("avx2"))) inline void storeLuma16(std::uint8_t* to, __m256i y16) {
    // After packus the 64-bit words 0-3 hold y0-7, y0-7, y8-15, y8-15; selector 0x08 takes words 0
    // and 2, which puts y0-15 in the low 128 bits.
    const __m256i packed = _mm256_packus_epi16(y16, y16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08)));
}

// Pixels 0-3 and 8-11 into `lanes0`, 4-7 and 12-15 into `lanes1`.
__attribute__((target("avx2"))) inline void load16(const std::uint8_t* row, __m256i& lanes0,
                                                   __m256i& lanes1) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32));
    // Selector 0x20 joins the low lanes (pixels 0-3 and 8-11) and 0x31 joins the high lanes
    // (pixels 4-7 and 12-15), so lane 0 of the pair sees pixels 0-7 laid out as in convertSse2.
    lanes0 = _mm256_permute2x128_si256(lo, hi, 0x20);
    lanes1 = _mm256_permute2x128_si256(lo, hi, 0x31);
}

__attribute__((target("avx2"))) int convertAvx2(const RowPair& p, int x, int width,
                                                const YuvMatrix& m) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i wy = weights256(m.y), wu = weights256(m.u), wv = weights256(m.v);
    const __m256i yRound = _mm256_set1_epi32(1 << (kShift - 1));
    const __m256i cRound = _mm256_set1_epi32(1 << (kShift + 1));
    const __m256i yOffset = _mm256_set1_epi16(std::int16_t(m.yOffset));
    const __m256i cOffset = _mm256_set1_epi16(128);
    // u0-3 v0-3 | u4-7 v4-7 as 32-bit groups, to u0-7 v0-7.
    const __m256i uvOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // Sixteen pixels of both rows per step, that is 64 bytes of each row.
    for (; x + 16 <= width; x += 16) {
        __m256i a0, a1, b0, b1;
        load16(p.r0 + 4 * x, a0, a1);
        load16(p.r1 + 4 * x, b0, b1);
        const __m256i a01 = _mm256_unpacklo_epi8(a0, zero), a23 = _mm256_unpackhi_epi8(a0, zero);
        const __m256i a45 = _mm256_unpacklo_epi8(a1, zero), a67 = _mm256_unpackhi_epi8(a1, zero);
        const __m256i b01 = _mm256_unpacklo_epi8(b0, zero), b23 = _mm256_unpackhi_epi8(b0, zero);
        const __m256i b45 = _mm256_unpacklo_epi8(b1, zero), b67 = _mm256_unpackhi_epi8(b1, zero);

        storeLuma16(p.y0 + x, luma16(a01, a23, a45, a67, wy, yRound, yOffset));
        storeLuma16(p.y1 + x, luma16(b01, b23, b45, b67, wy, yRound, yOffset));

        const __m256i c01 = _mm256_add_epi16(a01, b01), c23 = _mm256_add_epi16(a23, b23);
        const __m256i c45 = _mm256_add_epi16(a45, b45), c67 = _mm256_add_epi16(a67, b67);
        const __m256i s01 =
            _mm256_add_epi16(_mm256_unpacklo_epi64(c01, c23), _mm256_unpackhi_epi64(c01, c23));
        const __m256i s23 =
            _mm256_add_epi16(_mm256_unpacklo_epi64(c45, c67), _mm256_unpackhi_epi64(c45, c67));
        const __m256i cu = chroma8(s01, s23, wu, cRound);
        const __m256i cv = chroma8(s01, s23, wv, cRound);
        const __m256i uv16 = _mm256_add_epi16(_mm256_packs_epi32(cu, cv), cOffset);
        const __m128i uv = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(uv16, uv16), uvOrder));
        const int k = x / 2 * p.step;
        // Interleaving the eight U bytes with the eight V bytes gives u0 v0 … u7 v7, which is 16
        // bytes.
        if (p.step == 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p.u + k),
                             _mm_unpacklo_epi8(uv, _mm_srli_si128(uv, 8)));
        } else {
            // Planar output: eight U bytes and eight V bytes.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p.u + k), uv);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p.v + k), _mm_srli_si128(uv, 8));
        }
    }
    return x;
}

bool hasAvx2() {
    // The CPU is queried only on the first call; later calls return the stored answer.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

} // namespace

// kr and kb are the red and blue luma coefficients. Limited range squeezes luma into 219 steps
// from 16 and chroma into 224 steps around 128.
YuvMatrix yuvMatrix(double kr, double kb, bool fullRange) {
    const double ys = fullRange ? 1.0 : 219.0 / 255.0;
    const double cs = fullRange ? 1.0 : 224.0 / 255.0;
    YuvMatrix m;
    // Example: BT.709 at full range (kr 0.2126, kb 0.0722) gives yb = 2366, yr = 6966 and green
    // 32768 - 2366 - 6966 = 23436.
    const int yb = fixed(ys * kb), yr = fixed(ys * kr);
    // Blue carries +cs/2 in U and red carries +cs/2 in V, so pure blue or pure red lands at the
    // top of the chroma range.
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
    // Example at limited range: fixed(219/255) = 28142, so white gives (255 * 28142 + 16384) >> 15
    // = 219, and adding 16 gives 235.
    m.yOffset = fullRange ? 0 : 16;
    return m;
}

void convertRows(const Image& src, int first, int last, const Yuv420Planes& dst, const YuvMatrix& m,
                 [[maybe_unused]] Yuv420Code code) {
#if defined(TANDREL_YUV_AVX2)
    // AVX2 is tried only for Fastest, and only once the CPU has confirmed it supports AVX2.
    const bool avx2 = code == Yuv420Code::Fastest && hasAvx2();
#endif
    // Each pass needs rows r and r + 1 in src and writes chroma row r / 2, so an even first keeps
    // each chroma row tied to its own block row.
    for (int r = first; r < last; r += 2) {
        std::uint8_t* y0 = dst.y + r * dst.yStride;
        const RowPair p{src.row(r),
                        src.row(r + 1),
                        y0,
                        y0 + dst.yStride,
                        dst.u + (r / 2) * dst.uStride,
                        dst.v + (r / 2) * dst.vStride,
                        dst.uvStep};
        // Each path picks up where the previous one stopped. Example with Fastest and width 1368:
        // AVX2 covers pixels 0-1359, SSE2 covers 1360-1367, and convertPlain has nothing left.
        int x = 0;
#if defined(TANDREL_YUV_AVX2)
        if (avx2)
            x = convertAvx2(p, x, src.width, m);
#endif
#if defined(__SSE2__)
        // Any code other than Plain uses SSE2 when the build has it, so Fastest on a CPU without
        // AVX2 still gets the 8-pixel steps.
        if (code != Yuv420Code::Plain)
            x = convertSse2(p, x, src.width, m);
#endif
        // Always called; when the vector code has already reached the end of the row, its loop
        // does nothing.
        convertPlain(p, x, src.width, m);
    }
}

} // namespace tandrel::screen
