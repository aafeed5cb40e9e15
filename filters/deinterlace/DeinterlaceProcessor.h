// Motion-adaptive deinterlacing of 32-bit BGRx frames, free of any media framework.
#pragma once

#include "RowWorkers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tandrel::deinterlace {

// The values of `TQMInterpolationMode` as the filter takes them.
enum : std::int32_t { im_Blend = 0, im_Linear = 1, im_Cubic = 2 };

struct DeinterlaceSettings {
    bool showMotion = false;
    std::int32_t interpolationMode = im_Blend;
    std::int32_t threshold = 10; // already offset: the control interface adds 10
    std::int32_t sceneChangePercentage = 100;
    bool denoise = false;
    std::int32_t differencingMode = 0; // 0 frame, 2 field and frame, others field
    bool deinterlaceAll = false;
};

// A frame of 32-bit pixels (blue in the low byte). Row 0 is the first row the algorithm
// counts, which for a top-down buffer is its last row: pass the last row and a negative
// stride.
struct Frame {
    const std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
    const std::uint32_t* row(int r) const {
        return reinterpret_cast<const std::uint32_t*>(data + r * stride);
    }
};

struct OutFrame {
    std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
    std::uint32_t* row(int r) const { return reinterpret_cast<std::uint32_t*>(data + r * stride); }
};

class DeinterlaceProcessor {
public:
    // Sizes the motion maps for frames of `width` x `height`; every pixel starts as moving
    // when `deinterlaceAll` is set and as still otherwise.
    void setFormat(int width, int height, bool deinterlaceAll);

    // Threads the heavy settings split large frames over, this one included; starting
    // them is the only work done here, so call it when the stream starts, not per frame.
    void setThreads(int threads);
    int threads() const { return workers_.threads(); }

    // Deinterlaces `current` into `out`; `previous` is the frame before it (the current
    // frame again when there is none).
    void process(const DeinterlaceSettings& s, const Frame& current, const Frame& previous,
                 const OutFrame& out);

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint8_t* motionMap() { return motion_.data(); }

    // The two passes of the denoising on the motion map, exposed for inspection.
    void denoiseMotionMap();

private:
    // Scratch rows of one part of a frame.
    struct Scratch {
        std::vector<std::uint8_t> rebuild; // pixel to be rebuilt
        std::vector<std::uint8_t> window;  // column sums or column maxima, 2 spare each side
        std::vector<std::uint8_t> row;     // one row with 2 spare at its end
    };

    int detectRow(const DeinterlaceSettings& s, const Frame& c, const Frame& p, int r);
    void outputRow(const DeinterlaceSettings& s, const Frame& c, const OutFrame& out, int r,
                   bool wholeFrame, Scratch& scratch);
    void erodeRows(int first, int last, Scratch& scratch);
    void dilateRows(int first, int last, Scratch& scratch);
    void prepareScratch(int parts);

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> motion_;
    std::vector<std::uint8_t> denoise_;
    std::vector<Scratch> scratch_;
    filters::RowWorkers workers_;
};

} // namespace tandrel::deinterlace
