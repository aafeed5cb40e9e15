// Logos as prepared pictures and their blending into video frames: plain code, no toolkit.
// A logo is drawn once into an `Overlay` when it is added or changed; each frame only
// blends the overlays, allocating nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace tandrel::effects {

// Colour matrix of a YUV frame.
struct YuvMatrix {
    double kr = 0.2126; // BT.709 unless the stream says otherwise
    double kb = 0.0722;
    bool fullRange = false;
};

// One logo, placed with its top-left corner at (x, y) of the frame; anything outside the
// frame is left out when blending.
struct Overlay {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Premultiplied ARGB, one word a pixel, alpha in the top byte (Cairo's ARGB32).
    std::vector<std::uint32_t> argb;

    // The same for 4:2:0 frames (`PrepareYuv`): premultiplied luma and alpha per pixel;
    // premultiplied chroma and mean alpha per 2 x 2 block of the frame's grid, the blocks
    // from (chromaX, chromaY) on, chromaWidth x chromaHeight of them.
    std::vector<std::uint8_t> lumaA, alpha;
    std::vector<std::uint8_t> uA, vA, chromaAlpha;
    int chromaX = 0;
    int chromaY = 0;
    int chromaWidth = 0;
    int chromaHeight = 0;
    YuvMatrix matrix;
    bool yuvReady = false;
};

// Fills the 4:2:0 form from `argb` for frames of `matrix`.
void PrepareYuv(Overlay& overlay, const YuvMatrix& matrix);

// Packed RGB frames: `pixelStride` bytes a pixel, the colour bytes at the given offsets;
// a fourth byte, if any, is left as it is.
struct PackedFrame {
    std::uint8_t* data = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
    int pixelStride = 4;
    int r = 2, g = 1, b = 0; // BGRx
};
void Blend(const Overlay& overlay, const PackedFrame& frame);

// Planar or semi-planar 4:2:0 frames (I420, YV12: u and v planes; NV12: `v` == `u` + 1
// with `chromaStep` 2).
struct Yuv420Frame {
    std::uint8_t* y = nullptr;
    std::uint8_t* u = nullptr;
    std::uint8_t* v = nullptr;
    int yStride = 0;
    int uStride = 0;
    int vStride = 0;
    int chromaStep = 1;
    int width = 0;
    int height = 0;
};
// Needs `PrepareYuv` first; does nothing otherwise.
void Blend(const Overlay& overlay, const Yuv420Frame& frame);

// A picture's pixels into premultiplied ARGB. `channels` 3 or 4 (RGB or RGBA order),
// `keyColour` 0x00BBGGRR made see-through when `useKey`, every alpha scaled by
// `opacity` / 255.
std::vector<std::uint32_t> PremultiplyPicture(const std::uint8_t* pixels, int width, int height,
                                              int stride, int channels, bool useKey,
                                              std::uint32_t keyColour, int opacity);

} // namespace tandrel::effects
