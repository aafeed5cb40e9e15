// Where the capture rectangle lies on the screen and how its on-screen part fills a frame.
#pragma once

#include "ScreenImage.h"

namespace tandrel::screen {

// Screen pixels; right and bottom are exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const Rect&) const = default;
};

// The rectangle to capture from the one asked for. Anything narrower or shorter than one
// pixel stands for the whole screen, so "0 0 0 0" records the desktop.
Rect captureRect(const Rect& asked, int screenWidth, int screenHeight);

// The part of a capture rectangle that lies on the screen, and where that part goes in a
// frame of the rectangle's size; the rest of the frame is black.
struct Placement {
    Rect onScreen; // screen pixels; empty when the rectangle is entirely off the screen
    int frameX = 0;
    int frameY = 0;
    bool operator==(const Placement&) const = default;
};

Placement placeOnScreen(const Rect& capture, int screenWidth, int screenHeight);

// Copies `part` into `frame` at (x, y) and paints every other pixel of `frame` black, in
// one pass over the frame. `part` must fit inside `frame` there; it may be empty.
void placeInFrame(const Image& part, int x, int y, const Image& frame);

} // namespace tandrel::screen
