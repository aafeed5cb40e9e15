/*
 * Checks DeinterlaceProcessor by worked examples and against reference(), a hand-written repeat of
 * its per-frame steps. Pictures are passed as a pointer to their bottom row with a negative
 * stride, so the processor's row r is the picture's row r counted from the bottom, the row
 * Picture::pixel addresses. reference() marks moving pixels on the inner rows by differencing
 * mode, decides from their share whether the whole frame is rebuilt, optionally denoises the map,
 * then copies the edge rows and blends or interpolates the inner ones. The last test runs three
 * frames through processors on one, two and three threads, requiring reference()'s bytes and
 * untouched guards.
 */
#include "DeinterlaceProcessor.h"
#include "FilterTestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

using namespace tandrel::deinterlace;
using tandrel::test::Picture;

namespace {

// bottom(0) is the last row in memory, and each step of -stride moves one picture row up.
Frame frameOf(const Picture& p) {
    return {p.bottom(0), -std::ptrdiff_t(p.stride())};
}
OutFrame outOf(Picture& p) {
    return {p.bottom(0), -std::ptrdiff_t(p.stride())};
}

// The level in each of the three low bytes with the fourth clear: grey(131) is 0x838383.
std::uint32_t grey(int v) {
    return std::uint32_t(v) * 0x010101u;
}

// Every row of the frame filled with one grey level per row.
Picture rows(int width, std::initializer_list<int> levels) {
    // Row 0, the bottom row, takes the first level; the fourth byte is set to 0xFF so the tests
    // can see rebuilt pixels clear it.
    Picture p(width, int(levels.size()), 4);
    int r = 0;
    for (int v : levels) {
        for (int x = 0; x < width; ++x)
            p.setPixel(r, x, grey(v) | 0xFF000000u);
        ++r;
    }
    return p;
}

// The per-frame steps written out once more by hand, on rows counted from the bottom.
void reference(const DeinterlaceSettings& s, const Picture& C, const Picture& P, Picture& O,
               std::vector<std::uint8_t>& motion) {
    const int W = C.width(), H = C.height();
    // With fewer than two rows nothing is written; the frames compared here are at least four rows
    // high.
    if (H < 2)
        return;
    const int T = s.threshold;
    auto ch = [](std::uint32_t p, int c) { return int((p >> (8 * c)) & 0xFF); };
    // Only the three low channels count; a threshold of -3 makes every pixel differ and one of 300
    // makes none.
    auto differ = [&](std::uint32_t a, std::uint32_t b) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(ch(a, c) - ch(b, c)) > T)
                return true;
        return false;
    };
    // Indexed r * W + x; the caller's map keeps its contents from frame to frame, so entries this
    // call does not rewrite carry over.
    auto M = [&](int r, int x) -> std::uint8_t& { return motion[std::size_t(r * W + x)]; };
    bool whole = true;
    if (!s.deinterlaceAll) {
        long long count = 0;
        // Only inner rows get a decision; rows 0 and H - 1 keep what the map already held.
        for (int r = 1; r <= H - 2; ++r)
            for (int x = 0; x < W; ++x) {
                bool moving;
                const std::uint32_t c = C.pixel(r, x);
                // Mode 0 compares with the previous frame; mode 2 also needs a difference from a
                // neighbour, the row below in this frame on odd rows, the row above in the
                // previous frame on even ones.
                if (s.differencingMode == 0)
                    moving = differ(c, P.pixel(r, x));
                else if (s.differencingMode == 2)
                    moving = differ(c, P.pixel(r, x)) &&
                             differ(c, (r & 1) ? C.pixel(r - 1, x) : P.pixel(r + 1, x));
                else if (r & 1) {
                    // Every other mode, 1 or an unknown one such as 5, is the comb test on odd
                    // rows only: a channel whose differences to the rows above and below multiply
                    // to more than T squared. With T = 10, levels 100, 160, 104 give (104 - 160) x
                    // (100 - 160) = 3360 > 100; even rows never move here.
                    moving = false;
                    for (int k : {0, 2, 1}) {
                        const long long prod = (ch(C.pixel(r + 1, x), k) - ch(c, k)) *
                                               (ch(C.pixel(r - 1, x), k) - ch(c, k));
                        moving = moving || prod > static_cast<long long>(T) * T;
                    }
                } else
                    moving = false;
                M(r, x) = moving;
                count += moving;
            }
        // The share is floored over all W x H pixels, edge rows included: 153600 of 640 x 480 is
        // exactly 50 %, 153599 is 49 %, and the most that can move, 640 x 478, reaches only 99 %.
        // With deinterlaceAll the map is left alone and the whole frame is rebuilt.
        whole = count * 100 / (static_cast<long long>(W) * H) >= s.sceneChangePercentage;
    }
    if (s.denoise && !whole) {
        // Survivors go into a separate map first, so marks made in the second pass cannot feed the
        // first pass's counts.
        std::vector<std::uint8_t> d(motion.size());
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x) {
                int n = 0;
                for (int y = std::max(0, r - 2); y <= std::min(H - 1, r + 2); ++y)
                    for (int z = std::max(0, x - 2); z <= std::min(W - 1, x + 2); ++z)
                        n += M(y, z);
                // A moving pixel survives with at least 10 moving in its 5 x 5 window, itself
                // included and clipped at the edges; a lone pixel has 1, and a block's corner
                // pixel has 9.
                d[std::size_t(r * W + x)] = M(r, x) && n >= 10;
            }
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x) {
                if (!d[std::size_t(r * W + x)]) {
                    M(r, x) = 0;
                    continue;
                }
                // Cells are visited from the bottom row up, and one that did not survive is
                // cleared when reached, so a survivor's marks stay only on cells already visited
                // or surviving themselves. For the 11 x 11 block at rows and columns 10 to 20, row
                // 8 gains columns 9 to 21 while rows 21 and 22 are cleared again.
                for (int y = std::max(0, r - 2); y <= std::min(H - 1, r + 2); ++y)
                    for (int z = std::max(0, x - 2); z <= std::min(W - 1, x + 2); ++z)
                        M(y, z) = 1;
            }
    }
    // Bottom and top rows are copied unchanged.
    for (int x = 0; x < W; ++x) {
        O.setPixel(0, x, C.pixel(0, x));
        O.setPixel(H - 1, x, C.pixel(H - 1, x));
    }
    for (int r = 1; r <= H - 2; ++r)
        for (int x = 0; x < W; ++x) {
            // Rebuilt when the frame is whole or this pixel or the one directly above or below
            // moved.
            const bool rebuild = whole || M(r - 1, x) || M(r, x) || M(r + 1, x);
            const std::uint32_t a = C.pixel(r - 1, x), b = C.pixel(r, x), c = C.pixel(r + 1, x);
            std::uint32_t o;
            // Blending serves mode 0, showMotion whatever the mode, and any mode outside 0 to 2: a
            // quarter of each neighbour plus half the pixel, shifted and masked per channel so no
            // bits cross bytes and the fourth byte ends as 0. Levels 100, 160, 104 give 25 + 80 +
            // 26 = 131; a pixel not rebuilt keeps its value, or shows 0x7F7F7F under showMotion.
            if (s.interpolationMode == 0 || s.showMotion || s.interpolationMode > 2 ||
                s.interpolationMode < 0) {
                o = !rebuild
                        ? (s.showMotion ? 0x7F7F7Fu : b)
                        : ((a >> 2) & 0x3F3F3F) + ((c >> 2) & 0x3F3F3F) + ((b >> 1) & 0x7F7F7F);
            } else if (!(r & 1) || !rebuild) {
                o = b;
            } else if (s.interpolationMode == 2 && r >= 3 && r <= H - 4) {
                o = 0;
                for (int k = 0; k < 3; ++k) {
                    const int v = (5 * (ch(a, k) + ch(c, k)) - ch(C.pixel(r - 3, x), k) -
                                   ch(C.pixel(r + 3, x), k)) >>
                                  3;
                    o |= std::uint32_t(std::clamp(v, 0, 255)) << (8 * k);
                }
            } else {
                // Each neighbour is halved before adding, so 90 and 100 give 95 and 255 and 255
                // give 254.
                o = ((a >> 1) & 0x7F7F7F) + ((c >> 1) & 0x7F7F7F);
            }
            O.setPixel(r, x, o);
        }
}

