/*
 * Checks ResizeProcessor against hand-written references: nearest neighbour, bilinear, and a
 * two-pass cubic filter whose support widens when shrinking. It also checks letterbox and crop
 * geometry, copying at equal size, painting of every output byte, guard bytes around the buffers,
 * and equal results for one or more threads. Pictures come from FilterTestImages. at and pixel
 * count rows from the bottom, while top counts them from the top. Each test builds settings with
 * settings(), then process writes straight into the output Picture through imageOf.
 */
#include "FilterTestImages.h"
#include "ResizeProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace tandrel::resize;
using tandrel::test::Picture;

namespace {

// The Image points into the Picture's own memory, so process writes into out directly.
Image imageOf(Picture& p) {
    return {p.data(), p.stride(), p.width(), p.height()};
}

ResizeSettings settings(int mode, bool letterbox, int w, int h) {
    ResizeSettings s;
    s.mode = mode;
    s.letterbox = letterbox;
    s.outputWidth = w;
    s.outputHeight = h;
    return s;
}

void run(ResizeProcessor& rp, const ResizeSettings& s, Picture& in, Picture& out) {
    rp.process(s, imageOf(in), imageOf(out));
}

// The bilinear step written out once more by hand, rows counted from the bottom.
void referenceBilinear(const Picture& src, Picture& dst, int x0s = 0, int y0s = 0, int ws = -1,
                       int hs = -1) {
    ws = ws < 0 ? src.width() : ws;
    hs = hs < 0 ? src.height() : hs;
    const int wd = dst.width(), hd = dst.height();
    // End pixels map onto end pixels. For example, 2 to 3 gives kx 2, so output column 1 samples
    // source x 0.5.
    const float kx = float(double(wd - 1) / double(ws - 1));
    const float ky = float(double(hd - 1) / double(hs - 1));
    for (int i = 0; i < hd; ++i) {
        const double y = i / double(ky);
        const int y0 = int(y);
        // At the last row, y1 is kept on that row, so the sample never reaches past the picture.
        const int y1 = y0 < hs - 1 ? y0 + 1 : y0;
        const float fy = float(y - y0);
        const float gy = float(1 - fy);
        for (int j = 0; j < wd; ++j) {
            const double x = j / double(kx);
            const int x0 = int(x);
            const int x1 = x0 < ws - 1 ? x0 + 1 : x0;
            const float fx = float(x - x0);
            const float gx = float(1 - fx);
            for (int c = 0; c < 3; ++c) {
                auto S = [&](int xx, int yy) { return double(src.at(y0s + yy, x0s + xx)[c]); };
                const double v =
                    gy * (S(x0, y0) * gx + S(x1, y0) * fx) + fy * (S(x1, y1) * fx + S(x0, y1) * gx);
                // The cast truncates. So 2 × 2 to 3 × 3 gives a centre that is the floor of the
                // four-pixel mean.
                dst.at(i, j)[c] = std::uint8_t(v);
            }
        }
    }
}

void referenceNearest(const Picture& src, Picture& dst) {
    // The source index is int(i × ry). For example, 4 to 2 gives ry 2, so output row 1 reads
    // source row 2.
    const double rx = double(src.width()) / dst.width();
    const double ry = double(src.height()) / dst.height();
    for (int i = 0; i < dst.height(); ++i)
        for (int j = 0; j < dst.width(); ++j)
            std::memcpy(dst.at(i, j), src.at(int(i * ry), int(j * rx)), 3);
}

// The drawn modes' filter in its plainest form: every source row filtered horizontally
// with all taps, then every output sample summed over all taps, in float, tap by tap.
float referenceKernel(float t) {
    t = std::fabs(t);
    if (t < 1.0f)
        return (1.5f * t - 2.5f) * t * t + 1.0f;
    if (t < 2.0f)
        return ((-0.5f * t + 2.5f) * t - 4.0f) * t + 2.0f;
    return 0.0f;
}

struct ReferenceTaps {
    int taps = 0;
    std::vector<int> index;
    std::vector<float> weight;
};

// Builds, for each output column, taps index and weight entries laid end to end. support is 1, or
// the shrink factor when widen is set, which stretches the kernel to blur before sampling. For
// example, shrinking 4 times with widen gives support 4 and 17 taps; otherwise there are 5.
ReferenceTaps referenceTaps(int ws, int wd, bool widen) {
    ReferenceTaps r;
    const double scale = double(ws) / double(wd);
    const double support = widen ? std::max(1.0, scale) : 1.0;
    r.taps = int(std::ceil(2.0 * support)) * 2 + 1;
    for (int j = 0; j < wd; ++j) {
        // Aligns pixel centres: for a 2 to 1 shrink, output 0 centres on source 0.5.
        const double centre = (j + 0.5) * scale - 0.5;
        const int first = int(std::floor(centre - 2.0 * support)) + 1;
        float total = 0.0f;
        std::vector<float> w(std::size_t(r.taps));
        for (int t = 0; t < r.taps; ++t) {
            w[std::size_t(t)] = referenceKernel(float((first + t - centre) / support));
            total += w[std::size_t(t)];
            // Taps past either edge repeat the edge pixel.
            r.index.push_back(std::clamp(first + t, 0, ws - 1));
        }
        for (float v : w)
            r.weight.push_back(v / total);
    }
    return r;
}

// Filters horizontally first, keeping each source row as floats, then vertically over those rows.
// Rounding happens only once, at the end.
void referenceCubic(const Picture& src, Picture& dst, bool widen) {
    const int ws = src.width(), hs = src.height(), wd = dst.width(), hd = dst.height();
    const ReferenceTaps x = referenceTaps(ws, wd, widen), y = referenceTaps(hs, hd, widen);
    std::vector<float> filtered(std::size_t(hs) * wd * 3);
    for (int r = 0; r < hs; ++r)
        for (int j = 0; j < wd; ++j)
            for (int c = 0; c < 3; ++c) {
                float acc = 0.0f;
                for (int t = 0; t < x.taps; ++t) {
                    const std::size_t k = std::size_t(j) * x.taps + t;
                    acc += x.weight[k] * src.top(r)[3 * x.index[k] + c];
                }
                filtered[(std::size_t(r) * wd + j) * 3 + c] = acc;
            }
    for (int i = 0; i < hd; ++i)
        for (int k = 0; k < wd * 3; ++k) {
            float acc = 0.0f;
            for (int t = 0; t < y.taps; ++t) {
                const std::size_t n = std::size_t(i) * y.taps + t;
                acc += y.weight[n] * filtered[std::size_t(y.index[n]) * wd * 3 + k];
            }
            // Adds 0.5 and clamps to 0 to 255 before truncating, which rounds to nearest.
            dst.top(i)[k] = std::uint8_t(std::clamp(acc + 0.5f, 0.0f, 255.0f));
        }
}

// Compares width × 3 bytes of each row, skipping row padding.
bool samePicture(const Picture& a, const Picture& b) {
    for (int r = 0; r < a.height(); ++r)
        if (std::memcmp(a.top(r), b.top(r), std::size_t(a.width()) * 3) != 0)
            return false;
    return true;
}

// Each pixel value encodes its row and column, so a wrong pick shows. Row 1 of the output must
// come from source row 2, counted from the bottom.
TEST(ResizeProcessor, NearestNeighbourTakesRowsCountedFromTheBottom) {
    Picture in(4, 4, 3);
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 4; ++x)
            in.setPixel(r, x, std::uint32_t(0x100000 * r + x + 1));
    Picture out(2, 2, 3);
    ResizeProcessor rp;
    run(rp, settings(rm_NearestNeighbor, false, 2, 2), in, out);
    EXPECT_EQ(out.pixel(0, 0), in.pixel(0, 0));
    EXPECT_EQ(out.pixel(0, 1), in.pixel(0, 2));
    EXPECT_EQ(out.pixel(1, 0), in.pixel(2, 0));
    EXPECT_EQ(out.pixel(1, 1), in.pixel(2, 2));
}

