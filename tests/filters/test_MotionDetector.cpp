// The motion measuring on plain frames: which cells light up, their levels, the channels
// compared, the frame interval, dropping and painting.
#include "MotionDetector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tandrel::motion::MotionDetector;
using tandrel::motion::MotionResult;
using tandrel::motion::MotionSettings;
using tandrel::motion::PixelLayout;

// In this layout, four bytes hold one pixel, with red at byte 2, green at 1 and blue at 0; the
// fourth byte is padding.
constexpr PixelLayout kBGRx{4, 2, 1, 0};
constexpr PixelLayout kRGB{3, 0, 1, 2};

// Both tests treat edges as half open. For example, {17, 7, 5, 4} meets cell rows [6, 12) because
// 7 < 12 and 11 > 6, but not rows [0, 6).
struct Rect {
    int x, y, w, h;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    // Tells whether the rectangle overlaps the cell [x0, x1) × [y0, y1). The test uses it to
    // predict which cells must light.
    bool meets(int x0, int y0, int x1, int y1) const {
        return x < x1 && x + w > x0 && y < y1 && y + h > y0;
    }
};

// A top-down frame with padded rows; the padding holds a guard value.
class Frame {
public:
    // Each row carries 12 extra bytes filled with 0xEE, so a stride smaller than the picture or a
    // write past the row shows in bytes(). The background is a non-flat gradient; for example,
    // pixel (1, 0) has red 43, green 30 and blue 21.
    Frame(int w, int h, PixelLayout l)
        : w_(w), h_(h), l_(l), stride_(w * l.bytesPerPixel + 12),
          bytes_(std::size_t(stride_) * std::size_t(h), 0xEE) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                set(x, y, 40 + (x * 3) % 50, 30 + (y * 5) % 60, 20 + (x + y) % 70);
    }
    void set(int x, int y, int r, int g, int b) {
        std::uint8_t* p = px(x, y);
        p[l_.red] = std::uint8_t(r);
        p[l_.green] = std::uint8_t(g);
        p[l_.blue] = std::uint8_t(b);
        // The four offsets 0 to 3 sum to 6, so this indexes the byte not used by red, green or
        // blue.
        if (l_.bytesPerPixel == 4)
            p[6 - l_.red - l_.green - l_.blue] = 0x5A;
    }
    void fill(const Rect& r, int red, int green, int blue) {
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                set(x, y, red, green, blue);
    }
    std::uint8_t* px(int x, int y) {
        return bytes_.data() + std::size_t(y) * std::size_t(stride_) +
               std::size_t(x) * std::size_t(l_.bytesPerPixel);
    }
    // Passes only the data pointer and the stride; the size comes from setFormat.
    tandrel::motion::MotionFrame view() { return {bytes_.data(), stride_}; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    int width() const { return w_; }
    int height() const { return h_; }

private:
    int w_, h_;
    PixelLayout l_;
    int stride_;
    std::vector<std::uint8_t> bytes_;
};

// Reads the column-major matrix: each cell column holds matrixHeight bytes.
std::uint8_t cell(const MotionResult& r, int cx, int cy) {
    return r.matrix[cx * r.matrixHeight + cy];
}

// Lays out the matrix row by row for failure messages.
std::string cellsText(const MotionResult& r) {
    std::string s;
    for (int cy = 0; cy < r.matrixHeight; ++cy) {
        for (int cx = 0; cx < r.matrixWidth; ++cx)
            s += std::to_string(cell(r, cx, cy)) + " ";
        s += "\n";
    }
    return s;
}

// Every field other than the matrix sides keeps its MotionSettings default.
MotionSettings matrix(int w, int h) {
    MotionSettings s;
    s.matrixWidth = w;
    s.matrixHeight = h;
    return s;
}

