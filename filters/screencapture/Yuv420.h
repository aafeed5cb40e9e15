// BGRx screen pictures to 4:2:0 YUV (I420 or NV12), each chroma sample the average of its
// 2 x 2 block: GStreamer's generic converter spends several times as long on a 1080p frame
// as the encoder can spare, mostly in a per-pixel table lookup.
#pragma once

#include "ScreenImage.h"

#include <cstddef>
#include <cstdint>

namespace tandrel::screen {

// Fixed point with 15 fractional bits, applied to B, G, R in that order.
struct YuvMatrix {
    std::int16_t y[3] = {};
    std::int16_t u[3] = {};
    std::int16_t v[3] = {};
    int yOffset = 0; // 16 for studio range, 0 for full range
};

// kr and kb as the colour matrix defines them (0.2126 and 0.0722 for BT.709).
YuvMatrix yuvMatrix(double kr, double kb, bool fullRange);

struct Yuv420Planes {
    std::uint8_t* y = nullptr;
    std::ptrdiff_t yStride = 0;
    std::uint8_t* u = nullptr;
    std::ptrdiff_t uStride = 0;
    std::uint8_t* v = nullptr; // NV12: u + 1
    std::ptrdiff_t vStride = 0;
    int uvStep = 1; // bytes from one chroma sample to the next: 1 for I420, 2 for NV12
};

// The slower ones are there to check the fastest against: all give the same bytes.
enum class Yuv420Code { Fastest, Sse2, Plain };

// Rows [first, last) of `src` into the same rows of `dst`; `src.width`, `first` and `last`
// are even.
void convertRows(const Image& src, int first, int last, const Yuv420Planes& dst, const YuvMatrix& m,
                 Yuv420Code code = Yuv420Code::Fastest);

} // namespace tandrel::screen