// The centre is the truncated mean of all four pixels, and the corners are copied unchanged.
TEST(ResizeProcessor, BilinearTwoByTwoToThreeByThree) {
    Picture in(2, 2, 3);
    in.setPixel(0, 0, 0x0A6410);
    in.setPixel(0, 1, 0x14C811);
    in.setPixel(1, 0, 0x1E0012);
    in.setPixel(1, 1, 0x29FF13);
    Picture out(3, 3, 3);
    ResizeProcessor rp;
    run(rp, settings(rm_Bilinear, false, 3, 3), in, out);
    for (int c = 0; c < 3; ++c) {
        const int sum = in.at(0, 0)[c] + in.at(0, 1)[c] + in.at(1, 0)[c] + in.at(1, 1)[c];
        EXPECT_EQ(out.at(1, 1)[c], sum / 4) << "channel " << c;
    }
    EXPECT_EQ(out.pixel(0, 0), in.pixel(0, 0));
    EXPECT_EQ(out.pixel(0, 2), in.pixel(0, 1));
    EXPECT_EQ(out.pixel(2, 0), in.pixel(1, 0));
    EXPECT_EQ(out.pixel(2, 2), in.pixel(1, 1));
}

// For example, 3 × 2 into 10 × 5: with even set, the picture is 8 wide at 1; without it, the
// picture is 7 wide at 2. A zero or sub-pixel height places a rectangle of height 0.
TEST(ResizeProcessor, LetterboxRectangles) {
    struct Case {
        int ws, hs, wd, hd;
        bool even;
        Rect expected;
    } cases[] = {
        {640, 480, 720, 480, true, {40, 0, 640, 480}},  // bars left and right
        {640, 480, 320, 240, true, {0, 0, 320, 240}},   // same aspect: no bars
        {640, 480, 640, 640, true, {0, 80, 640, 480}},  // bars top and bottom
        {640, 480, 720, 480, false, {40, 0, 640, 480}}, // drawn path, no rounding
        {3, 3, 5, 5, true, {0, 0, 5, 5}},               // rounding up stays inside
        {4, 3, 7, 5, true, {0, 0, 6, 5}},
        {3, 2, 10, 5, true, {1, 0, 8, 5}},
        {3, 2, 10, 5, false, {2, 0, 7, 5}},
        {640, 480, 0, 480, true, {0, 240, 0, 0}}, // no output: nothing placed
        {4000, 1, 10, 10, true, {0, 5, 10, 0}},   // flatter than a pixel row
    };
    for (const Case& c : cases)
        EXPECT_EQ(letterboxRect(c.ws, c.hs, c.wd, c.hd, c.even), c.expected)
            << c.ws << "x" << c.hs << " -> " << c.wd << "x" << c.hd << " even " << c.even;
}

