#include "DvFrameAssembler.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tandrel::dv {

DvFrameAssembler::DvFrameAssembler() : buf_(new std::uint8_t[kMaxFrameSize]) {}

void DvFrameAssembler::Reset() {
    fill_ = 0;
}

std::size_t DvFrameAssembler::Finish() {
    return std::exchange(fill_, 0);
}

std::size_t DvFrameAssembler::Resync(std::size_t from) {
    std::size_t at = from;
    for (; at + kHeaderSize <= fill_; ++at) {
        if (SystemOfFrameStart(buf_.get() + at))
            break;
    }
    // With no start found, the last few bytes may still open one.
    if (at + kHeaderSize > fill_)
        at = std::max(from, fill_ > kHeaderSize - 1 ? fill_ - (kHeaderSize - 1) : 0);
    std::memmove(buf_.get(), buf_.get() + at, fill_ - at);
    fill_ -= at;
    return at;
}

DvFrameAssembler::Outcome DvFrameAssembler::Push(const std::uint8_t* data, std::size_t size,
                                                 const FrameSink& sink) {
    Outcome out;
    bool atChunkStart = true;
    for (;;) {
        // Whole frames that sit in the chunk itself go out without a copy.
        if (fill_ == 0 && size >= kHeaderSize) {
            if (const auto system = SystemOfFrameStart(data)) {
                const std::size_t frame = FrameSize(*system);
                if (size >= frame && IsWholeFrame(data, *system)) {
                    sink(data, *system, atChunkStart);
                    ++out.frames;
                    data += frame;
                    size -= frame;
                    atChunkStart = false;
                    continue;
                }
            }
        }
        // Otherwise gather: up to a frame start, then up to a frame's end.
        std::size_t want = kHeaderSize;
        std::optional<DvSystem> system;
        if (fill_ >= kHeaderSize) {
            system = SystemOfFrameStart(buf_.get());
            want = FrameSize(*system);
        }
        const std::size_t take = std::min(want - std::min(want, fill_), size);
        std::memcpy(buf_.get() + fill_, data, take);
        fill_ += take;
        data += take;
        size -= take;
        atChunkStart = false;
        if (fill_ < want) {
            if (size == 0)
                break;
            continue;
        }
        if (!system) {
            // Four bytes held: a frame start, or skip to the next one.
            if (!SystemOfFrameStart(buf_.get()))
                out.skipped += Resync(1);
            continue;
        }
        if (IsWholeFrame(buf_.get(), *system)) {
            sink(buf_.get(), *system, false);
            ++out.frames;
            // A shorter frame found inside a dropped one leaves bytes behind.
            std::memmove(buf_.get(), buf_.get() + want, fill_ - want);
            fill_ -= want;
        } else {
            // Cut short or not DV after all: drop up to the next start in it.
            out.skipped += Resync(1);
        }
    }
    return out;
}

} // namespace tandrel::dv
