// Crop, scale and letterbox of 24-bit BGR frames, free of any media framework.
#pragma once

#include "RowWorkers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tandrel::resize {

// A 24-bit BGR picture. `data` points at the first byte of row 0 and `stride` is the
// distance from one row to the next; a negative stride walks a top-down buffer from its
// last row, which is how the own scalers count rows (from the bottom of the picture).
struct Image {
    std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;

    std::uint8_t* row(int r) const { return data + r * stride; }
    Image sub(int x, int y, int w, int h) const { return {row(y) + 3 * x, stride, w, h}; }
    Image flipped() const { return {row(height - 1), -stride, width, height}; }
};

// The values of `TQMResizeMode` as the filter takes them.
enum : std::int32_t {
    rm_CropOnly = 0,
    rm_NearestNeighbor = 1,
    rm_Bilinear = 2,
    rm_Bilinear_HQ = 3,
    rm_Bicubic = 4,
    rm_Bicubic_HQ = 5,
};

struct ResizeSettings {
    std::int32_t outputWidth = 768;
    std::int32_t outputHeight = 576;
    bool letterbox = true;
    std::int32_t mode = rm_NearestNeighbor;
    std::int32_t cropLeft = 0;
    std::int32_t cropTop = 0;
    std::int32_t cropRight = 0;
    std::int32_t cropBottom = 0;
};

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const Rect&) const = default;
};

// Where a Ws x Hs picture lands inside a Wd x Hd frame when its aspect ratio is kept.
// `roundToEven` is the own scalers' rule. The result always lies inside the frame: where
// rounding up to even passes an odd frame size (33 wide, say), the picture is scaled to the
// frame's own size on that side and fills it edge to edge; nothing of it is cut off.
Rect letterboxRect(int ws, int hs, int wd, int hd, bool roundToEven);

// Turns one input frame into one output frame. Holds the step tables and scratch rows so
// that a run of equally sized frames allocates nothing after the first.
class ResizeProcessor {
public:
    // Threads the bilinear and bicubic modes split large frames over, this one included;
    // starting them is the only work done here, so call it when the stream starts, not per
    // frame.
    void setThreads(int threads);
    int threads() const { return workers_.threads(); }

    // `in` and `out` are top-down images as a media buffer stores them.
    void process(const ResizeSettings& settings, const Image& in, const Image& out);

    // The building blocks, on images whose row 0 is the bottom row of the picture.
    void nearest(const Image& src, const Image& dst);
    void bilinear(const Image& src, const Image& dst);

private:
    void scaleOwn(bool nearestOnly, bool letterbox, const Image& src, const Image& dst);
    void drawInterpolated(std::int32_t mode, const ResizeSettings& s, const Image& in,
                          const Image& out);

    struct NearestTables {
        int ws = -1, hs = -1, wd = -1, hd = -1;
        std::vector<std::int32_t> columnOffset; // byte offset of the source pixel
        std::vector<std::int32_t> sourceRow;
        int fastColumns = 0; // columns whose 4-byte read stays inside the source row
    } nn_;

    struct BilinearTables {
        int ws = -1, hs = -1, wd = -1, hd = -1;
        std::vector<std::int32_t> x0, x1; // byte offsets
        std::vector<double> fx, gx;       // single-precision values held as double
        std::vector<std::int32_t> y0, y1;
        std::vector<double> fy, gy;
        int fastColumns = 0;
    } bl_;
    // Per part: horizontal sums of two source rows.
    std::vector<std::vector<double>> bilinearRows_;
    void bilinearBand(const Image& src, const Image& dst, int part, int parts);

    void filterBand(const Image& src, const Image& dst, int part, int parts);

    // Taps of exactly zero weight are left out: they add nothing to a sum. Every output
    // sample has `taps` entries, padded with zero weights where it has fewer.
    struct FilterTables {
        int ws = -1, hs = -1, wd = -1, hd = -1, mode = -1;
        int xTaps = 0, yTaps = 0;
        std::vector<std::int32_t> xOffset; // byte offsets of the source pixels
        std::vector<float> xWeights;
        std::vector<float> xPairWeights; // two columns at a time, each weight four times
        int fastColumns = 0;             // columns whose 4-byte reads stay inside the row
        std::vector<std::int32_t> yIndex;
        std::vector<float> yWeights;
        std::vector<std::int32_t> yFirst, yLast; // source rows an output row may need
        int window = 0;                          // most source rows one output row spans
    } ft_;
    // Per part: horizontally filtered source rows, source row r in slot r % window, and
    // the rows one output row sums.
    struct Band {
        std::vector<float> ring;
        std::vector<const float*> rows;
    };
    std::vector<Band> bands_;
    filters::RowWorkers workers_;
};

} // namespace tandrel::resize