// The heights match, so the picture keeps its size: bilinear copies it at column offset 40, and 40
// black columns sit each side. The stale 0x55 must be overwritten.
TEST(ResizeProcessor, LetterboxPlacesPictureBetweenBlackBars) {
    Picture in(640, 480, 3);
    in.randomise(1);
    Picture out(720, 480, 3, 0x55); // stale content the bars must not keep
    ResizeProcessor rp;
    run(rp, settings(rm_Bilinear, true, 720, 480), in, out);
    for (int r = 0; r < 480; ++r) {
        for (int x = 0; x < 720; ++x) {
            const std::uint32_t expected = (x < 40 || x >= 680) ? 0 : in.pixel(r, x - 40);
            ASSERT_EQ(out.pixel(r, x), expected) << "row " << r << " column " << x;
        }
    }
    EXPECT_TRUE(out.guardsIntact());
}

// Output row r, counted from the top, equals input row r + top shifted left by left pixels.
TEST(ResizeProcessor, CropOnlyKeepsTheSelectedColumnsOfEachRow) {
    Picture in(640, 480, 3);
    in.randomise(2);
    ResizeProcessor rp;
    struct Case {
        int left, top, right, bottom;
    } cases[] = {{8, 0, 8, 0}, {0, 10, 0, 0}, {3, 5, 1, 7}};
    for (const Case& c : cases) {
        ResizeSettings s =
            settings(rm_CropOnly, false, 640 - c.left - c.right, 480 - c.top - c.bottom);
        s.cropLeft = c.left, s.cropTop = c.top, s.cropRight = c.right, s.cropBottom = c.bottom;
        Picture out(s.outputWidth, s.outputHeight, 3);
        run(rp, s, in, out);
        // As displayed: top margin from the top, bottom margin from the bottom.
        for (int r = 0; r < out.height(); ++r)
            ASSERT_EQ(std::memcmp(out.top(r), in.top(r + c.top) + 3 * c.left,
                                  std::size_t(out.width()) * 3),
                      0)
                << "crop " << c.left << "," << c.top << "," << c.right << "," << c.bottom << " row "
                << r;
    }
}

