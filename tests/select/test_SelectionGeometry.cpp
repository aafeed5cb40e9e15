// The overlay's arithmetic on plain values: darkening, zones, hit tests, what
// drags and keys do to the selection, and where the toolbar goes.

#include "SelectionGeometry.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// gtest uses these PrintTo overloads to show a failing TRect as (left, top, right, bottom) and a
// QPoint as (x, y).
void PrintTo(const TRect& r, std::ostream* os) {
    *os << '(' << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ')';
}

inline void PrintTo(const QPoint& p, std::ostream* os) {
    *os << '(' << p.x() << ", " << p.y() << ')';
}

// Integer division per channel: 255 loses 60*255/255 = 60, leaving 195; 100 loses 6000/255 = 23,
// leaving 77; 128 loses 7680/255 = 30, leaving 98; 4 loses 240/255 = 0.
TEST(Darken, EveryChannelLosesAmountTimesItselfDiv255) {
    QImage source(3, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, qRgb(255, 100, 4));
    source.setPixel(1, 0, qRgb(5, 0, 128));
    source.setPixel(2, 0, qRgb(254, 1, 200));
    const QImage dark = Darken(source, 60);
    ASSERT_EQ(dark.format(), QImage::Format_RGB888);
    ASSERT_EQ(dark.size(), source.size());
    // c - 60 * c div 255, by hand.
    EXPECT_EQ(dark.pixel(0, 0), qRgb(195, 77, 4));
    EXPECT_EQ(dark.pixel(1, 0), qRgb(4, 0, 98));
    EXPECT_EQ(dark.pixel(2, 0), qRgb(195, 1, 153));
    // The source stays as it was.
    EXPECT_EQ(source.pixel(0, 0), qRgb(255, 100, 4));
}

// Both a null image and one with zero width give a null result.
TEST(Darken, NothingForAMissingOrEmptySource) {
    EXPECT_TRUE(Darken(QImage(), 60).isNull());
    EXPECT_TRUE(Darken(QImage(0, 5, QImage::Format_RGB32), 60).isNull());
}

// Corner handles reach 4 pixels outward and 2 inward: the corner at 100,50 gives 96,46,102,52, and
// the corner at 200,150 gives 198,148,204,154. Middle handles span 3 pixels either side of 150 or
// 100. The picture zone starts at 100 + (100 - 40) div 2 - 1 = 129 and is 40 square.
TEST(Zones, HandlesAndMovePictureOfAKnownSelection) {
    const TSelZones z = ComputeZones(TRect{100, 50, 200, 150}, 3, QSize(40, 40));
    const std::vector<TRect> handles = {
        {96, 46, 102, 52},   {147, 46, 153, 52},  {198, 46, 204, 52},   {96, 97, 102, 103},
        {198, 97, 204, 103}, {96, 148, 102, 154}, {147, 148, 153, 154}, {198, 148, 204, 154},
    };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(z.Handles[i], handles[i]) << "handle " << i + 1;
    EXPECT_EQ(z.Glyph, (TRect{129, 79, 169, 119}));
}

// Without a picture size there is no picture zone: it is an empty TRect.
TEST(Zones, MovePictureLargerThanTheSelectionStillHasItsZone) {
    // (21 - 40) div 2 rounds towards zero: -9, not -10.
    EXPECT_EQ(ComputeZones(TRect{100, 100, 121, 121}, 3, QSize(40, 40)).Glyph,
              (TRect{90, 90, 130, 130}));
    EXPECT_EQ(ComputeZones(TRect{100, 100, 121, 121}, 3, std::nullopt).Glyph, TRect{});
}

