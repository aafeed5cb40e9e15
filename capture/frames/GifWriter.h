// A GIF89a encoder of our own (Qt reads GIF but cannot write it): one frame,
// one global palette, no transparency. Plain C++ so it runs on any RGB buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tandrel::gif {

// The whole file for a picture of 8-bit R, G, B triples, rows top-down,
// `stride` bytes apart. Pictures of at most 256 colours keep them exactly;
// richer ones are reduced to 256 by median cut. Empty when a side is outside
// 1..65535 or the pixels are missing. The same picture always gives the same bytes.
std::vector<std::uint8_t> EncodeGif(const std::uint8_t* rgb, int width, int height,
                                    std::ptrdiff_t stride);

} // namespace tandrel::gif
