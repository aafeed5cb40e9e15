// Where the preview picture goes: the fitted rectangle, each renderer's
// placement fitted and stretched (a 4:3 picture in a 16:9 panel among them),
// full screen, and the keys as the key events carry them.
#include "QtPrinters.h"
#include "preview/PreviewGeometry.h"
#include "preview/PreviewKeys.h"

#include <gtest/gtest.h>

namespace {

// The picture keeps its aspect, fills one side and is centred on the other. 640x480 in 800x450
// scales by 450/480 to a width of 600, so x = (800 - 600) / 2 = 100. 1280x720 in 100x100 gives a
// height of 56.25, cut to 56, so y = 22. An empty area or an empty video gives a null rectangle.
TEST(PreviewGeometry, FittedRectangle) {
    const struct {
        QSize area, video;
        QRect fitted;
    } cases[] = {
        {{800, 450}, {640, 480}, {100, 0, 600, 450}},
        {{640, 600}, {640, 480}, {0, 60, 640, 480}},
        {{320, 180}, {160, 120}, {40, 0, 240, 180}},
        {{640, 480}, {320, 240}, {0, 0, 640, 480}},  // same shape
        {{100, 100}, {1280, 720}, {0, 22, 100, 56}}, // 56.25 rounds down
        {{0, 450}, {640, 480}, {}},
        {{800, 450}, {0, 0}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.area) + " " + testing::PrintToString(k.video));
        EXPECT_EQ(QMFitVideo(k.area, k.video), k.fitted);
    }
}

// A 640x480 picture fits the 320x180 panel as 240x180 at x 40, and fits the 1280x1024 display as
// 1280x960 at y 32.
TEST(PreviewGeometry, RendererPlacements) {
    const QSize panel(320, 180), display(1280, 1024), video(640, 480);
    const QRect whole(0, 0, 320, 180), fitted(40, 0, 240, 180);
    const QRect screen(0, 0, 1280, 1024), screenFitted(0, 32, 1280, 960);
    const struct {
        const char* name;
        TQMVideoRenderer renderer;
        QSize video;
        bool fullScreen, stretch;
        bool placedFullScreen;
        // Window is where the renderer's window goes and Picture is where the image lands. The
        // Video Renderer shrinks its window to the picture, while VMR-9 and EVR keep the whole
        // panel and place the picture inside it.
        QRect window, picture;
    } cases[] = {
        {"Video Renderer fitted", VR_VideoRenderer, video, false, false, false, fitted, fitted},
        {"Video Renderer stretched", VR_VideoRenderer, video, false, true, false, whole, whole},
        {"Video Renderer full screen", VR_VideoRenderer, video, true, false, true, screen,
         screenFitted},
        {"Video Renderer full screen stretched", VR_VideoRenderer, video, true, true, true, screen,
         screen},
        {"VMR-9 fitted", VR_VMR9, video, false, false, false, whole, fitted},
        {"VMR-9 stretched", VR_VMR9, video, false, true, false, whole, whole},
        {"VMR-9 has no full screen", VR_VMR9, video, true, false, false, whole, fitted},
        {"EVR fitted", VR_EVR, video, false, false, false, whole, fitted},
        {"EVR full screen", VR_EVR, video, true, false, true, screen, screenFitted},
        {"a picture of unknown size", VR_VideoRenderer, QSize(), false, false, false, whole, whole},
        {"no renderer", VR_NONE, video, true, false, false, QRect(), QRect()},
    };
    // VMR-9 stays in the panel when full screen is asked for. A picture of unknown size fills the
    // panel, and VR_NONE places nothing, not even in full screen.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const TQMVideoPlacement p =
            QMPlaceVideo(k.renderer, panel, display, k.video, k.fullScreen, k.stretch);
        EXPECT_EQ(p.FullScreen, k.placedFullScreen);
        EXPECT_EQ(p.Window, k.window);
        EXPECT_EQ(p.Picture, k.picture);
    }
}

// Expects Windows virtual-key codes. Letters and digits map to their characters and a shifted
// digit symbol to its digit key. Comma and less-than share 0xBC. The keypad flag turns 7 into 0x67
// and minus into 0x6D rather than 0xBD. A key with no mapping gives 0.
TEST(PreviewKeys, VirtualKeys) {
    const struct {
        int key;
        bool keypad;
        int code;
    } cases[] = {
        {Qt::Key_A, false, 'A'},         {Qt::Key_Z, false, 'Z'},
        {Qt::Key_0, false, '0'},         {Qt::Key_Exclam, false, '1'},
        {Qt::Key_ParenLeft, false, '9'}, {Qt::Key_F1, false, 0x70},
        {Qt::Key_F12, false, 0x7B},      {Qt::Key_Escape, false, 0x1B},
        {Qt::Key_Return, false, 0x0D},   {Qt::Key_Space, false, 0x20},
        {Qt::Key_Left, false, 0x25},     {Qt::Key_Down, false, 0x28},
        {Qt::Key_Delete, false, 0x2E},   {Qt::Key_Control, false, 0x11},
        {Qt::Key_Alt, false, 0x12},      {Qt::Key_Comma, false, 0xBC},
        {Qt::Key_Less, false, 0xBC},     {Qt::Key_Minus, false, 0xBD},
        {Qt::Key_7, true, 0x67},         {Qt::Key_Plus, true, 0x6B},
        {Qt::Key_Minus, true, 0x6D},     {Qt::Key_Enter, true, 0x0D},
        {Qt::Key_Launch0, false, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.key << (k.keypad ? " on the pad" : ""));
        EXPECT_EQ(QMVirtualKey(k.key, k.keypad), k.code);
    }
}

} // namespace