// At equal size, the crop, letterbox and mode, including the value 9, are all ignored.
TEST(ResizeProcessor, EqualSizeIsAByteCopyWhateverTheSettings) {
    Picture in(320, 240, 3);
    in.randomise(3);
    ResizeProcessor rp;
    for (int mode : std::initializer_list<int>{rm_CropOnly, rm_Bilinear, rm_Bicubic, 9}) {
        ResizeSettings s = settings(mode, true, 320, 240);
        s.cropLeft = 5, s.cropTop = 7, s.cropBottom = 1;
        Picture out(320, 240, 3);
        run(rp, s, in, out);
        EXPECT_TRUE(samePicture(in, out)) << "mode " << mode;
    }
}

// The own scalers match the documented arithmetic, whichever instruction set runs and
// however many threads share the rows.
TEST(ResizeProcessor, OwnScalersMatchTheDocumentedArithmetic) {
    struct Case {
        int ws, hs, wd, hd;
    } cases[] = {{1920, 1080, 1280, 720}, {640, 480, 1920, 1080}, {13, 7, 5, 3}, {5, 3, 13, 7},
                 {701, 33, 702, 34},      {3, 200, 401, 2},       {2, 2, 3, 3}};
    // Both processors must give the same bytes: the split over three threads must not change the
    // result.
    ResizeProcessor one, three;
    three.setThreads(3);
    for (const Case& c : cases) {
        Picture in(c.ws, c.hs, 3);
        in.randomise(std::uint32_t(c.ws * 31 + c.hd));
        for (int mode :
             std::initializer_list<int>{rm_NearestNeighbor, rm_Bilinear, rm_Bilinear_HQ}) {
            Picture expected(c.wd, c.hd, 3);
            if (mode == rm_NearestNeighbor)
                referenceNearest(in, expected);
            else
                referenceBilinear(in, expected);
            // Both bilinear modes are held to the same reference.
            for (ResizeProcessor* rp : {&one, &three}) {
                Picture out(c.wd, c.hd, 3);
                run(*rp, settings(mode, false, c.wd, c.hd), in, out);
                EXPECT_TRUE(samePicture(out, expected))
                    << "mode " << mode << " threads " << rp->threads() << " " << c.ws << "x" << c.hs
                    << " -> " << c.wd << "x" << c.hd;
                EXPECT_TRUE(out.guardsIntact());
            }
        }
    }
}

TEST(ResizeProcessor, CroppedBilinearScalesTheCroppedPicture) {
    Picture in(64, 48, 3);
    in.randomise(4);
    ResizeSettings s = settings(rm_Bilinear, false, 37, 29);
    s.cropLeft = 3, s.cropTop = 4, s.cropRight = 5, s.cropBottom = 6;
    Picture out(37, 29, 3), expected(37, 29, 3);
    ResizeProcessor rp;
    run(rp, s, in, out);
    // Rows counted from the bottom, so the vertical offset is cropBottom (6), not cropTop. The
    // source size is 56 × 38.
    referenceBilinear(in, expected, 3, 6, 64 - 8, 48 - 10);
    EXPECT_TRUE(samePicture(out, expected));
}

// Hostile geometry never touches memory outside the frames and leaves no byte unwritten.
TEST(ResizeProcessor, AnyGeometryStaysInsideTheBuffersAndWritesEveryPixel) {
    struct Case {
        int wi, hi, wo, ho, left, top, right, bottom;
        bool letterbox;
    } cases[] = {
        {1, 1, 5, 3, 0, 0, 0, 0, false},        {7, 5, 1, 1, 0, 0, 0, 0, false},
        {1, 9, 1, 4, 0, 0, 0, 0, true},         {31, 17, 7, 13, 0, 0, 0, 0, true},
        {33, 21, 350, 240, 900, 0, 0, 0, true}, {33, 21, 16, 8, 0, 30, 0, 30, false},
        {33, 21, 16, 8, -5, -3, 40, -1, true},  {641, 479, 351, 239, 1, 2, 3, 4, true},
        {5, 5, 9, 9, 2, 2, 2, 2, true},         {3, 3, 5, 5, 0, 0, 0, 0, true},
    };
    ResizeProcessor rp;
    for (const Case& c : cases) {
        Picture in(c.wi, c.hi, 3);
        in.randomise(5, 1, 100);
        for (int mode :
             std::initializer_list<int>{rm_CropOnly, rm_NearestNeighbor, rm_Bilinear,
                                        rm_Bilinear_HQ, rm_Bicubic, rm_Bicubic_HQ, 9, -1}) {
            Picture out(c.wo, c.ho, 3, 0xCD);
            ResizeSettings s = settings(mode, c.letterbox, c.wo, c.ho);
            s.cropLeft = c.left, s.cropTop = c.top, s.cropRight = c.right, s.cropBottom = c.bottom;
            run(rp, s, in, out);
            EXPECT_TRUE(out.guardsIntact()) << "mode " << mode << " case " << c.wi << "x" << c.hi
                                            << " -> " << c.wo << "x" << c.ho;
            bool allWritten = true;
            for (int r = 0; r < c.ho; ++r)
                for (int b = 0; b < c.wo * 3; ++b)
                    allWritten = allWritten && out.top(r)[b] != 0xCD;
            EXPECT_TRUE(allWritten) << "mode " << mode << " case " << c.wi << "x" << c.hi << " -> "
                                    << c.wo << "x" << c.ho;
        }
    }
}

