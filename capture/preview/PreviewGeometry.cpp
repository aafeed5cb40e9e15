/*
 * Pure size arithmetic: QMFitVideo letterboxes a video shape into an area, and QMPlaceVideo
 * chooses the window and picture rectangles for a renderer.
 */
#include "PreviewGeometry.h"

#include <cmath>

QRect QMFitVideo(QSize area, QSize video) {
    const int W = area.width(), H = area.height();
    const int vw = video.width(), vh = video.height();
    if (W <= 0 || H <= 0 || vw <= 0 || vh <= 0)
        return {};
    // For example, an 800x600 area and 1920x1080 video: 800*1080 < 1920*600, so w stays 800, h =
    // 1080/1920*800 = 450, and y = 300 - 225 = 75.
    int w = W, h = H;
    // Compared as products, so equal shapes count as equal.
    if (double(W) * vh >= double(vw) * H)
        w = int(std::lround(double(vw) / vh * H));
    else
        h = int(std::lround(double(vh) / vw * W));
    const int x = int(std::lround(W / 2.0 - w / 2.0));
    const int y = int(std::lround(H / 2.0 - h / 2.0));
    return QRect(x, y, w, h);
}

TQMVideoPlacement QMPlaceVideo(TQMVideoRenderer renderer, QSize panel, QSize display, QSize video,
                               bool fullScreen, bool stretch) {
    TQMVideoPlacement p;
    if (renderer == VR_NONE)
        return p;
    // VR_VMR9 ignores a full-screen request and keeps the panel.
    p.FullScreen = fullScreen && renderer != VR_VMR9;
    const QSize area = p.FullScreen ? display : panel;
    const QRect whole(QPoint(0, 0), area);
    const QRect fitted = video.isEmpty() ? whole : QMFitVideo(area, video);
    if (renderer == VR_VideoRenderer && !p.FullScreen) {
        // The renderer's own window is the picture.
        p.Window = stretch ? whole : fitted;
        p.Picture = p.Window;
        return p;
    }
    p.Window = whole;
    p.Picture = stretch ? whole : fitted;
    return p;
}
