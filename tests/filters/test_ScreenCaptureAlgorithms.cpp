// The screen source's per-frame arithmetic on plain buffers: pointer blending, the capture
// rectangle against the screen, the frame grid and the conversion to 4:2:0 YUV.
#include "CaptureGeometry.h"
#include "CursorBlend.h"
#include "FilterTestImages.h"
#include "FrameSlots.h"
#include "Yuv420.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace tandrel::screen;
using tandrel::test::Picture;

namespace {

// Builds a non-owning Image view over the Picture's buffer (data, stride, width, height), so the
// Picture has to outlive every call that uses the result.
Image imageOf(Picture& p) {
    return {p.data(), p.stride(), p.width(), p.height()};
}

// Every pixel different, so a pointer drawn one pixel off shows.
void paintPattern(Picture& p) {
    // Channel bytes wrap modulo 256 through the uint8_t casts. For example, pixel (2,1) becomes
    // 54, 53, 183.
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            std::uint8_t* px = p.top(y) + 4 * x;
            px[0] = std::uint8_t(20 + 17 * x);
            px[1] = std::uint8_t(30 + 23 * y);
            px[2] = std::uint8_t(200 - 5 * x - 7 * y);
            // The fourth byte is always the same constant, so any write to byte 3 by the code
            // under test shows up as a mismatch.
            px[3] = 0x5A;
        }
}

// Premultiplied "over", in floating point: what the eye should see.
std::uint8_t over(std::uint32_t cursorPixel, int shift, std::uint8_t below) {
    // The top byte of the pointer word is alpha. Byte b of a picture pixel pairs with bits 8b to
    // 8b+7 of the word. Because the colour is already premultiplied, only the background is
    // scaled. For 0x80402010 at shift 0 over 54: 16 + 54 × (1 − 128/255) = 42.9, which rounds to
    // 43.
    const double a = double(cursorPixel >> 24) / 255.0;
    const double c = double((cursorPixel >> shift) & 0xFF);
    return std::uint8_t(std::lround(c + below * (1.0 - a)));
}

// A 4 x 3 pointer: opaque, half, quarter and clear pixels in every row.
const std::uint32_t kPointer[12] = {
    0xFFFFFFFF, 0x80402010, 0x40404040, 0x00000000, //
    0xFF000000, 0x80800000, 0x40003F00, 0xFF0000FF, //
    0x80008000, 0xFF123456, 0x00000000, 0x40000040, //
};

// Each case checks every pixel of a 10 × 7 picture. Pixels under the pointer must equal the
// floating-point "over" result, and all other pixels must keep their painted bytes.
TEST(CursorBlend, DrawsThePointerWhereItsHotspotSaysClippedToThePicture) {
    struct Case {
        const char* what;
        int x, y;       // pointer position on the screen
        int hotX, hotY; // hotspot inside the pointer image
        int left, top;  // the picture's top left pixel on the screen
    } cases[] = {
        {"inside", 3, 2, 0, 0, 0, 0},
        {"hotspot", 4, 3, 1, 1, 0, 0},
        {"picture elsewhere on the screen", 103, 52, 0, 0, 100, 50},
        {"cut by the left edge", -2, 1, 0, 0, 0, 0},
        {"cut by the top edge", 2, 0, 1, 2, 0, 0},
        {"cut by the right edge", 8, 2, 0, 0, 0, 0},
        {"cut by the bottom edge", 3, 5, 0, 0, 0, 0},
        {"corner", 9, 6, 1, 1, 0, 0},
        {"entirely outside", 20, 20, 0, 0, 0, 0},
        {"pointer off the picture, image reaching in", 12, 8, 3, 2, 0, 0},
    };
    const int w = 10, h = 7;
    for (const Case& c : cases) {
        Picture before(w, h, 4), after(w, h, 4);
        paintPattern(before);
        paintPattern(after);
        // The pointer word array is shared by all cases; only the hotspot and the position change.
        const Cursor pointer{kPointer, 4, 3, c.hotX, c.hotY, c.x, c.y};
        blendCursor(pointer, imageOf(after), c.left, c.top);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Maps a picture pixel to pointer coordinates. The pointer's top left lies at
                // screen (x − hotX, y − hotY), and the picture pixel lies at screen (left + x, top
                // + y). In the last case the pointer starts at (9, 6), so only picture pixel (9,6)
                // is covered, by pointer pixel 0.
                const int cx = c.left + x - (c.x - c.hotX), cy = c.top + y - (c.y - c.hotY);
                const std::uint8_t* was = before.top(y) + 4 * x;
                const std::uint8_t* now = after.top(y) + 4 * x;
                std::uint8_t want[4] = {was[0], was[1], was[2], was[3]};
                // Coordinates outside the 4 × 3 pointer mean the pixel is expected unchanged. This
                // is how clipping at every edge is verified.
                if (cx >= 0 && cx < 4 && cy >= 0 && cy < 3) {
                    const std::uint32_t s = kPointer[cy * 4 + cx];
                    // Only bytes 0 to 2 are blended; byte 3 must come back exactly as it was
                    // painted.
                    for (int b = 0; b < 3; ++b)
                        want[b] = over(s, 8 * b, was[b]);
                }
                for (int b = 0; b < 4; ++b)
                    ASSERT_EQ(now[b], want[b])
                        << c.what << ": pixel " << x << "," << y << " byte " << b;
            }
        // The guard check runs for every case, including those cut by an edge, where a clipping
        // slip would write past the picture.
        EXPECT_TRUE(after.guardsIntact()) << c.what;
    }
}

