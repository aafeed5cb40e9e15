/*
 * Pure arithmetic behind the selection overlay: it normalises rectangles, darkens a screen picture
 * through a lookup table, and lays out the eight handle squares and the move picture around a
 * selection. The zone numbers 1..8 and kZoneMove tie the functions together: ComputeZones builds
 * the squares, HitTestZones turns a pointer position into a zone, and that zone picks the cursor
 * in ZoneCursor and the edges DragSelection moves. KeySelection applies arrow keys to the
 * selection, and PlaceToolbar fits the toolbar panel beside it inside the screen. No function
 * keeps state between calls except DragSelection, which advances the caller's lastPoint.
 */
#include "SelectionGeometry.h"

#include <algorithm>

TRect NormalizeRect(const TRect& r) {
    // Swaps the corners where needed, e.g. {10, 20, 5, 8} becomes {5, 8, 10, 20}.
    return TRect{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
                 std::max(r.Top, r.Bottom)};
}

int DarkenChannel(int c, int amount) {
    // Removes amount/255 of the channel with integer division. For example c = 200 and amount =
    // 128 give 200 - 25600 / 255 = 200 - 100 = 100; amount 0 leaves c as it is and amount 255
    // gives 0. The clamp keeps the result a byte when amount is outside 0..255.
    return std::clamp(c - (amount * c) / 255, 0, 255);
}

QImage Darken(const QImage& source, int amount) {
    if (source.isNull() || source.width() < 1 || source.height() < 1)
        return QImage();
    // Converting to RGB888 makes each pixel exactly three channel bytes, so the byte loop below
    // needs no per-format handling.
    QImage out = source.convertToFormat(QImage::Format_RGB888);
    // One table entry per possible byte value, so each pixel byte costs a lookup instead of a
    // division.
    std::array<uchar, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<uchar>(DarkenChannel(c, amount));
    // Only width * 3 bytes of each scan line are pixels; the row may be padded beyond that, and
    // the padding is left untouched.
    const int bytes = out.width() * 3;
    for (int y = 0; y < out.height(); ++y) {
        uchar* row = out.scanLine(y);
        for (int i = 0; i < bytes; ++i)
            row[i] = table[row[i]];
    }
    return out;
}

TSelZones ComputeZones(const TRect& r, int h, std::optional<QSize> glyph) {
    // Integer division truncates towards zero, as the handles' places need
    // for selections partly off the screen.
    const int x1 = r.Left - h - 1;
    // Centre handle: with Left 100, Right 301 and h 4, x2 = 100 + 100 - 4 = 196, so the square
    // spans 196..204 around x 200. For the same numbers x1 = 95 and x3 = 298.
    const int x2 = r.Left + (r.Right - r.Left) / 2 - h;
    const int x3 = r.Right - h + 1;
    const int y1 = r.Top - h - 1;
    const int y2 = r.Top + (r.Bottom - r.Top) / 2 - h;
    const int y3 = r.Bottom - h + 1;
    // Each handle is a square of side 2h whose top-left corner is (x, y).
    auto square = [h](int x, int y) { return TRect{x, y, x + 2 * h, y + 2 * h}; };
    TSelZones z;
    // The order sets the zone numbers: index i is zone i + 1, running along the top row, then left
    // and right of the middle row, then the bottom row.
    z.Handles = {square(x1, y1), square(x2, y1), square(x3, y1), square(x1, y2),
                 square(x3, y2), square(x1, y3), square(x2, y3), square(x3, y3)};
    // Without a picture size, z.Glyph keeps the value TSelZones gives it.
    if (glyph) {
        // Centres the picture, e.g. a selection 200 wide and a picture 32 wide give left = Left +
        // 84 - 1.
        const int left = r.Left + (r.Right - r.Left - glyph->width()) / 2 - 1;
        const int top = r.Top + (r.Bottom - r.Top - glyph->height()) / 2 - 1;
        z.Glyph = TRect{left, top, left + glyph->width(), top + glyph->height()};
    }
    return z;
}

int HitTestZones(const TSelZones& zones, QPoint p) {
    // Half-open test: a point on Right or Bottom lies outside, so neighbouring rectangles never
    // both hold it.
    auto holds = [p](const TRect& r) {
        return r.Left <= p.x() && p.x() < r.Right && r.Top <= p.y() && p.y() < r.Bottom;
    };
    // Handles are tried in zone order and before the move picture, so on a small selection where
    // squares overlap, the lowest zone number wins, and any handle beats the picture.
    for (int i = 0; i < 8; ++i)
        if (holds(zones.Handles[i]))
            return i + 1;
    return holds(zones.Glyph) ? kZoneMove : 0;
}

