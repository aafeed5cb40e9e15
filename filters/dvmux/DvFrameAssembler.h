// Whole DV frames out of a byte stream cut anywhere: a frame split across
// buffers is joined, bytes that are no frame are skipped up to the next
// frame start and counted, a frame cut short by the next one's start is
// dropped. One frame's worth of memory, taken at construction. Plain C++.
#pragma once

#include "DvFrame.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tandrel::dv {

class DvFrameAssembler {
public:
    // A whole frame: its bytes (valid during the call), its standard, and
    // whether it is the chunk's own first bytes (not joined from pieces).
    using FrameSink =
        std::function<void(const std::uint8_t* frame, DvSystem system, bool startsChunk)>;

    struct Outcome {
        std::size_t frames = 0;
        std::size_t skipped = 0; // bytes that belonged to no whole frame
    };

    DvFrameAssembler();

    // Takes the next bytes of the stream; `sink` gets every frame completed.
    Outcome Push(const std::uint8_t* data, std::size_t size, const FrameSink& sink);
    // The stream has ended: whatever is held is an unfinished frame, dropped;
    // returns its size.
    std::size_t Finish();
    void Reset();

    std::size_t Held() const { return fill_; }

private:
    // Looks for a frame start in the held bytes from `from`; keeps the
    // bytes from there (or the few that may open one) and returns how many
    // were dropped.
    std::size_t Resync(std::size_t from);

    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t fill_ = 0; // bytes held: a frame's beginning, or fewer than a start
};

} // namespace tandrel::dv