// The weights sum to 1, so a flat 0x80 picture stays 0x80 whether shrunk or enlarged.
TEST(ResizeProcessor, DrawnModesKeepFlatAreasAndFilterWhenShrinking) {
    ResizeProcessor rp;
    Picture flat(97, 61, 3, 0x80);
    for (int mode : std::initializer_list<int>{rm_Bicubic, rm_Bicubic_HQ, 9}) {
        for (auto [w, h] : {std::pair{40, 30}, std::pair{300, 200}}) {
            Picture out(w, h, 3);
            run(rp, settings(mode, false, w, h), flat, out);
            for (int r = 0; r < h; ++r)
                for (int b = 0; b < w * 3; ++b)
                    ASSERT_EQ(out.top(r)[b], 0x80) << "mode " << mode << " " << w << "x" << h;
        }
    }
    // A one-pixel checkerboard shrunk four times: the prefiltered mode averages it.
    Picture board(64, 64, 3);
    for (int r = 0; r < 64; ++r)
        for (int x = 0; x < 64; ++x)
            board.setPixel(r, x, ((r + x) & 1) ? 0xC8C8C8 : 0);
    Picture out(16, 16, 3);
    // Alternating 0 and 200 shrunk 4 times. With widened support, each output averages many pixels
    // and lands near 100.
    run(rp, settings(rm_Bicubic_HQ, false, 16, 16), board, out);
    for (int r = 0; r < 16; ++r)
        for (int b = 0; b < 48; ++b)
            ASSERT_NEAR(out.top(r)[b], 100, 12);
}

// Tap tables, dropped zero taps, the vector paths and the split over threads change
// nothing: every byte is the plain filter's.
TEST(ResizeProcessor, DrawnModesMatchThePlainFilterOnAnyNumberOfThreads) {
    struct Case {
        int ws, hs, wd, hd;
    } cases[] = {{1920, 1080, 1280, 720}, {640, 480, 1920, 1080},
                 {13, 7, 5, 3},           {5, 3, 13, 7},
                 {701, 33, 702, 34},      {3, 200, 401, 2},
                 {400, 300, 200, 150},    {1000, 8, 7, 1},
                 {320, 240, 321, 241},    {2, 1, 1, 1}};
    for (const Case& c : cases) {
        Picture in(c.ws, c.hs, 3);
        in.randomise(std::uint32_t(c.ws * 17 + c.hd));
        for (int mode : std::initializer_list<int>{rm_Bicubic, rm_Bicubic_HQ}) {
            Picture expected(c.wd, c.hd, 3);
            referenceCubic(in, expected, mode == rm_Bicubic_HQ);
            for (int threads : std::initializer_list<int>{1, 2, 3}) {
                ResizeProcessor rp;
                rp.setThreads(threads);
                Picture out(c.wd, c.hd, 3);
                run(rp, settings(mode, false, c.wd, c.hd), in, out);
                EXPECT_TRUE(samePicture(out, expected))
                    << "mode " << mode << " threads " << threads << " " << c.ws << "x" << c.hs
                    << " -> " << c.wd << "x" << c.hd;
                EXPECT_TRUE(out.guardsIntact());
            }
        }
    }
}

} // namespace