// Right and bottom edges lie outside a zone: 101,51 is in handle 1 but 102,51 is not, and 169 is
// outside the picture. A point inside the selection that is on no handle and not on the picture,
// like 150,70, is zone 0.
TEST(Zones, HitTestTakesHandlesFirstThenThePictureEdgesExclusive) {
    const TSelZones z = ComputeZones(TRect{100, 50, 200, 150}, 3, QSize(40, 40));
    struct Case {
        QPoint p;
        int zone;
    };
    const std::vector<Case> cases = {
        {{96, 46}, 1},   {{101, 51}, 1},  {{102, 51}, 0},  {{150, 50}, 2},
        {{200, 50}, 3},  {{99, 100}, 4},  {{200, 100}, 5}, {{99, 150}, 6},
        {{150, 150}, 7}, {{203, 153}, 8}, {{204, 153}, 0}, {{129, 79}, 9},
        {{168, 118}, 9}, {{169, 100}, 0}, {{150, 70}, 0},  {{10, 10}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitTestZones(z, c.p), c.zone) << c.p.x() << ',' << c.p.y();
    // A selection whose move zone covers a handle: the handle wins.
    const TSelZones small = ComputeZones(TRect{100, 100, 110, 110}, 3, QSize(40, 40));
    // The picture zone 84..124 covers handle 2 at 102..108, 96..102, and the handle is checked
    // first.
    EXPECT_EQ(HitTestZones(small, QPoint(105, 97)), 2);
}

// Zone 0 hides the pointer. Opposite corner handles share a diagonal arrow, top and bottom handles
// the vertical arrow, side handles the horizontal one, and zone 9 the four-way arrow.
TEST(Zones, PointerShapes) {
    const std::vector<std::pair<int, Qt::CursorShape>> shapes = {
        {0, Qt::BlankCursor},     {1, Qt::SizeFDiagCursor}, {2, Qt::SizeVerCursor},
        {3, Qt::SizeBDiagCursor}, {4, Qt::SizeHorCursor},   {5, Qt::SizeHorCursor},
        {6, Qt::SizeBDiagCursor}, {7, Qt::SizeVerCursor},   {8, Qt::SizeFDiagCursor},
        {9, Qt::SizeAllCursor},
    };
    for (const auto& [zone, shape] : shapes)
        EXPECT_EQ(ZoneCursor(zone), shape) << "zone " << zone;
}

// Handles 1 to 8 set only the edges they touch to the pointer, with no reordering, so zone 4 at x
// 250 puts left beyond right 200. Zone 0 without creating changes nothing. None of these drags
// touches last.
TEST(Drag, EachZoneMovesItsEdges) {
    const TRect sel{100, 100, 200, 200};
    struct Case {
        int zone;
        bool creating;
        QPoint p;
        TRect expected;
    };
    const std::vector<Case> cases = {
        {0, false, {150, 150}, sel},
        {1, false, {90, 80}, {90, 80, 200, 200}},
        {2, false, {90, 80}, {100, 80, 200, 200}},
        {3, false, {90, 80}, {100, 80, 90, 200}},
        {4, false, {250, 80}, {250, 100, 200, 200}}, // past the right edge: inverted
        {5, false, {250, 80}, {100, 100, 250, 200}},
        {6, false, {90, 80}, {90, 100, 200, 80}},
        {7, false, {90, 80}, {100, 100, 200, 80}},
        {8, false, {90, 80}, {100, 100, 90, 80}},
        // Drawing a new one from the press point (200, 200).
        {0, true, {150, 260}, {150, 100, 200, 260}},
    };
    for (const Case& c : cases) {
        QPoint last(0, 0);
        EXPECT_EQ(DragSelection(sel, c.zone, c.creating, c.p, last), c.expected)
            << "zone " << c.zone;
        EXPECT_EQ(last, QPoint(0, 0)) << "zone " << c.zone;
    }
}

// The move zone shifts all four edges by the pointer's step since last, then stores the pointer in
// last: 150,150 to 160,145 moves by +10,-5, and dragging back to 150,150 restores the start.
TEST(Drag, MoveZoneShiftsByTheStepAndAdvancesTheLastPoint) {
    QPoint last(150, 150);
    TRect r = DragSelection(TRect{100, 100, 200, 200}, kZoneMove, false, {160, 145}, last);
    EXPECT_EQ(r, (TRect{110, 95, 210, 195}));
    EXPECT_EQ(last, QPoint(160, 145));
    r = DragSelection(r, kZoneMove, false, {150, 150}, last);
    EXPECT_EQ(r, (TRect{100, 100, 200, 200}));
}

// Arrows move the rectangle by 1, or by 6 with Ctrl. With Shift only the right or bottom edge
// moves, by 1. The keypad flag is ignored. Any other key or modifier combination gives no result.
TEST(Keys, TwelveKeysMoveOrResizeWithoutClamping) {
    const TRect sel{10, 20, 110, 220};
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        TRect expected;
    };
    const std::vector<Case> cases = {
        {Qt::Key_Up, Qt::NoModifier, {10, 19, 110, 219}},
        {Qt::Key_Down, Qt::NoModifier, {10, 21, 110, 221}},
        {Qt::Key_Left, Qt::NoModifier, {9, 20, 109, 220}},
        {Qt::Key_Right, Qt::NoModifier, {11, 20, 111, 220}},
        {Qt::Key_Up, Qt::ControlModifier, {10, 14, 110, 214}},
        {Qt::Key_Down, Qt::ControlModifier, {10, 26, 110, 226}},
        {Qt::Key_Left, Qt::ControlModifier, {4, 20, 104, 220}},
        {Qt::Key_Right, Qt::ControlModifier, {16, 20, 116, 220}},
        {Qt::Key_Up, Qt::ShiftModifier, {10, 20, 110, 219}},
        {Qt::Key_Down, Qt::ShiftModifier, {10, 20, 110, 221}},
        {Qt::Key_Left, Qt::ShiftModifier, {10, 20, 109, 220}},
        {Qt::Key_Right, Qt::ShiftModifier, {10, 20, 111, 220}},
        {Qt::Key_Up, Qt::KeypadModifier, {10, 19, 110, 219}},
    };
    for (const Case& c : cases) {
        const std::optional<TRect> r = KeySelection(sel, c.key, c.modifiers);
        ASSERT_TRUE(r) << c.key << ' ' << c.modifiers.toInt();
        EXPECT_EQ(*r, c.expected) << c.key << ' ' << c.modifiers.toInt();
    }
    // Off the screen and past the opposite edge alike.
    EXPECT_EQ(*KeySelection(TRect{0, 0, 5, 5}, Qt::Key_Left, Qt::ControlModifier),
              (TRect{-6, 0, -1, 5}));
    EXPECT_EQ(*KeySelection(TRect{0, 0, 0, 0}, Qt::Key_Up, Qt::ShiftModifier),
              (TRect{0, 0, 0, -1}));
    EXPECT_FALSE(KeySelection(sel, Qt::Key_A, Qt::NoModifier));
    EXPECT_FALSE(KeySelection(sel, Qt::Key_Up, Qt::AltModifier));
    EXPECT_FALSE(KeySelection(sel, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier));
}

