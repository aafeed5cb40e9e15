// The screen source's per-frame arithmetic on plain buffers: pointer blending, the capture
// rectangle against the screen, and the frame grid.
#include "CaptureGeometry.h"
#include "CursorBlend.h"
#include "FilterTestImages.h"
#include "FrameSlots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace tandrel::screen;
using tandrel::test::Picture;

namespace {

Image imageOf(Picture& p) {
    return {p.data(), p.stride(), p.width(), p.height()};
}

// Every pixel different, so a pointer drawn one pixel off shows.
void paintPattern(Picture& p) {
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            std::uint8_t* px = p.top(y) + 4 * x;
            px[0] = std::uint8_t(20 + 17 * x);
            px[1] = std::uint8_t(30 + 23 * y);
            px[2] = std::uint8_t(200 - 5 * x - 7 * y);
            px[3] = 0x5A;
        }
}

// Premultiplied "over", in floating point: what the eye should see.
std::uint8_t over(std::uint32_t cursorPixel, int shift, std::uint8_t below) {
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
        const Cursor pointer{kPointer, 4, 3, c.hotX, c.hotY, c.x, c.y};
        blendCursor(pointer, imageOf(after), c.left, c.top);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int cx = c.left + x - (c.x - c.hotX), cy = c.top + y - (c.y - c.hotY);
                const std::uint8_t* was = before.top(y) + 4 * x;
                const std::uint8_t* now = after.top(y) + 4 * x;
                std::uint8_t want[4] = {was[0], was[1], was[2], was[3]};
                if (cx >= 0 && cx < 4 && cy >= 0 && cy < 3) {
                    const std::uint32_t s = kPointer[cy * 4 + cx];
                    for (int b = 0; b < 3; ++b)
                        want[b] = over(s, 8 * b, was[b]);
                }
                for (int b = 0; b < 4; ++b)
                    ASSERT_EQ(now[b], want[b])
                        << c.what << ": pixel " << x << "," << y << " byte " << b;
            }
        EXPECT_TRUE(after.guardsIntact()) << c.what;
    }
}

TEST(CursorBlend, OpaqueReplacesHalfTransparentMixes) {
    Picture p(2, 1, 4);
    std::uint8_t* px = p.top(0);
    const std::uint8_t grey[8] = {100, 100, 100, 7, 200, 0, 50, 7};
    std::memcpy(px, grey, 8);
    // Opaque red, then blue at half coverage (premultiplied 0x80 of 0xFF).
    const std::uint32_t pointer[2] = {0xFFFF0000, 0x80000080};
    blendCursor({pointer, 2, 1, 0, 0, 0, 0}, imageOf(p), 0, 0);
    const std::uint8_t want[8] = {0, 0, 255, 7, 128 + 100, 0, 25, 7};
    EXPECT_EQ(std::vector<std::uint8_t>(px, px + 8), std::vector<std::uint8_t>(want, want + 8));
}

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
        if (!c.want.onScreen.empty()) {
            EXPECT_EQ(p.frameX, c.want.frameX) << c.what;
            EXPECT_EQ(p.frameY, c.want.frameY) << c.what;
        }
        EXPECT_EQ(p.onScreen.empty(), c.want.onScreen.empty()) << c.what;
    }
}

TEST(CaptureGeometry, FramesAreThePartInPlaceAndBlackAround) {
    struct Case {
        int partW, partH, x, y;
    } cases[] = {{6, 5, 0, 0}, {3, 2, 2, 1}, {2, 3, 4, 2}, {4, 1, 0, 4}, {0, 0, 0, 0}};
    const int w = 6, h = 5, pad = 8; // rows of the frame end in bytes nobody may touch
    const std::ptrdiff_t stride = w * 4 + pad;
    for (const Case& c : cases) {
        Picture part(std::max(c.partW, 1), std::max(c.partH, 1), 4);
        paintPattern(part);
        const Image src{part.data(), part.stride(), c.partW, c.partH};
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
            const FrameSlots::Plan p = slots.plan(s.now);
            EXPECT_EQ(p.slot, s.slot) << c.what << " at " << s.now;
            EXPECT_EQ(p.skipped, s.skipped) << c.what << " at " << s.now;
            EXPECT_EQ(p.time, slots.slotTime(s.slot)) << c.what << " at " << s.now;
            slots.produced(p);
        }
        EXPECT_EQ(slots.framesProduced(), c.steps.size()) << c.what;
        EXPECT_EQ(slots.framesDropped(), c.dropped) << c.what;
    }
}

} // namespace