// Worked values: opaque 0xFFFF0000 puts 255 in byte 2 and zero in bytes 0 and 1. For 0x80000080
// over 200, byte 0 is 128 + 200 × 127/255 = 227.6, which rounds to 228. Byte 2 is 50 × 127/255 =
// 24.9, which rounds to 25.
TEST(CursorBlend, OpaqueReplacesHalfTransparentMixes) {
    Picture p(2, 1, 4);
    std::uint8_t* px = p.top(0);
    const std::uint8_t grey[8] = {100, 100, 100, 7, 200, 0, 50, 7};
    std::memcpy(px, grey, 8);
    // Opaque red, then blue at half coverage (premultiplied 0x80 of 0xFF).
    const std::uint32_t pointer[2] = {0xFFFF0000, 0x80000080};
    blendCursor({pointer, 2, 1, 0, 0, 0, 0}, imageOf(p), 0, 0);
    // Byte 3 stays 7 in both pixels, because the blend never writes the fourth byte.
    const std::uint8_t want[8] = {0, 0, 255, 7, 128 + 100, 0, 25, 7};
    EXPECT_EQ(std::vector<std::uint8_t>(px, px + 8), std::vector<std::uint8_t>(want, want + 8));
}

// Rect is left, top, right, bottom. A rectangle with right ≤ left or bottom ≤ top becomes the
// whole 1280 × 1024 screen; {10,10,5,50} is one example. A one-pixel rectangle and rectangles
// partly or wholly off screen come back exactly as asked, without clamping.
TEST(CaptureGeometry, RectanglesBelowOnePixelMeanTheWholeScreen) {
    struct Case {
        Rect asked, got;
    } cases[] = {
        {{0, 0, 0, 0}, {0, 0, 1280, 1024}},
        {{10, 10, 10, 50}, {0, 0, 1280, 1024}},
        {{10, 10, 50, 10}, {0, 0, 1280, 1024}},
        {{10, 10, 5, 50}, {0, 0, 1280, 1024}},
        {{5, 6, 6, 7}, {5, 6, 6, 7}},
        {{-10, -20, 30, 40}, {-10, -20, 30, 40}},
        {{1270, 1000, 1400, 1100}, {1270, 1000, 1400, 1100}},
    };
    for (const Case& c : cases) {
        const Rect r = captureRect(c.asked, 1280, 1024);
        EXPECT_EQ(r, c.got) << c.asked.left << "," << c.asked.top << "," << c.asked.right << ","
                            << c.asked.bottom;
    }
}