// Compares only the width x 4 pixel bytes of each row; padding is checked by guardsIntact.
bool sameFrame(const Picture& a, const Picture& b) {
    for (int r = 0; r < a.height(); ++r)
        if (std::memcmp(a.top(r), b.top(r), std::size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

struct Runner {
    DeinterlaceProcessor dp;
    // Each processor is set to its frame size once, before any frame; the third argument matches
    // the settings' deinterlaceAll.
    Runner(int w, int h, bool all = false) { dp.setFormat(w, h, all); }
    void operator()(const DeinterlaceSettings& s, const Picture& c, const Picture& p, Picture& o) {
        dp.process(s, frameOf(c), frameOf(p), outOf(o));
    }
};

// The frame is its own previous frame, so only the comb test marks motion; index 4 of this 4-wide
// map is row 1, column 0, the one inner row. The products in the comments are weighed against 100,
// T squared for a threshold of 10.
TEST(DeinterlaceProcessor, CombTestWorkedExamples) {
    struct Case {
        int above, pixel, below;
        bool combs;
    } cases[] = {
        {100, 160, 104, true},  // (104 - 160) x (100 - 160) = 3360 > 100
        {100, 105, 110, false}, // (110 - 105) x (100 - 105) = -25
        {100, 40, 100, true},   // darker than both
        {100, 110, 111, false}, // product 10 x -1
        {100, 111, 111, false}, // product 0
    };
    for (const Case& c : cases) {
        Picture frame = rows(4, {c.above, c.pixel, c.below});
        Picture out(4, 3, 4);
        DeinterlaceSettings s;
        s.differencingMode = 1;
        Runner run(4, 3);
        run(s, frame, frame, out);
        EXPECT_EQ(run.dp.motionMap()[4], c.combs) << c.above << "/" << c.pixel << "/" << c.below;
    }
}

TEST(DeinterlaceProcessor, BlendAndCubicWorkedExamples) {
    DeinterlaceSettings s;
    s.deinterlaceAll = true;
    {
        Picture frame = rows(3, {100, 160, 104});
        Picture out(3, 3, 4);
        Runner(3, 3, true)(s, frame, frame, out);
        EXPECT_EQ(out.pixel(1, 0), grey(131)); // fourth byte cleared
    }
    s.interpolationMode = im_Cubic;
    // Eight rows, two wide: of the odd inner rows 1, 3 and 5, only row 3 lies within 3 to H - 4.
    Picture frame = rows(2, {90, 0, 100, 0, 104, 0, 120, 0});
    Picture out(2, 8, 4);
    Runner(2, 8, true)(s, frame, frame, out);
    EXPECT_EQ(out.pixel(3, 0), grey(101));             // (5 x 204 - 90 - 120) >> 3
    EXPECT_EQ(out.pixel(1, 1), grey((90 + 100) / 2));  // too near the bottom for cubic
    EXPECT_EQ(out.pixel(5, 1), grey((104 + 120) / 2)); // row H - 3 is linear as well
    EXPECT_EQ(out.pixel(2, 0), frame.pixel(2, 0));     // even rows pass unchanged
}

TEST(DeinterlaceProcessor, SceneChangeRebuildsTheWholeFrameFromItsShare) {
    const int W = 640, H = 480;
    // A comb at row 401 in both frames; column 5 around it never moves, so the probe there
    // is only rebuilt as part of the whole frame.
    Picture previous(W, H, 4, 0x40);
    for (int x = 0; x < W; ++x)
        previous.setPixel(401, x, grey(0xC0));
    struct Case {
        int moving, percentage;
        bool whole;
    } cases[] = {
        {153600, 50, true},
        {153599, 50, false},
        {305917, 100, false}, // as much as can move (99 %) never reaches 100
        {305917, 99, true},
    };
    for (const Case& c : cases) {
        // Moved pixels are placed from row 1 up, skipping column 5 of rows 400 to 402, so the
        // probe at row 401, column 5 is rebuilt only as part of the whole frame: a blend of 0x40,
        // 0xC0, 0x40 gives 0x80 instead of 0xC0.
        Picture current = previous;
        int placed = 0;
        for (int r = 1; r <= H - 2 && placed < c.moving; ++r)
            for (int x = 0; x < W && placed < c.moving; ++x)
                if (!(x == 5 && r >= 400 && r <= 402)) {
                    current.setPixel(r, x, grey(0x90));
                    ++placed;
                }
        DeinterlaceSettings s;
        s.sceneChangePercentage = c.percentage;
        Picture out(W, H, 4);
        Runner(W, H)(s, current, previous, out);
        EXPECT_EQ(out.pixel(401, 5) != current.pixel(401, 5), c.whole)
            << c.moving << " moving at " << c.percentage << "%";
    }
}

TEST(DeinterlaceProcessor, DenoiseShapesTheMotionMap) {
    const int W = 30, H = 30;
    Picture still(W, H, 4, 0x20);
    struct Case {
        const char* name;
        int r0, r1, x0, x1;
    } cases[] = {{"block", 10, 20, 10, 20}, {"speck", 15, 15, 15, 15}};
    for (const Case& c : cases) {
        // The speck's map ends empty; the block's ends in the lopsided shape traced in
        // reference().
        Picture moved = still;
        for (int r = c.r0; r <= c.r1; ++r)
            for (int x = c.x0; x <= c.x1; ++x)
                moved.setPixel(r, x, grey(0xA0));
        DeinterlaceSettings s;
        s.denoise = true;
        Picture out(W, H, 4);
        Runner run(W, H);
        run(s, moved, still, out);
        std::string got;
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x)
                if (run.dp.motionMap()[r * W + x])
                    got += std::to_string(r) + ":" + std::to_string(x) + " ";
        std::string expected;
        if (std::string(c.name) == "block") {
            auto span = [&](int r, int a, int b) {
                for (int x = a; x <= b; ++x)
                    expected += std::to_string(r) + ":" + std::to_string(x) + " ";
            };
            span(8, 9, 21);
            for (int r = 9; r <= 18; ++r)
                span(r, 8, 22);
            span(19, 8, 21);
            span(20, 9, 19);
        }
        EXPECT_EQ(got, expected) << c.name;
    }
}

TEST(DeinterlaceProcessor, SmallFramesAndDeinterlaceAll) {
    DeinterlaceSettings s;
    // A single row is copied through over output holding 0x11; with two rows both are edge rows
    // and are copied too.
    Picture one = rows(5, {77});
    Picture out1(5, 1, 4, 0x11); // stale memory a single row must not let through
    Runner(5, 1)(s, one, one, out1);
    EXPECT_TRUE(sameFrame(out1, one));

    Picture two = rows(5, {10, 250});
    Picture out2(5, 2, 4);
    Runner(5, 2)(s, two, two, out2);
    EXPECT_TRUE(sameFrame(out2, two));

    // Every pixel of the inner rows is rebuilt, whatever the threshold and differencing.
    s.deinterlaceAll = true;
    s.threshold = 100000;
    s.differencingMode = 1;
    // Inner rows blend to 100 either way: 0 + 100 + 0 on rows 1 and 3, 50 + 0 + 50 on row 2.
    Picture frame = rows(4, {0, 200, 0, 200, 0});
    Picture out(4, 5, 4);
    Runner(4, 5, true)(s, frame, frame, out);
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(out.pixel(r, 2), grey(100)) << "row " << r;
}

TEST(DeinterlaceProcessor, ShowMotionAndLinearModes) {
    // Odd rows bright, even rows dark: every odd row combs in field mode.
    Picture frame = rows(3, {10, 200, 10, 200, 10, 200, 10, 200});
    // Column 2 is dark on rows 3 to 5, so rows 3 and 5 do not comb there and the even row 4
    // between them is not rebuilt.
    frame.setPixel(4, 2, grey(10)); // no comb in column 2 around row 4
    frame.setPixel(3, 2, grey(10));
    frame.setPixel(5, 2, grey(10));
    DeinterlaceSettings s;
    s.differencingMode = 1;
    s.interpolationMode = im_Linear;
    s.showMotion = true;
    Picture out(3, 8, 4);
    Runner(3, 8)(s, frame, frame, out);
    // Row 2 lies between combing rows 1 and 3: 200/4 + 10/2 + 200/4 = 105.
    EXPECT_EQ(out.pixel(2, 0), grey(50 + 5 + 50)); // blended although linear is chosen
    EXPECT_EQ(out.pixel(4, 2), 0x007F7F7Fu);       // still pixel on an even row
    EXPECT_EQ(out.pixel(4, 0), grey(5 + 50 + 50));

    s.showMotion = false;
    Picture lin(3, 8, 4);
    Runner(3, 8)(s, frame, frame, lin);
    // Linear rebuilds odd rows as 10/2 + 10/2 = 10 from the dark rows around them; even rows stay.
    for (int r = 1; r <= 6; ++r)
        EXPECT_EQ(lin.pixel(r, 0), (r & 1) ? grey(5 + 5) : frame.pixel(r, 0)) << "row " << r;

    s.interpolationMode = 7; // unknown modes must still write every row
    // Prefilled with 0xCD; mode 7 blends as mode 0 does, so every row of column 1 is written.
    Picture other(3, 8, 4, 0xCD);
    Runner(3, 8)(s, frame, frame, other);
    for (int r = 0; r < 8; ++r)
        EXPECT_NE(other.pixel(r, 1), 0xCDCDCDCDu) << "row " << r;
}

// Several frames in a row under every combination of settings, against the documented
// steps; odd sizes and thresholds outside the byte range included. Frames large enough to
// be split over threads give the same bytes on any number of them.
TEST(DeinterlaceProcessor, MatchesTheDocumentedStepsFrameAfterFrame) {
    struct Size {
        int w, h;
    } sizes[] = {{37, 23}, {64, 48}, {5, 4}, {640, 481}};
    // Thresholds of -3 and 300 make every and no pixel differ; differencing 5 falls to the comb
    // test, interpolation 9 to blending.
    struct Variant {
        int differencing, interpolation, threshold, scene;
        bool denoise, showMotion, all;
    } variants[] = {
        {0, 0, 10, 100, false, false, false},  {0, 1, 10, 100, false, false, false},
        {0, 2, 25, 100, false, false, false},  {1, 0, 10, 100, false, false, false},
        {1, 2, 15, 100, true, false, false},   {2, 1, 10, 100, false, false, false},
        {2, 0, 5, 30, false, false, false},    {0, 0, 10, 20, true, false, false},
        {1, 1, 10, 100, false, true, false},   {0, 1, -3, 100, false, false, false},
        {0, 0, 300, 100, false, false, false}, {5, 2, 10, 100, false, false, false},
        {0, 2, 10, 100, false, false, true},   {2, 9, 10, 60, true, false, false},
    };
    for (const Size& z : sizes) {
        for (const Variant& v : variants) {
            DeinterlaceSettings s;
            s.differencingMode = v.differencing;
            s.interpolationMode = v.interpolation;
            s.threshold = v.threshold;
            s.sceneChangePercentage = v.scene;
            s.denoise = v.denoise;
            s.showMotion = v.showMotion;
            s.deinterlaceAll = v.all;
            std::vector<std::unique_ptr<Runner>> runners;
            // One processor per thread count, each kept over the three frames, as refMotion is.
            for (int threads : {1, 2, 3}) {
                runners.push_back(std::make_unique<Runner>(z.w, z.h, v.all));
                runners.back()->dp.setThreads(threads);
            }
            // All ones under deinterlaceAll, where reference() never writes the map.
            std::vector<std::uint8_t> refMotion(std::size_t(z.w * z.h), v.all ? 1 : 0);
            Picture previous(z.w, z.h, 4);
            previous.randomise(7, 60, 120);
            for (int f = 0; f < 3; ++f) {
                Picture current = previous;
                Picture noise(z.w, z.h, 4);
                // Each frame's noise has its own seed; a pixel takes the noise when its low byte
                // is below 80, about 80 in 256 of them.
                noise.randomise(std::uint32_t(f * 13 + z.w), 0, 255);
                for (int r = 0; r < z.h; ++r)
                    for (int x = 0; x < z.w; ++x)
                        if ((noise.pixel(r, x) & 0xFF) < 80) // a third of the pixels change
                            current.setPixel(r, x, noise.pixel(r, x));
                Picture expected(z.w, z.h, 4);
                // The first frame is its own previous frame.
                const Picture& p = f == 0 ? current : previous;
                reference(s, current, p, expected, refMotion);
                for (auto& run : runners) {
                    Picture got(z.w, z.h, 4);
                    (*run)(s, current, p, got);
                    ASSERT_TRUE(sameFrame(got, expected))
                        << z.w << "x" << z.h << " differencing " << v.differencing
                        << " interpolation " << v.interpolation << " threshold " << v.threshold
                        << " frame " << f << " threads " << run->dp.threads();
                    ASSERT_TRUE(got.guardsIntact());
                }
                previous = current;
            }
        }
    }
}

} // namespace
