// Draws the mouse pointer into a captured picture.
#pragma once

#include "ScreenImage.h"

#include <cstdint>

namespace tandrel::screen {

// A pointer image as XFixes hands it out: rows of premultiplied ARGB words, top row first.
struct Cursor {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int hotX = 0; // the pixel of the image that sits on the pointer position
    int hotY = 0;
    int x = 0; // pointer position in screen pixels
    int y = 0;
};

// Blends `cursor` over `picture`, whose top left pixel is screen pixel (left, top). Only the
// part of the pointer image that falls on the picture is drawn.
void blendCursor(const Cursor& cursor, const Image& picture, int left, int top);

} // namespace tandrel::screen
