// The frame grid of a live source: frame slot n starts n frame durations after running
// time 0, and a source that falls behind skips slots instead of sending late frames.
#pragma once

#include <gst/gst.h>

#include <cstdint>

namespace tandrel::screen {

struct FrameRate {
    int num = 30;
    int den = 1;
    bool operator==(const FrameRate&) const = default;
};

// Whole numbers stay whole (30 -> 30/1); the NTSC family becomes exact (29.97 ->
// 30000/1001, 59.94 -> 60000/1001, 23.976 -> 24000/1001); anything else is the nearest
// simple fraction.
FrameRate frameRateFraction(double framesPerSecond);

class FrameSlots {
public:
    explicit FrameSlots(FrameRate rate = {}) : rate_(rate) {}

    FrameRate rate() const { return rate_; }
    // Start of slot n in running time, from the fraction so no rounding adds up.
    GstClockTime slotTime(std::uint64_t n) const;
    GstClockTime duration(std::uint64_t n) const { return slotTime(n + 1) - slotTime(n); }
    // The slot running at `t`.
    std::uint64_t slotAt(GstClockTime t) const;

    struct Plan {
        std::uint64_t slot = 0;
        std::uint64_t skipped = 0; // slots passed over because their time is gone
        GstClockTime time = 0;     // slotTime(slot): wait for it when it lies ahead
    };
    // The slot to fill next when it is `now`. The first frame takes the slot running now;
    // later ones take the slot after the last, unless a whole slot has passed since that
    // one began, in which case the slot running now. Running time before the last frame's
    // slot (a pipeline whose clock was reset) starts the grid afresh.
    Plan plan(GstClockTime now) const;
    // Records that the planned frame went out.
    void produced(const Plan& plan);

    std::uint64_t framesProduced() const { return produced_; }
    std::uint64_t framesDropped() const { return dropped_; }

private:
    FrameRate rate_;
    bool started_ = false;
    std::uint64_t next_ = 0;
    std::uint64_t produced_ = 0;
    std::uint64_t dropped_ = 0;
};

} // namespace tandrel::screen
