// Motion in a stream of packed RGB frames: a matrix of cells, each with the mean
// difference of its pixels to the previously compared frame, optionally painted where it
// moves, and the verdict whether the frame is still enough to be dropped.
//
// Plain code on plain buffers; one detector belongs to one stream and is called from
// one thread. Memory is taken when the format is set, never per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tandrel::motion {

// Matrix sides are clamped to 1..kMaxMatrixSide.
inline constexpr int kMaxMatrixSide = 256;

struct MotionSettings {
    bool highlight = false;
    std::uint32_t highlightColor = 0x0000FF; // red in the low byte, blue in the third
    int highlightThreshold = 0;              // cells from this level on are painted
    int matrixWidth = 8;
    int matrixHeight = 8;
    bool dropFrames = false;
    int dropThreshold = 0; // frames whose level is below it are dropped
    int frameInterval = 0; // frames left out between two comparisons
    bool compareRed = false;
    bool compareGreen = false;
    bool compareBlue = false;
    bool compareGreyscale = true; // also what is compared when nothing is chosen
};

// Where the colour bytes sit in one pixel.
struct PixelLayout {
    int bytesPerPixel = 4; // 3 or 4
    int red = 2;
    int green = 1;
    int blue = 0;
};

struct MotionFrame {
    std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
};

struct MotionResult {
    // A comparison ran on this frame (the matrix is new); false on the frames an
    // interval leaves out.
    bool measured = false;
    // The matrix compares with an earlier frame; false for the frame that starts a
    // stream, or that follows a change of the compared channels or the format.
    bool valid = false;
    int level = 0; // the highest cell level
    bool drop = false;
    // Cells column by column, each column top to bottom: matrixWidth groups of
    // matrixHeight levels. Owned by the detector; valid until the next frame.
    const std::uint8_t* matrix = nullptr;
    int matrixWidth = 0;
    int matrixHeight = 0;
};

class MotionDetector {
public:
    MotionDetector();

    // Sizes in pixels (at least 1); forgets the reference frame.
    void setFormat(int width, int height, PixelLayout layout);
    // The next frame becomes the reference.
    void reset() { haveReference_ = false; }

    // Measures `frame` (width x height pixels of the layout set) and, with `paint`
    // and the settings' highlight on, paints the moving cells into it.
    MotionResult process(const MotionSettings& settings, MotionFrame frame, bool paint);

private:
    void compare(const MotionFrame& frame, unsigned channels);
    void takeReference(const MotionFrame& frame, unsigned channels);
    void paintCells(const MotionSettings& s, MotionFrame frame) const;

    int width_ = 0;
    int height_ = 0;
    PixelLayout layout_;
    // The reference frame's compared values, one plane per channel: red, green,
    // blue, greyscale.
    std::vector<std::uint8_t> planes_;
    bool haveReference_ = false;
    unsigned referenceChannels_ = 0;
    int sinceComparison_ = 0;

    // The current matrix and how it divides the frame.
    int cellsWide_ = 0;
    int cellsHigh_ = 0;
    std::vector<int> columnStarts_; // cellsWide_ + 1 pixel columns
    std::vector<int> rowStarts_;    // cellsHigh_ + 1 pixel rows
    std::vector<std::uint64_t> sums_;
    std::vector<std::uint8_t> matrix_;
    int level_ = 0;
    bool lastValid_ = false;
};

} // namespace tandrel::motion
