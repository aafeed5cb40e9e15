// Which recorded data a pause removes, and how far later data moves back so
// the file has no hole. Plain arithmetic on running times (nanoseconds); the
// recording gates of a graph share one timeline.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tandrel::gst {

class PauseTimeline {
public:
    using Time = std::uint64_t;

    // The video's frame grid: frames at phase + k * den / num seconds. Pause
    // edges snap up to it, so audio and video lose the same span and shifted
    // frames stay on the grid. Without a grid (no video, or none seen yet, or
    // num 0) nothing snaps.
    void SetGrid(Time num, Time den, Time phase);
    bool HasGrid() const { return num_ != 0 && den_ != 0; }

    // Nothing from `runningTime` on is recorded until Resume. Ignored while
    // paused.
    void Pause(Time runningTime);
    // Data from `runningTime` on is recorded again, moved back by the paused
    // span. Ignored while not paused.
    void Resume(Time runningTime);
    bool Paused() const { return open_; }
    // Where the pause now open began.
    Time OpenSince() const { return openStart_; }

    // For data starting at `runningTime`: nullopt when it falls in a pause,
    // else how much to subtract from its timestamps.
    std::optional<Time> ShiftFor(Time runningTime) const;
    // Total length of the finished pauses.
    Time PausedTotal() const;

private:
    Time Snap(Time t) const;

    struct Span {
        Time start;
        Time end;
    };
    std::vector<Span> spans_;
    Time openStart_ = 0;
    bool open_ = false;
    Time num_ = 0;
    Time den_ = 0;
    Time phase_ = 0;
};

} // namespace tandrel::gst
