// Where a preview picture goes: the fit and stretch arithmetic of the three
// windowed renderers. Plain arithmetic.
#pragma once

#include "QMTypes.h"

#include <QRect>
#include <QSize>

// The largest rectangle of the video's shape inside `area`, centred: when the
// area is at least as wide (relative to its height) as the video, the full
// height and a width of video width / video height x area height, else the
// full width and the height likewise, each rounded to the nearest integer;
// the origin area / 2 - size / 2 on each axis, rounded. Empty when the area
// or the video is.
QRect QMFitVideo(QSize area, QSize video);

// What a renderer shows, in the coordinates of the window it draws into:
// the panel's, or the screen's in full screen.
struct TQMVideoPlacement {
    bool FullScreen = false;
    QRect Window;  // the surface the picture is drawn on
    QRect Picture; // the picture, inside Window (in the same coordinates)
};

// The renderer's placement for a panel of `panel` (and a display of
// `display` for full screen) and pictures of `video` (empty while not known):
//  - VR_VideoRenderer: the window takes the fitted rectangle of the panel (the
//    whole panel when stretched); in full screen the whole display, with the
//    picture fitted or stretched in it;
//  - VR_VMR9: the whole panel, the picture fitted (letterboxed) or stretched;
//    never full screen;
//  - VR_EVR: as VR_VMR9, and full screen as VR_VideoRenderer.
// A video of unknown size fills its window for now. VR_NONE places nothing.
TQMVideoPlacement QMPlaceVideo(TQMVideoRenderer renderer, QSize panel, QSize display, QSize video,
                               bool fullScreen, bool stretch);
