/*
 * Measures motion by keeping, for each selected channel, a full-frame plane of the values last
 * compared, and summing each new frame's absolute differences against it per cell of a grid.
 * process decides per frame whether to compare, take a fresh reference, or reuse the last result
 * under the frame interval. compare and takeReference both run one Pass that also overwrites the
 * planes with the new frame; compare then turns the per-cell sums into mean levels in matrix_.
 * setFormat must run first, since it sizes the planes every pass writes into. paintCells reads
 * matrix_ and the cell bounds left by the last measured frame.
 */
#include "MotionDetector.h"

#include <algorithm>

namespace tandrel::motion {

namespace {

// Bit c stands for plane c of the planes: runPass tests 1u << c and uses c as the plane index, so
// these must stay single bits in this order.
enum Channel : unsigned {
    kRed = 1,
    kGreen = 2,
    kBlue = 4,
    kGrey = 8,
};
constexpr int kChannelCount = 4;

unsigned channelsOf(const MotionSettings& s) {
    // Red and grey, for example, give 1 | 8 = 9.
    unsigned c = (s.compareRed ? kRed : 0u) | (s.compareGreen ? kGreen : 0u) |
                 (s.compareBlue ? kBlue : 0u) | (s.compareGreyscale ? kGrey : 0u);
    // Comparing nothing would call every frame still, and drop them all.
    return c ? c : unsigned(kGrey);
}

// One pass over the frame: every selected channel of every pixel is compared with the
// reference, which takes the new value. `sums` null only refreshes the reference.
struct Pass {
    const std::uint8_t* data;
    std::ptrdiff_t stride;
    PixelLayout layout;
    unsigned channels;
    // Four planes of planeSize bytes each; plane c starts at c * planeSize.
    std::uint8_t* planes;
    std::size_t planeSize;
    int width;
    // cellsWide + 1 bounds; cell cx covers columns [columnStarts[cx], columnStarts[cx + 1]).
    const int* columnStarts;
    const int* rowStarts;
    int cellsWide;
    int cellsHigh;
    // Column-major, cell (cx, cy) at cx * cellsHigh + cy, the same order as the result matrix.
    std::uint64_t* sums;
};

// Written so that the compiler vectorises the loops; inlined into each instruction set's
// copy of the pass.
template <int Bpp>
[[gnu::always_inline]] inline std::uint32_t channelRow(const std::uint8_t* px, int offset,
                                                       std::uint8_t* ref, int n) {
    std::uint32_t sum = 0;
    for (int i = 0; i < n; ++i) {
        // One byte per pixel, Bpp bytes apart; ref takes the new value, so the plane always holds
        // the latest compared frame.
        const int v = px[i * Bpp + offset];
        const int d = v - ref[i];
        // Each difference is at most 255, so the 32-bit sum holds a run of up to 16,843,009
        // pixels.
        sum += std::uint32_t(d < 0 ? -d : d);
        ref[i] = std::uint8_t(v);
    }
    return sum;
}

template <int Bpp>
[[gnu::always_inline]] inline std::uint32_t lumaRow(const std::uint8_t* px, PixelLayout l,
                                                    std::uint8_t* ref, int n) {
    std::uint32_t sum = 0;
    for (int i = 0; i < n; ++i) {
        // 77 + 150 + 29 = 256: fits 16 bits, which keeps the vector lanes narrow.
        const std::uint16_t y = std::uint16_t((std::uint16_t(77 * px[i * Bpp + l.red]) +
                                               std::uint16_t(150 * px[i * Bpp + l.green]) +
                                               std::uint16_t(29 * px[i * Bpp + l.blue]) + 128u) >>
                                              8);
        // White gives (19635 + 38250 + 7395 + 128) >> 8 = 65408 >> 8 = 255, so the sum stays below
        // 65536.
        const int d = int(y) - ref[i];
        sum += std::uint32_t(d < 0 ? -d : d);
        ref[i] = std::uint8_t(y);
    }
    return sum;
}

// Walks cell rows, pixel rows, channels, then cells across, so each helper call covers one channel
// of one row within one cell, and its sum goes into that cell's 64-bit total.
template <int Bpp> [[gnu::always_inline]] inline void runPass(const Pass& p) {
    const int offsets[3] = {p.layout.red, p.layout.green, p.layout.blue};
    for (int cy = 0; cy < p.cellsHigh; ++cy) {
        for (int y = p.rowStarts[cy]; y < p.rowStarts[cy + 1]; ++y) {
            const std::uint8_t* row = p.data + std::ptrdiff_t(y) * p.stride;
            // Planes have no padding: pixel (x, y) sits at y * width + x, whatever the frame's
            // stride.
            const std::size_t rowAt = std::size_t(y) * std::size_t(p.width);
            for (int c = 0; c < kChannelCount; ++c) {
                if (!(p.channels & (1u << c)))
                    continue;
                std::uint8_t* ref = p.planes + std::size_t(c) * p.planeSize + rowAt;
                for (int cx = 0; cx < p.cellsWide; ++cx) {
                    const int x0 = p.columnStarts[cx];
                    const int n = p.columnStarts[cx + 1] - x0;
                    const std::uint8_t* px = row + std::ptrdiff_t(x0) * Bpp;
                    // c 0 to 2 read one colour byte at its layout offset; c 3 is the grey plane
                    // computed from all three.
                    const std::uint32_t s = c < 3 ? channelRow<Bpp>(px, offsets[c], ref + x0, n)
                                                  : lumaRow<Bpp>(px, p.layout, ref + x0, n);
                    // takeReference passes null sums, yet the planes are still rewritten.
                    if (p.sums)
                        p.sums[std::size_t(cx) * std::size_t(p.cellsHigh) + std::size_t(cy)] += s;
                }
            }
        }
    }
}

void runPassPlain(const Pass& p) {
    // Any other byte count runs as 4 bytes per pixel.
    if (p.layout.bytesPerPixel == 3)
        runPass<3>(p);
    else
        runPass<4>(p);
}

#if defined(__x86_64__) || defined(__i386__)
// The same template compiled for AVX2 so the inlined row loops vectorise with wider registers; run
// calls it only when hasAvx2 is true.
__attribute__((target("avx2"))) void runPassAvx2(const Pass& p) {
    if (p.layout.bytesPerPixel == 3)
        runPass<3>(p);
    else
        runPass<4>(p);
}

bool hasAvx2() {
    // Asked once; the static keeps the answer for later frames.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

void run(const Pass& p) {
#if defined(__x86_64__) || defined(__i386__)
    if (hasAvx2()) {
        runPassAvx2(p);
        return;
    }
#endif
    runPassPlain(p);
}

} // namespace

// Bounds, sums and matrix are sized for the largest matrix here, so process never allocates; only
// setFormat resizes the planes.
MotionDetector::MotionDetector()
    : columnStarts_(kMaxMatrixSide + 1), rowStarts_(kMaxMatrixSide + 1),
      sums_(std::size_t(kMaxMatrixSide) * kMaxMatrixSide),
      matrix_(std::size_t(kMaxMatrixSide) * kMaxMatrixSide) {}

void MotionDetector::setFormat(int width, int height, PixelLayout layout) {
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    layout_ = layout;
    // All four planes are kept whatever the channels, so changing channels needs no reallocation.
    planes_.assign(std::size_t(kChannelCount) * std::size_t(width_) * std::size_t(height_), 0);
    // With no reference, the next process call takes one and reports the result invalid.
    haveReference_ = false;
    lastValid_ = false;
    level_ = 0;
    sinceComparison_ = 0;
    cellsWide_ = cellsHigh_ = 0;
}

MotionResult MotionDetector::process(const MotionSettings& s, MotionFrame frame, bool paint) {
    const unsigned channels = channelsOf(s);
    const int interval = std::max(0, s.frameInterval);
    MotionResult r;
    // Interval 2, for example, measures frames 0, 3, 6 and so on; a change of channels ends the
    // skipping at once.
    if (haveReference_ && channels == referenceChannels_ && sinceComparison_ < interval) {
        // Left out by the interval: judged by the last comparison.
        ++sinceComparison_;
    } else {
        // Bounds are recomputed on each measured frame, so a new matrix size takes effect there;
        // the 64-bit product keeps i * width from overflowing. Width 10 in 3 cells gives 0, 3, 6,
        // 10, and more cells than pixels leave some cells empty.
        cellsWide_ = std::clamp(s.matrixWidth, 1, kMaxMatrixSide);
        cellsHigh_ = std::clamp(s.matrixHeight, 1, kMaxMatrixSide);
        for (int i = 0; i <= cellsWide_; ++i)
            columnStarts_[std::size_t(i)] = int(std::int64_t(i) * width_ / cellsWide_);
        for (int i = 0; i <= cellsHigh_; ++i)
            rowStarts_[std::size_t(i)] = int(std::int64_t(i) * height_ / cellsHigh_);
        // Planes filled for other channels cannot be compared with, so a channel change takes a
        // fresh reference instead.
        if (haveReference_ && channels == referenceChannels_) {
            compare(frame, channels);
            lastValid_ = true;
        } else {
            takeReference(frame, channels);
            lastValid_ = false;
        }
        sinceComparison_ = 0;
        r.measured = true;
    }
    r.valid = lastValid_;
    r.level = level_;
    // A frame is only dropped for what a comparison found: the first one always stays.
    r.drop = s.dropFrames && lastValid_ && level_ < s.dropThreshold;
    // The planes took the frame before painting, so the highlight never reaches the reference.
    if (paint && s.highlight && lastValid_)
        paintCells(s, frame);
    // Points into the detector's fixed storage; the contents change at the next measured frame.
    r.matrix = matrix_.data();
    r.matrixWidth = cellsWide_;
    r.matrixHeight = cellsHigh_;
    return r;
}

void MotionDetector::takeReference(const MotionFrame& frame, unsigned channels) {
    const Pass p{frame.data, frame.stride,         layout_,
                 channels,   planes_.data(),       std::size_t(width_) * std::size_t(height_),
                 width_,     columnStarts_.data(), rowStarts_.data(),
                 cellsWide_, cellsHigh_,           nullptr};
    run(p);
    // Zeroed so a caller reading the matrix sees no motion on the frame that starts a comparison.
    std::fill_n(matrix_.begin(), std::size_t(cellsWide_) * std::size_t(cellsHigh_), 0);
    level_ = 0;
    haveReference_ = true;
    referenceChannels_ = channels;
}

void MotionDetector::compare(const MotionFrame& frame, unsigned channels) {
    const std::size_t cells = std::size_t(cellsWide_) * std::size_t(cellsHigh_);
    // Only the cells in use are cleared; compare reads no others.
    std::fill_n(sums_.begin(), cells, 0);
    const Pass p{frame.data, frame.stride,         layout_,
                 channels,   planes_.data(),       std::size_t(width_) * std::size_t(height_),
                 width_,     columnStarts_.data(), rowStarts_.data(),
                 cellsWide_, cellsHigh_,           sums_.data()};
    run(p);

    // Values compared per pixel, so the level is a mean per value, not per pixel.
    const auto compared = std::uint64_t(__builtin_popcount(channels));
    level_ = 0;
    for (int cx = 0; cx < cellsWide_; ++cx) {
        const auto w =
            std::uint64_t(columnStarts_[std::size_t(cx) + 1] - columnStarts_[std::size_t(cx)]);
        for (int cy = 0; cy < cellsHigh_; ++cy) {
            const auto h =
                std::uint64_t(rowStarts_[std::size_t(cy) + 1] - rowStarts_[std::size_t(cy)]);
            const std::size_t at = std::size_t(cx) * std::size_t(cellsHigh_) + std::size_t(cy);
            // A 10 by 10 cell with red and grey holds 200 values; a sum of 201 gives (201 + 199) /
            // 200 = 2.
            const std::uint64_t values = w * h * compared;
            // The mean difference, rounded up so that any change at all shows.
            const std::uint64_t mean = values ? (sums_[at] + values - 1) / values : 0;
            const int level = int(std::min<std::uint64_t>(mean, 255));
            matrix_[at] = std::uint8_t(level);
            // The frame's level is its busiest cell, which the drop threshold in process compares
            // against.
            level_ = std::max(level_, level);
        }
    }
}

void MotionDetector::paintCells(const MotionSettings& s, MotionFrame frame) const {
    // At least 1, so cells of level 0 are never painted.
    const int threshold = std::max(1, s.highlightThreshold);
    // Byte 0 is red, byte 1 green, byte 2 blue, placed by the layout's offsets below.
    const int colour[3] = {int(s.highlightColor & 0xFF), int((s.highlightColor >> 8) & 0xFF),
                           int((s.highlightColor >> 16) & 0xFF)};
    const int offsets[3] = {layout_.red, layout_.green, layout_.blue};
    const int bpp = layout_.bytesPerPixel;
    for (int cx = 0; cx < cellsWide_; ++cx) {
        for (int cy = 0; cy < cellsHigh_; ++cy) {
            if (matrix_[std::size_t(cx) * std::size_t(cellsHigh_) + std::size_t(cy)] < threshold)
                continue;
            // Half the colour over the picture, so what moves stays visible.
            for (int y = rowStarts_[std::size_t(cy)]; y < rowStarts_[std::size_t(cy) + 1]; ++y) {
                std::uint8_t* row = frame.data + std::ptrdiff_t(y) * frame.stride;
                for (int x = columnStarts_[std::size_t(cx)]; x < columnStarts_[std::size_t(cx) + 1];
                     ++x) {
                    std::uint8_t* px = row + std::ptrdiff_t(x) * bpp;
                    for (int c = 0; c < 3; ++c)
                        px[offsets[c]] = std::uint8_t((px[offsets[c]] + colour[c] + 1) >> 1);
                }
            }
        }
    }
}

} // namespace tandrel::motion