// The panel is 369 by 85. Below: y is bottom + 5, held at 1024 - 85 = 939 (938 gives 939), x is
// 800 - 369 = 431, clamped to 0 at the left edge. Above: 300 - 5 - 85 = 210, left-aligned.
// Otherwise the current spot is clamped to the screen minus the panel: 1000,990 gives 911,939, and
// a 300 by 80 screen gives -69,-5.
TEST(Toolbar, Placement) {
    const QSize panel(369, 85);
    const QSize screen(1280, 1024);
    struct Case {
        const char* name;
        TRect sel;
        QPoint current;
        QSize screen;
        QPoint expected;
    };
    const std::vector<Case> cases = {
        {"below, right-aligned", {400, 300, 800, 600}, {0, 0}, screen, {431, 605}},
        {"touching the bottom: above, left-aligned",
         {400, 300, 800, 1024},
         {0, 0},
         screen,
         {400, 210}},
        {"just not fitting below", {400, 300, 800, 939}, {0, 0}, screen, {400, 210}},
        {"just fitting below", {400, 300, 800, 938}, {0, 0}, screen, {431, 939}},
        {"nowhere: stays, clamped", {0, 50, 1280, 1000}, {1000, 990}, screen, {911, 939}},
        {"nowhere, already inside", {0, 50, 1280, 1000}, {20, 30}, screen, {20, 30}},
        {"under a selection at the left edge", {10, 10, 100, 100}, {0, 0}, screen, {0, 105}},
        {"above, at the top edge", {10, 95, 100, 1024}, {0, 0}, screen, {10, 5}},
        {"screen smaller than the panel", {0, 0, 10, 10}, {5, 5}, {300, 80}, {-69, -5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceToolbar(c.sel, c.current, panel, c.screen), c.expected) << c.name;
}

// Swaps left with right and top with bottom where they are reversed, as the drags past an edge
// produce; a rectangle already in order is returned unchanged.
TEST(Normalize, OrdersBothPairs) {
    EXPECT_EQ(NormalizeRect(TRect{200, 100, 100, 50}), (TRect{100, 50, 200, 100}));
    EXPECT_EQ(NormalizeRect(TRect{1, 2, 3, 4}), (TRect{1, 2, 3, 4}));
}
