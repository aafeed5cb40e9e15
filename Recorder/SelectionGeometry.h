#pragma once
// The arithmetic of the selection overlay and its toolbar, apart from the
// widgets: darkening, handle and move zones, hit tests, what a drag or an
// arrow key does to the selection, and where the toolbar goes.

#include "UnitSetting.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <Qt>

#include <array>
#include <optional>

// Left <= Right and Top <= Bottom.
TRect NormalizeRect(const TRect& r);

// c - (amount * c) div 255, clamped to 0..255.
int DarkenChannel(int c, int amount);
// A 24-bit copy of the source with every channel darkened; null for a null or
// empty source.
QImage Darken(const QImage& source, int amount);

// Zones of the overlay: 1..8 the handles (top-left, top-centre, top-right,
// middle-left, middle-right, bottom-left, bottom-centre, bottom-right), 9 the
// move picture, 0 none.
inline constexpr int kZoneMove = 9;

struct TSelZones {
    std::array<TRect, 8> Handles; // zones 1..8
    TRect Glyph;                  // zone 9; all zero without a picture
};

// The zones around the normalised selection `r` with handles of half side
// `handleSize`, and the move picture's place when a picture of that size is set.
TSelZones ComputeZones(const TRect& r, int handleSize, std::optional<QSize> glyph);
// Handles first, then the move zone; a zone holds p when Left <= x < Right and
// Top <= y < Bottom.
int HitTestZones(const TSelZones& zones, QPoint p);
// The pointer shape while hovering a zone; zone 0 hides the pointer.
Qt::CursorShape ZoneCursor(int zone);

// One pointer step of a drag: the selection after the pointer moved to p,
// with `zone` grabbed at the press (or `creating` a new rectangle). A move
// (zone 9) shifts by p - lastPoint and advances lastPoint to p.
TRect DragSelection(const TRect& sel, int zone, bool creating, QPoint p, QPoint& lastPoint);

// The twelve keys of the overlay: arrows move by 1, with Ctrl by 6, with Shift
// they change width or height by 1. nullopt for any other key.
std::optional<TRect> KeySelection(const TRect& sel, int key, Qt::KeyboardModifiers modifiers);

// Where the toolbar panel of `panel` size goes for the normalised selection
// `sel` on a screen of `screen` size, starting from where it is: right-aligned
// 5 pixels below the selection, else left-aligned 5 pixels above it, else
// where it is; then clamped into the screen.
QPoint PlaceToolbar(const TRect& sel, QPoint current, QSize panel, QSize screen);