Qt::CursorShape ZoneCursor(int zone) {
    switch (zone) {
    // Zones 1 and 8 (top-left and bottom-right) share the falling diagonal; 3 and 6 share the
    // rising one.
    case 1:
    case 8:
        return Qt::SizeFDiagCursor;
    case 3:
    case 6:
        return Qt::SizeBDiagCursor;
    case 2:
    case 7:
        return Qt::SizeVerCursor;
    case 4:
    case 5:
        return Qt::SizeHorCursor;
    case kZoneMove:
        return Qt::SizeAllCursor;
    // Zone 0 and any number outside 1..9 hide the pointer.
    default:
        return Qt::BlankCursor;
    }
}

TRect DragSelection(const TRect& sel, int zone, bool creating, QPoint p, QPoint& lastPoint) {
    TRect r = sel;
    // Each handle zone moves only its own edges to the pointer. An edge can pass the opposite one,
    // leaving Left > Right or Top > Bottom; NormalizeRect puts such a rectangle back in order.
    if (zone == 1 || zone == 4 || zone == 6)
        r.Left = p.x();
    if (zone == 3 || zone == 5 || zone == 8)
        r.Right = p.x();
    if (zone == 1 || zone == 2 || zone == 3)
        r.Top = p.y();
    if (zone == 6 || zone == 7 || zone == 8)
        r.Bottom = p.y();
    // lastPoint must hold the press point before the first step; each step adds only the motion
    // since the previous one.
    if (zone == kZoneMove) {
        const int dx = p.x() - lastPoint.x();
        const int dy = p.y() - lastPoint.y();
        r.Left += dx;
        r.Right += dx;
        r.Top += dy;
        r.Bottom += dy;
        lastPoint = p;
    }
    // This runs after the zone edits, so when creating, Left and Bottom follow the pointer
    // whatever the zone set, while Right and Top stay as sel has them.
    if (creating) {
        // The press point stays as the opposite corner.
        r.Left = p.x();
        r.Bottom = p.y();
    }
    return r;
}

std::optional<TRect> KeySelection(const TRect& sel, int key, Qt::KeyboardModifiers modifiers) {
    // Arrow keys may come with the keypad flag; it changes nothing here.
    modifiers &= ~Qt::KeypadModifier;
    int dx = 0;
    int dy = 0;
    switch (key) {
    case Qt::Key_Up:
        dy = -1;
        break;
    case Qt::Key_Down:
        dy = 1;
        break;
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    default:
        return std::nullopt;
    }
    TRect r = sel;
    // Modifiers are compared whole, so Ctrl+Shift, Alt or any other mix falls to the final else
    // and yields nullopt.
    if (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier) {
        // With Ctrl, Left moves {10, 10, 50, 50} to {4, 10, 44, 50}.
        const int step = modifiers == Qt::ControlModifier ? 6 : 1;
        r.Left += dx * step;
        r.Right += dx * step;
        r.Top += dy * step;
        r.Bottom += dy * step;
    } else if (modifiers == Qt::ShiftModifier) {
        // Only Right and Bottom change, so the top-left corner stays put while the size grows or
        // shrinks by one.
        r.Right += dx;
        r.Bottom += dy;
    } else {
        return std::nullopt;
    }
    return r;
}

QPoint PlaceToolbar(const TRect& sel, QPoint current, QSize panel, QSize screen) {
    const int w = panel.width();
    const int h = panel.height();
    QPoint p = current;
    // Below first: the panel must fit under the bottom edge. With a screen height of 768, Bottom
    // 700 and h 60, 760 < 768, so the panel goes to y 705 with its right edge on sel.Right.
    if (sel.Bottom + h < screen.height())
        p = QPoint(sel.Right - w, sel.Bottom + 5);
    else if (h + 5 < sel.Top)
        p = QPoint(sel.Left, sel.Top - h - 5);
    // The upper bounds last, so they win on a screen smaller than the panel.
    int x = std::max(p.x(), 0);
    // Lower bounds clamp negative places, e.g. a selection near the left edge pushing sel.Right -
    // w below zero.
    int y = std::max(p.y(), 0);
    // On a screen narrower than the panel, screen.width() - w is negative, and being applied last
    // it wins over the 0 floor.
    x = std::min(x, screen.width() - w);
    y = std::min(y, screen.height() - h);
    return QPoint(x, y);
}
