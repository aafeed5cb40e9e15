// DV frames for tests: every sequence's header block in place, every other
// byte `tag`, so a frame that comes out is known by it.
#pragma once

#include "DvFrame.h"

#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes Frame(tandrel::dv::DvSystem system, std::uint8_t tag) {
    using namespace tandrel::dv;
    Bytes f(FrameSize(system), tag);
    for (int s = 0; s < Sequences(system); ++s) {
        std::uint8_t* h = f.data() + s * kSequenceSize;
        h[0] = 0x1f;
        h[1] = static_cast<std::uint8_t>((s << 4) | 0x07);
        h[2] = 0x00;
        h[3] = system == DvSystem::Pal ? 0xbf : 0x3f;
    }
    return f;
}
