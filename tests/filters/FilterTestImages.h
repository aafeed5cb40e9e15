// Frames for the filter tests: top-down buffers with real row padding and guard bytes
// on both sides, addressed by rows counted from the bottom of the picture.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace tandrel::test {

class Picture {
public:
    static constexpr std::uint8_t kGuard = 0xEE;
    static constexpr int kGuardBytes = 64;

    Picture(int width, int height, int bytesPerPixel, std::uint8_t fill = 0)
        : width_(width), height_(height), bpp_(bytesPerPixel),
          stride_((width * bytesPerPixel + 3) / 4 * 4),
          bytes_(std::size_t(stride_) * height + 2 * kGuardBytes, kGuard) {
        for (int r = 0; r < height; ++r)
            for (int b = 0; b < stride_; ++b)
                top(r)[b] = b < width * bytesPerPixel ? fill : kGuard;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }
    std::uint8_t* data() { return bytes_.data() + kGuardBytes; }
    const std::uint8_t* data() const { return bytes_.data() + kGuardBytes; }

    // Row r as a media buffer stores it (top-down).
    std::uint8_t* top(int r) { return data() + std::size_t(r) * stride_; }
    const std::uint8_t* top(int r) const { return data() + std::size_t(r) * stride_; }
    // Row r counted from the bottom of the picture.
    std::uint8_t* bottom(int r) { return top(height_ - 1 - r); }
    const std::uint8_t* bottom(int r) const { return top(height_ - 1 - r); }
    std::uint8_t* at(int bottomRow, int x) { return bottom(bottomRow) + x * bpp_; }
    const std::uint8_t* at(int bottomRow, int x) const { return bottom(bottomRow) + x * bpp_; }

    std::uint32_t pixel(int bottomRow, int x) const {
        const std::uint8_t* p = at(bottomRow, x);
        std::uint32_t v = 0;
        for (int b = 0; b < bpp_; ++b)
            v |= std::uint32_t(p[b]) << (8 * b);
        return v;
    }
    void setPixel(int bottomRow, int x, std::uint32_t v) {
        std::uint8_t* p = at(bottomRow, x);
        for (int b = 0; b < bpp_; ++b)
            p[b] = std::uint8_t(v >> (8 * b));
    }

    // Random channel values in [lo, hi]; row padding keeps its guard value.
    void randomise(std::uint32_t seed, int lo = 0, int hi = 255) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> d(lo, hi);
        for (int r = 0; r < height_; ++r)
            for (int b = 0; b < width_ * bpp_; ++b)
                top(r)[b] = std::uint8_t(d(rng));
    }

    // Guard bytes around the frame and in the row padding are untouched.
    bool guardsIntact() const {
        for (int i = 0; i < kGuardBytes; ++i)
            if (bytes_[std::size_t(i)] != kGuard ||
                bytes_[bytes_.size() - 1 - std::size_t(i)] != kGuard)
                return false;
        for (int r = 0; r < height_; ++r)
            for (int b = width_ * bpp_; b < stride_; ++b)
                if (top(r)[b] != kGuard)
                    return false;
        return true;
    }

private:
    int width_, height_, bpp_, stride_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace tandrel::test