// A white square moves across the gradient, and each cell it touches in either position must be
// nonzero. Cell edges use integer division; for example, 67 pixels in 5 cells split at 0, 13, 26,
// 40, 53 and 67.
TEST(MotionDetector, MovingSquareLightsExactlyTheCellsItCrosses) {
    struct Case {
        const char* name;
        int width, height;
        PixelLayout layout;
        int cellsWide, cellsHigh;
        Rect from, to;
    } cases[] = {
        {"inside one cell", 64, 48, kBGRx, 8, 8, {17, 7, 5, 4}, {19, 7, 5, 4}},
        {"across a corner", 64, 48, kBGRx, 8, 8, {5, 3, 6, 6}, {13, 9, 6, 6}},
        {"24-bit, far jump", 64, 48, kRGB, 8, 8, {0, 0, 4, 4}, {56, 42, 8, 6}},
        {"uneven cells", 67, 50, kBGRx, 5, 3, {10, 10, 20, 3}, {40, 30, 3, 20}},
        {"wide matrix", 64, 48, kBGRx, 16, 2, {30, 20, 4, 8}, {34, 20, 4, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f(c.width, c.height, c.layout);
        MotionDetector d;
        d.setFormat(c.width, c.height, c.layout);
        const MotionSettings s = matrix(c.cellsWide, c.cellsHigh);

        f.fill(c.from, 255, 255, 255);
        // The first frame only becomes the reference: it is measured but not valid.
        const MotionResult first = d.process(s, f.view(), false);
        EXPECT_TRUE(first.measured);
        EXPECT_FALSE(first.valid);

        // A fresh frame, so the square at from is gone and the square at to is new.
        Frame g(c.width, c.height, c.layout);
        g.fill(c.to, 255, 255, 255);
        const MotionResult r = d.process(s, g.view(), false);
        ASSERT_TRUE(r.measured);
        ASSERT_TRUE(r.valid);
        ASSERT_EQ(r.matrixWidth, c.cellsWide);
        ASSERT_EQ(r.matrixHeight, c.cellsHigh);
        int highest = 0;
        for (int cx = 0; cx < c.cellsWide; ++cx) {
            const int x0 = cx * c.width / c.cellsWide, x1 = (cx + 1) * c.width / c.cellsWide;
            for (int cy = 0; cy < c.cellsHigh; ++cy) {
                const int y0 = cy * c.height / c.cellsHigh, y1 = (cy + 1) * c.height / c.cellsHigh;
                const bool crossed = c.from.meets(x0, y0, x1, y1) || c.to.meets(x0, y0, x1, y1);
                EXPECT_EQ(cell(r, cx, cy) > 0, crossed) << "cell " << cx << "," << cy << "\n"
                                                        << cellsText(r);
                highest = std::max<int>(highest, cell(r, cx, cy));
            }
        }
        // The level is the largest cell value.
        EXPECT_EQ(r.level, highest);
        EXPECT_GT(r.level, 0);
    }
}

// Three identical frames: only the first is not valid, and every comparison gives 64 zero cells
// and level 0.
TEST(MotionDetector, StillPicturesGiveAZeroMatrix) {
    Frame f(40, 30, kBGRx);
    MotionDetector d;
    d.setFormat(40, 30, kBGRx);
    const MotionSettings s = matrix(8, 8);
    for (int i = 0; i < 3; ++i) {
        const MotionResult r = d.process(s, f.view(), false);
        EXPECT_TRUE(r.measured);
        EXPECT_EQ(r.valid, i > 0);
        EXPECT_EQ(r.level, 0);
        EXPECT_EQ(std::vector<std::uint8_t>(r.matrix, r.matrix + 64),
                  std::vector<std::uint8_t>(64));
    }
}

// A flat grey frame whose red rises by 60: each compared channel sees its own change,
// and a level is the mean over the channels compared.
TEST(MotionDetector, LevelsOfTheComparedChannels) {
    struct Case {
        const char* name;
        bool red, green, blue, grey;
        int level;
    } cases[] = {
        {"red", true, false, false, false, 60},
        {"green", false, true, false, false, 0},
        {"blue", false, false, true, false, 0},
        {"red and green", true, true, false, false, 30},
        {"red, green, blue", true, true, true, false, 20},
        // (77 * 160 + 150 * 100 + 29 * 100 + 128) >> 8 = 118, against 100.
        {"greyscale", false, false, false, true, 18},
        {"nothing chosen counts as greyscale", false, false, false, false, 18},
        {"all four", true, true, true, true, 20}, // (60 + 0 + 0 + 18) / 4, rounded up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs in a four-byte and a three-byte layout, so channel offsets come from the
        // layout rather than from fixed positions.
        for (const PixelLayout& l : {kBGRx, kRGB}) {
            Frame before(16, 16, l), after(16, 16, l);
            before.fill({0, 0, 16, 16}, 100, 100, 100);
            after.fill({0, 0, 16, 16}, 160, 100, 100);
            // The whole 16 × 16 frame changes evenly, so all four 8 × 8 cells carry the same value
            // as the level.
            MotionSettings s = matrix(2, 2);
            s.compareRed = c.red;
            s.compareGreen = c.green;
            s.compareBlue = c.blue;
            s.compareGreyscale = c.grey;
            MotionDetector d;
            d.setFormat(16, 16, l);
            d.process(s, before.view(), false);
            const MotionResult r = d.process(s, after.view(), false);
            EXPECT_EQ(r.level, c.level);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(r.matrix[i], c.level);
        }
    }
}

// Switching to red alone makes the next frame a new reference: it is measured but not valid, with
// level 0, even though the picture changed. Only the frame after that is valid.
TEST(MotionDetector, ChangingTheChannelsStartsAgainFromANewReference) {
    Frame a(16, 16, kBGRx), b(16, 16, kBGRx);
    b.fill({0, 0, 4, 4}, 250, 250, 250);
    MotionDetector d;
    d.setFormat(16, 16, kBGRx);
    MotionSettings s = matrix(2, 2);
    d.process(s, a.view(), false);
    s.compareGreyscale = false;
    s.compareRed = true;
    const MotionResult r = d.process(s, b.view(), false);
    EXPECT_TRUE(r.measured);
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.level, 0);
    EXPECT_TRUE(d.process(s, a.view(), false).valid);
}

// Frames 0, 3 and 6 are compared, each with the one compared before: a change that comes
// and goes in between is not seen.
TEST(MotionDetector, FrameIntervalComparesWithThePreviousComparedFrame) {
    // With interval 2, only frames 0, 3 and 6 are compared. Frame 3 sees a against a and reports
    // no motion, although b came in between. Frame 6 sees b against a. Frame 7 is not measured but
    // still reports frame 6's level.
    Frame a(16, 16, kBGRx), b(16, 16, kBGRx);
    b.fill({0, 0, 8, 8}, 250, 250, 250);
    Frame* sequence[] = {&a, &b, &b, &a, &b, &b, &b, &b};
    const bool measured[] = {true, false, false, true, false, false, true, false};
    const bool moving[] = {false, false, false, false, false, false, true, true};
    MotionDetector d;
    d.setFormat(16, 16, kBGRx);
    MotionSettings s = matrix(2, 2);
    s.frameInterval = 2;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const MotionResult r = d.process(s, sequence[i]->view(), false);
        EXPECT_EQ(r.measured, measured[i]);
        EXPECT_EQ(r.level > 0, moving[i]);
    }
}