// The screen here is 100 × 80. frameX and frameY say where the clipped part sits inside the
// captured frame, so only clipping at the left or top moves it. For {-10,10,30,40}, screen column
// 0 lands at frame column 10. Right and bottom edges are exclusive, so a rectangle ending at 0 or
// starting at 100 is empty.
TEST(CaptureGeometry, OnlyTheOnScreenPartIsReadAndItKeepsItsPlaceInTheFrame) {
    struct Case {
        const char* what;
        Rect capture;
        Placement want;
    } cases[] = {
        {"inside", {10, 10, 50, 40}, {{10, 10, 50, 40}, 0, 0}},
        {"whole screen", {0, 0, 100, 80}, {{0, 0, 100, 80}, 0, 0}},
        {"past the left edge", {-10, 10, 30, 40}, {{0, 10, 30, 40}, 10, 0}},
        {"past the top edge", {10, -5, 50, 40}, {{10, 0, 50, 40}, 0, 5}},
        {"past the right edge", {80, 10, 120, 40}, {{80, 10, 100, 40}, 0, 0}},
        {"past the bottom edge", {10, 70, 50, 100}, {{10, 70, 50, 80}, 0, 0}},
        {"past every edge", {-10, -10, 110, 90}, {{0, 0, 100, 80}, 10, 10}},
        {"right of the screen", {100, 0, 150, 20}, {}},
        {"left of the screen", {-50, 0, 0, 20}, {}},
        {"below the screen", {0, 80, 20, 90}, {}},
        {"above and left", {-30, -30, -1, -1}, {}},
    };
    for (const Case& c : cases) {
        const Placement p = placeOnScreen(c.capture, 100, 80);
        EXPECT_EQ(p.onScreen, c.want.onScreen) << c.what;
        // When nothing is on screen the offsets carry no meaning, so they are compared only for
        // non-empty results.
        if (!c.want.onScreen.empty()) {
            EXPECT_EQ(p.frameX, c.want.frameX) << c.what;
            EXPECT_EQ(p.frameY, c.want.frameY) << c.what;
        }
        EXPECT_EQ(p.onScreen.empty(), c.want.onScreen.empty()) << c.what;
    }
}

// placeInFrame must copy the part to (x, y) and write zero bytes to every other pixel of the 6 × 5
// frame. It must not touch the pad bytes that end each row.
TEST(CaptureGeometry, FramesAreThePartInPlaceAndBlackAround) {
    struct Case {
        int partW, partH, x, y;
    } cases[] = {{6, 5, 0, 0}, {3, 2, 2, 1}, {2, 3, 4, 2}, {4, 1, 0, 4}, {0, 0, 0, 0}};
    // The pad makes the frame stride larger than width × 4, so code that assumes tightly packed
    // rows would shift later rows and fail here.
    const int w = 6, h = 5, pad = 8; // rows of the frame end in bytes nobody may touch
    const std::ptrdiff_t stride = w * 4 + pad;
    for (const Case& c : cases) {
        // The 0 × 0 case still needs a real buffer to point at, so the Picture is at least 1 × 1
        // while the Image reports the requested 0 × 0.
        Picture part(std::max(c.partW, 1), std::max(c.partH, 1), 4);
        paintPattern(part);
        const Image src{part.data(), part.stride(), c.partW, c.partH};
        // The frame is prefilled with 0xEE rather than zero, so pixels that placeInFrame forgets
        // to blacken cannot pass as black.
        std::vector<std::uint8_t> frame(std::size_t(stride) * h, 0xEE);
        placeInFrame(src, c.x, c.y, {frame.data(), stride, w, h});
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* got = frame.data() + y * stride + 4 * x;
                const bool inside = x >= c.x && x < c.x + c.partW && y >= c.y && y < c.y + c.partH;
                for (int b = 0; b < 4; ++b)
                    ASSERT_EQ(got[b], inside ? part.top(y - c.y)[4 * (x - c.x) + b] : 0)
                        << c.partW << "x" << c.partH << " at " << c.x << "," << c.y << ": pixel "
                        << x << "," << y;
            }
            for (int b = 0; b < pad; ++b)
                ASSERT_EQ(frame[std::size_t(y * stride + w * 4 + b)], 0xEE) << "row " << y;
        }
    }
}

