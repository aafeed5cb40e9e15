// An AVI header (as the AVI writer makes it for one DV video stream) turned
// into the header of a type-1 DV file: the stream becomes the interleaved
// 'iavs' stream with handler 'dvsd', its format the DVINFO record of the
// frames' AAUX and VAUX packs. In place, same length, so the header can be
// mended as it is written. Plain C++.
#pragma once

#include "DvFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tandrel::dv {

using DvInfo = std::array<std::uint8_t, 32>;

// The DVINFO record of a recording: without sound (rate 0) its audio packs
// say "no information".
DvInfo MakeDvInfo(DvSystem system, int audioRate);

enum class AviDvResult {
    Done,         // the header now describes a type-1 DV stream
    NotAvi,       // no RIFF AVI header at the start
    Truncated,    // the header runs past the bytes given
    NotOneStream, // type 1 holds exactly one stream
    NotDvVideo,   // the stream is not DV video
};

const char* Describe(AviDvResult result);

AviDvResult MakeDvType1Header(std::uint8_t* data, std::size_t size, const DvInfo& info);

} // namespace tandrel::dv