// moved is flat grey 100 against the gradient. The "left-out" case uses interval 1, so frames 0, 2
// and 4 are compared. Frame 1 takes frame 0's keep. Frame 2 is still, and frame 3 follows it, so
// both are dropped. Frame 4 moved and is kept.
TEST(MotionDetector, DropsFramesBelowTheThreshold) {
    Frame still(16, 16, kBGRx), moved(16, 16, kBGRx);
    moved.fill({0, 0, 16, 16}, 100, 100, 100);
    struct Case {
        const char* name;
        bool drop;
        int threshold;
        int interval;
        Frame* frames[5];
        bool dropped[5];
    } cases[] = {
        {"off", false, 255, 0, {&still, &still, &still, &still, &still}, {}},
        {"threshold 0 keeps everything", true, 0, 0, {&still, &still, &still, &still, &still}, {}},
        {"the first frame stays",
         true,
         1,
         0,
         {&still, &still, &moved, &moved, &still},
         {false, true, false, true, false}},
        {"a small change is still", true, 255, 0, {&still, &moved, &still}, {false, true, true}},
        {"left-out frames follow the last comparison",
         true,
         1,
         1,
         {&still, &moved, &still, &moved, &moved},
         {false, false, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionDetector d;
        d.setFormat(16, 16, kBGRx);
        MotionSettings s = matrix(4, 4);
        s.dropFrames = c.drop;
        s.dropThreshold = c.threshold;
        s.frameInterval = c.interval;
        // Shorter cases leave the rest of frames null, which ends the loop. Their unset dropped
        // entries are false.
        for (int i = 0; i < 5 && c.frames[i]; ++i)
            EXPECT_EQ(d.process(s, c.frames[i]->view(), false).drop, c.dropped[i]) << "frame " << i;
    }
}

TEST(MotionDetector, PaintsMovingCellsHalfInTheColour) {
    struct Case {
        const char* name;
        PixelLayout layout;
        bool paint;
        int threshold;
        bool painted;
    } cases[] = {
        {"32-bit", kBGRx, true, 0, true},
        {"24-bit", kRGB, true, 0, true},
        {"at the threshold", kBGRx, true, 100, true},
        {"below the threshold", kBGRx, true, 101, false},
        {"frame not writable", kBGRx, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame a(16, 16, c.layout), b(16, 16, c.layout);
        a.fill({0, 0, 16, 16}, 100, 100, 100);
        b.fill({0, 0, 16, 16}, 100, 100, 100);
        // With a 2 × 2 matrix on 16 × 16 pixels, this is exactly the top right 8 × 8 cell.
        b.fill({8, 0, 8, 8}, 200, 200, 200); // the top right cell moves by 100
        MotionDetector d;
        d.setFormat(16, 16, c.layout);
        MotionSettings s = matrix(2, 2);
        s.highlight = true;
        s.highlightColor = 0x0040FF; // red 255, green 64, blue 0
        s.highlightThreshold = c.threshold;
        // The last argument says whether the frame may be written. When it is false, nothing is
        // painted whatever the settings.
        d.process(s, a.view(), c.paint);
        const std::vector<std::uint8_t> unpainted = b.bytes();
        // A cell is painted when its level reaches the threshold: 100 paints and 101 does not.
        EXPECT_EQ(d.process(s, b.view(), c.paint).level, 100);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < unpainted.size(); ++i)
            changed += unpainted[i] != b.bytes()[i];
        if (!c.painted) {
            EXPECT_EQ(changed, 0u);
            continue;
        }
        // 64 pixels × 3 colour bytes; the padding byte and the other cells stay as they were.
        EXPECT_EQ(changed, 64u * 3u) << "only the colour bytes of the moving cell";
        const std::uint8_t* p = b.px(12, 3);
        // Each byte becomes the mean of frame and colour, rounded up: (200 + 255 + 1) / 2 = 228.
        EXPECT_EQ(p[c.layout.red], (200 + 255 + 1) / 2);
        EXPECT_EQ(p[c.layout.green], (200 + 64 + 1) / 2);
        EXPECT_EQ(p[c.layout.blue], (200 + 0 + 1) / 2);
    }
}

// Even with threshold 0, cells at level 0 stay untouched.
TEST(MotionDetector, StillCellsAreNeverPainted) {
    Frame a(16, 16, kBGRx);
    MotionDetector d;
    d.setFormat(16, 16, kBGRx);
    MotionSettings s = matrix(2, 2);
    s.highlight = true;
    s.highlightThreshold = 0;
    d.process(s, a.view(), true);
    const std::vector<std::uint8_t> before = a.bytes();
    d.process(s, a.view(), true);
    EXPECT_EQ(a.bytes(), before);
}

// A requested side below 1 becomes 1, and one above 256 becomes 256. A side larger than the frame
// is kept, which leaves some cells without pixels.
TEST(MotionDetector, MatrixSidesAreClampedAndMayOutnumberThePixels) {
    struct Case {
        int width, height;        // frame
        int cellsWide, cellsHigh; // asked for
        int wide, high;           // measured with
    } cases[] = {
        {16, 16, 0, -3, 1, 1},
        {16, 16, 1000, 3, 256, 3},
        {4, 3, 8, 8, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cellsWide) + "x" + std::to_string(c.cellsHigh));
        Frame a(c.width, c.height, kBGRx), b(c.width, c.height, kBGRx);
        // Only the bottom right pixel changes. With 8 cells over 4 columns, edges fall at cx × 4 /
        // 8, so cell 7 holds column 3 and cell 6 is empty.
        b.set(c.width - 1, c.height - 1, 255, 255, 255);
        MotionDetector d;
        d.setFormat(c.width, c.height, kBGRx);
        const MotionSettings s = matrix(c.cellsWide, c.cellsHigh);
        d.process(s, a.view(), false);
        const MotionResult r = d.process(s, b.view(), false);
        EXPECT_EQ(r.matrixWidth, c.wide);
        EXPECT_EQ(r.matrixHeight, c.high);
        // Only the bottom right cell holds the changed pixel.
        for (int cx = 0; cx < r.matrixWidth; ++cx)
            for (int cy = 0; cy < r.matrixHeight; ++cy)
                EXPECT_EQ(cell(r, cx, cy) > 0, cx == r.matrixWidth - 1 && cy == r.matrixHeight - 1)
                    << cx << "," << cy;
    }
}

} // namespace