TEST(FrameSlots, FrameRatesBecomeExactFractions) {
    struct Case {
        double fps;
        FrameRate want;
    } cases[] = {
        {30, {30, 1}},
        {29.97, {30000, 1001}},
        {29.97002997, {30000, 1001}},
        {59.94, {60000, 1001}},
        {23.976, {24000, 1001}},
        {119.88, {120000, 1001}},
        {15, {15, 1}},
        {25, {25, 1}},
        {240, {240, 1}},
        {12.5, {25, 2}},
        {7.5, {15, 2}},
        {0.5, {1, 2}},
        {0.001, {1, 1000}},
        {1, {1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameRateFraction(c.fps), c.want) << c.fps;
}

// Each slot time is computed from the slot number in one step: slot × 1e9 × den / num, truncated.
// For example, 30000/1001 slot 1 is 33366666.67, giving 33366666. Adding a rounded per-frame
// duration instead would drift: 108000 × 33333333 is 36 µs short of an hour.
TEST(FrameSlots, SlotTimesComeFromTheFractionWithoutDrift) {
    struct Case {
        FrameRate rate;
        std::uint64_t slot;
        GstClockTime time;
    } cases[] = {
        {{30, 1}, 1, 33333333},
        {{30, 1}, 2, 66666666},
        {{30, 1}, 3, 100000000},
        {{30, 1}, 108000, 3600 * GST_SECOND}, // an hour: not 108000 x 33333333
        {{30000, 1001}, 1, 33366666},
        {{30000, 1001}, 3, 100100000},
        {{30000, 1001}, 30000, 1001 * GST_SECOND},
        {{30000, 1001}, 1000000, 33366666666666},
        {{15, 1}, 1, 66666666},
        {{15, 1}, 15, GST_SECOND},
        {{15, 1}, 54000, 3600 * GST_SECOND},
    };
    for (const Case& c : cases) {
        const FrameSlots slots(c.rate);
        EXPECT_EQ(slots.slotTime(c.slot), c.time) << c.rate.num << "/" << c.rate.den;
        // Durations are whole nanoseconds that add up to the slot times exactly.
        const GstClockTime nominal = GST_SECOND * GstClockTime(c.rate.den) / c.rate.num;
        const GstClockTime d = slots.duration(c.slot);
        EXPECT_TRUE(d == nominal || d == nominal + 1) << d;
        EXPECT_EQ(slots.slotTime(c.slot) + d, slots.slotTime(c.slot + 1));
        // slotAt is the inverse, right at the slot's first nanosecond.
        EXPECT_EQ(slots.slotAt(c.time), c.slot);
        EXPECT_EQ(slots.slotAt(c.time - 1), c.slot - 1);
        EXPECT_EQ(slots.slotAt(slots.slotTime(c.slot + 1) - 1), c.slot);
    }
}

// plan(now) chooses the next slot after the last produced one. If now already lies inside a later
// slot, it jumps to the slot running now and reports the slots in between as skipped. At 250 ms
// and 30 fps, now lies in slot 7 (233.3 to 266.7 ms); the last slot was 4, so 5 and 6 are skipped.
TEST(FrameSlots, WaitsForTheNextSlotAndSkipsSlotsWhoseTimeHasGone) {
    struct Step {
        GstClockTime now;
        std::uint64_t slot;
        std::uint64_t skipped;
    };
    struct Case {
        const char* what;
        FrameRate rate;
        std::vector<Step> steps;
        std::uint64_t dropped;
    } cases[] = {
        {"30 fps, on time, a little late, then two slots behind",
         {30, 1},
         {
             {5'000'000, 0, 0},   // the first frame takes the slot running now
             {10'000'000, 1, 0},  // early: slot 1 is waited for
             {40'000'000, 2, 0},  // early again
             {80'000'000, 3, 0},  // within slot 2: still slot 3 next, no skipping
             {150'000'000, 4, 0}, // slot 4 began 16.7 ms ago: late but sent
             {250'000'000, 7, 2}, // slots 5 and 6 are gone
             {250'000'001, 8, 0},
         },
         2},
        {"29.97 fps, late by exactly one slot",
         {30000, 1001},
         {
             {0, 0, 0},
             {0, 1, 0},
             {100'099'999, 2, 0},
             {133'466'666, 4, 1}, // slot 3 started 100.1 ms, slot 4 at 133.466666 ms
         },
         1},
        {"15 fps, starting late in a pipeline's life",
         {15, 1},
         {
             {10 * GST_SECOND + 1, 150, 0}, // a late start is not a drop
             {10 * GST_SECOND + 2, 151, 0},
             {11 * GST_SECOND, 165, 13},
         },
         13},
        {"running time reset",
         {30, 1},
         {
             {GST_SECOND, 30, 0},
             {1'000'000, 0, 0}, // before the last frame's slot: a fresh grid
             {2'000'000, 1, 0},
         },
         0},
    };
    for (const Case& c : cases) {
        FrameSlots slots(c.rate);
        for (const Step& s : c.steps) {
            // Steps must alternate plan and produced; produced(p) is what moves the last-slot
            // state forward. Without it, the next plan would offer the same slot again.
            const FrameSlots::Plan p = slots.plan(s.now);
            EXPECT_EQ(p.slot, s.slot) << c.what << " at " << s.now;
            EXPECT_EQ(p.skipped, s.skipped) << c.what << " at " << s.now;
            EXPECT_EQ(p.time, slots.slotTime(s.slot)) << c.what << " at " << s.now;
            slots.produced(p);
        }
        // Expected drops equal the sum of skipped over the steps: 2, 1, 13 and 0. A late first
        // frame and a running-time reset add nothing.
        EXPECT_EQ(slots.framesProduced(), c.steps.size()) << c.what;
        EXPECT_EQ(slots.framesDropped(), c.dropped) << c.what;
    }
}

// 4:2:0 output in guarded buffers: I420 has three planes, NV12 two.
struct Yuv420Picture {
    // The third Picture argument is the bytes per pixel. For NV12, the u picture holds U and V
    // interleaved, two bytes per chroma sample. For I420, u and v are separate one-byte planes,
    // each half the width and height.
    Yuv420Picture(int w, int h, bool nv12)
        : nv12(nv12), y(w, h, 1), u(w / 2, h / 2, nv12 ? 2 : 1), v(w / 2, h / 2, 1) {}
    Yuv420Planes planes() {
        Yuv420Planes p;
        p.y = y.data();
        p.yStride = y.stride();
        p.u = u.data();
        p.uStride = u.stride();
        // In NV12, V starts one byte after U in the same plane and shares its stride. A uvStep of
        // 2 makes the converter skip over the other component.
        p.v = nv12 ? u.data() + 1 : v.data();
        p.vStride = nv12 ? u.stride() : v.stride();
        p.uvStep = nv12 ? 2 : 1;
        return p;
    }
    // Chroma is read from the 2 × 2 block holding the pixel. For example, pixel (5,2) reads chroma
    // sample (2,1).
    std::array<int, 3> at(int x, int row) const {
        const int cx = x / 2, cy = row / 2;
        if (nv12)
            return {y.top(row)[x], u.top(cy)[2 * cx], u.top(cy)[2 * cx + 1]};
        return {y.top(row)[x], u.top(cy)[cx], v.top(cy)[cx]};
    }
    // Rows are compared over the full stride, not just the width, so bytes between the row end and
    // the stride must match as well.
    bool operator==(const Yuv420Picture& o) const {
        auto same = [](const Picture& a, const Picture& b) {
            for (int r = 0; r < a.height(); ++r)
                if (std::memcmp(a.top(r), b.top(r), std::size_t(a.stride())) != 0)
                    return false;
            return true;
        };
        return same(y, o.y) && same(u, o.u) && same(v, o.v);
    }
    bool guardsIntact() const { return y.guardsIntact() && u.guardsIntact() && v.guardsIntact(); }

    bool nv12;
    Picture y, u, v;
};

struct Colorimetry {
    const char* name;
    double kr, kb;
    bool full;
};
// kr and kb are the luma weights of red and blue. full selects 0–255 output instead of the 16–235
// luma and 16–240 chroma range.
const Colorimetry kColorimetries[] = {
    {"BT.601", 0.299, 0.114, false},
    {"BT.709", 0.2126, 0.0722, false},
    {"BT.2020", 0.2627, 0.0593, false},
    {"BT.601 full range", 0.299, 0.114, true},
    {"BT.709 full range", 0.2126, 0.0722, true},
};

// Y, U, V of an RGB colour in exact arithmetic.
std::array<double, 3> exactYuv(const Colorimetry& c, double r, double g, double b) {
    // Cb = (B − Y) / (2(1 − kb)) and Cr = (R − Y) / (2(1 − kr)), both centred on 128. In limited
    // range, luma is scaled by 219/255 and offset by 16, so white gives 235 and black gives 16.
    const double luma = c.kr * r + (1 - c.kr - c.kb) * g + c.kb * b;
    const double ys = c.full ? 1.0 : 219.0 / 255, cs = c.full ? 1.0 : 224.0 / 255;
    return {(c.full ? 0 : 16) + ys * luma, 128 + cs * (b - luma) / (2 * (1 - c.kb)),
            128 + cs * (r - luma) / (2 * (1 - c.kr))};
}

// All widths are even. Some are multiples of 16, and others leave 2 to 14 pixels over, so each
// code path's row ends are compared too. The call without a Yuv420Code argument and the Sse2 call
// must both match Plain byte for byte.
TEST(Yuv420, EveryCodeWritesTheSameBytesAndNothingElse) {
    for (const int w : {2, 6, 8, 14, 16, 22, 30, 32, 38, 64, 130}) {
        for (const bool nv12 : {false, true}) {
            for (const Colorimetry& c : kColorimetries) {
                const int h = 6;
                Picture src(w, h, 4);
                // The seed changes with width and format, but all three conversions read the same
                // source bytes.
                src.randomise(std::uint32_t(w * 7 + nv12));
                const YuvMatrix m = yuvMatrix(c.kr, c.kb, c.full);
                Yuv420Picture fastest(w, h, nv12), sse2(w, h, nv12), plain(w, h, nv12);
                convertRows(imageOf(src), 0, h, fastest.planes(), m);
                convertRows(imageOf(src), 0, h, sse2.planes(), m, Yuv420Code::Sse2);
                convertRows(imageOf(src), 0, h, plain.planes(), m, Yuv420Code::Plain);
                const std::string what =
                    std::string(c.name) + " width " + std::to_string(w) + (nv12 ? " NV12" : "");
                EXPECT_TRUE(fastest == plain) << what;
                EXPECT_TRUE(sse2 == plain) << what;
                EXPECT_TRUE(fastest.guardsIntact() && sse2.guardsIntact() && plain.guardsIntact())
                    << what;
            }
        }
    }
}

// A uniform 16 × 4 picture makes every 2 × 2 chroma block uniform, so any output sample should
// equal the exact value for the colour. Greys must round exactly; other colours may be off by one.
TEST(Yuv420, SolidColoursComeOutAsTheMatrixSaysBlackWhiteAndGreysExactly) {
    const std::uint32_t colours[] = {0x000000, 0xFFFFFF, 0x808080, 0x404040, 0xFF0000, 0x00FF00,
                                     0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x3060C0, 0xC07F01};
    for (const Colorimetry& c : kColorimetries) {
        for (const std::uint32_t rgb : colours) {
            Picture src(16, 4, 4);
            for (int r = 0; r < 4; ++r)
                for (int x = 0; x < 16; ++x)
                    src.setPixel(r, x, rgb);
            Yuv420Picture out(16, 4, false);
            convertRows(imageOf(src), 0, 4, out.planes(), yuvMatrix(c.kr, c.kb, c.full));
            const int R = int(rgb >> 16) & 0xFF, G = int(rgb >> 8) & 0xFF, B = int(rgb) & 0xFF;
            const auto want = exactYuv(c, R, G, B);
            const auto got = out.at(5, 2);
            const bool grey = R == G && G == B;
            for (int k = 0; k < 3; ++k) {
                // Clamping is needed because exact values can leave 0–255. For example, full-range
                // BT.601 blue gives Cb = 128 + 225.93/1.772 = 255.5.
                const double expected = std::clamp(want[std::size_t(k)], 0.0, 255.0);
                if (grey)
                    EXPECT_EQ(got[std::size_t(k)], std::lround(expected))
                        << c.name << " " << std::hex << rgb << " component " << k;
                else
                    EXPECT_NEAR(got[std::size_t(k)], expected, 1.0)
                        << c.name << " " << std::hex << rgb << " component " << k;
            }
        }
    }
}

TEST(Yuv420, ChromaIsTheMeanOfItsTwoByTwoBlockAndLumaStaysPerPixel) {
    const Colorimetry& c = kColorimetries[1];
    const std::uint32_t block[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    Picture src(2, 2, 4);
    // With two rows, setPixel row 1 − i/2 counted from the bottom is row i/2 from the top. That is
    // the row out.at(i % 2, i / 2) reads back.
    for (int i = 0; i < 4; ++i)
        src.setPixel(1 - i / 2, i % 2, block[i]); // rows counted from the bottom
    Yuv420Picture out(2, 2, true);
    convertRows(imageOf(src), 0, 2, out.planes(), yuvMatrix(c.kr, c.kb, c.full));
    std::array<double, 3> mean{};
    for (int i = 0; i < 4; ++i) {
        const double R = block[i] >> 16 & 0xFF, G = block[i] >> 8 & 0xFF, B = block[i] & 0xFF;
        const auto e = exactYuv(c, R, G, B);
        // A 0.5 tolerance asks for correctly rounded luma at each pixel. Chroma is instead checked
        // against the mean of the four exact values.
        EXPECT_NEAR(out.at(i % 2, i / 2)[0], e[0], 0.5) << "luma of pixel " << i;
        for (int k = 1; k < 3; ++k)
            mean[std::size_t(k)] += e[std::size_t(k)] / 4;
    }
    EXPECT_NEAR(out.at(0, 0)[1], mean[1], 0.5);
    EXPECT_NEAR(out.at(0, 0)[2], mean[2], 0.5);
}

// What the screen source gave before it converted by itself: GStreamer's own converter.
TEST(Yuv420, StaysWithinOneStepOfGStreamersConverter) {
    gst_init(nullptr, nullptr);
    const int w = 96, h = 64;
    Picture src(w, h, 4);
    src.randomise(7);
    for (const GstVideoColorMatrix matrix :
         {GST_VIDEO_COLOR_MATRIX_BT601, GST_VIDEO_COLOR_MATRIX_BT709}) {
        GstVideoInfo in, out;
        // BGRx matches the pixel layout used throughout: blue in byte 0, red in byte 2, and byte 3
        // ignored.
        gst_video_info_set_format(&in, GST_VIDEO_FORMAT_BGRx, w, h);
        gst_video_info_set_format(&out, GST_VIDEO_FORMAT_I420, w, h);
        out.colorimetry.matrix = matrix;
        out.colorimetry.range = GST_VIDEO_COLOR_RANGE_16_235;
        // Copying transfer and primaries from the input leaves only the matrix and range to
        // convert, so both sides do the same arithmetic.
        out.colorimetry.transfer = in.colorimetry.transfer;
        out.colorimetry.primaries = in.colorimetry.primaries;
        GstVideoConverter* convert = gst_video_converter_new(&in, &out, nullptr);
        ASSERT_NE(convert, nullptr);
        std::vector<std::uint8_t> bytes(out.size);
        GstVideoFrame sf, df;
        // With no destroy notify, the buffers wrap the test's own memory and do not free it. src
        // and bytes must therefore outlive the mapped frames.
        GstBuffer* sb = gst_buffer_new_wrapped_full(
            GstMemoryFlags(0), src.data(), std::size_t(src.stride()) * h, 0,
            std::size_t(src.stride()) * h, nullptr, nullptr);
        GstBuffer* db = gst_buffer_new_wrapped_full(GstMemoryFlags(0), bytes.data(), bytes.size(),
                                                    0, bytes.size(), nullptr, nullptr);
        ASSERT_TRUE(gst_video_frame_map(&sf, &in, sb, GST_MAP_READ));
        ASSERT_TRUE(gst_video_frame_map(&df, &out, db, GST_MAP_WRITE));
        gst_video_converter_frame(convert, &sf, &df);

        gdouble kr = 0, kb = 0;
        // Taking Kr and Kb from GStreamer for the same matrix keeps both converters on identical
        // coefficients.
        gst_video_color_matrix_get_Kr_Kb(matrix, &kr, &kb);
        Yuv420Picture ours(w, h, false);
        convertRows(imageOf(src), 0, h, ours.planes(), yuvMatrix(kr, kb, false));
        // Each chroma sample is read once for each of the four pixels of its block, so one wrong
        // sample still counts.
        int worst = 0;
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                const auto o = ours.at(x, r);
                const int theirs[3] = {
                    static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(
                        &df, 0))[r * GST_VIDEO_FRAME_PLANE_STRIDE(&df, 0) + x],
                    static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(
                        &df, 1))[r / 2 * GST_VIDEO_FRAME_PLANE_STRIDE(&df, 1) + x / 2],
                    static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(
                        &df, 2))[r / 2 * GST_VIDEO_FRAME_PLANE_STRIDE(&df, 2) + x / 2]};
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(o[std::size_t(k)] - theirs[k]));
            }
        EXPECT_LE(worst, 1) << gst_video_color_matrix_to_iso(matrix);
        // Frames are unmapped before their buffers are unreffed, and the converter is freed last.
        // The wrapped memory stays with the vectors and Picture.
        gst_video_frame_unmap(&df);
        gst_video_frame_unmap(&sf);
        gst_buffer_unref(db);
        gst_buffer_unref(sb);
        gst_video_converter_free(convert);
    }
}

} // namespace
