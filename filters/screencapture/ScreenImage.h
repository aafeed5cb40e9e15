// A 32-bit BGRx picture as the X server lays it out (blue byte first, one pad byte).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tandrel::screen {

struct Image {
    std::uint8_t* data = nullptr; // first byte of the top row
    std::ptrdiff_t stride = 0;    // bytes from one row to the next
    int width = 0;
    int height = 0;

    std::uint8_t* row(int r) const { return data + r * stride; }
    std::uint8_t* at(int x, int y) const { return row(y) + 4 * x; }
};

} // namespace tandrel::screen
