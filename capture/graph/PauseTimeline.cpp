/*
 * Keeps recording pauses as closed spans of pipeline running time, plus an optional open one.
 * Pause and Resume snap their times to a frame grid with step den*1e9/num ns, starting at `phase`.
 * ShiftFor tells how far a timestamp moves back to close the gaps, or that it falls in a pause.
 * Spans are only appended and never overlap.
 */
#include "graph/PauseTimeline.h"

namespace tandrel::gst {

namespace {

constexpr PauseTimeline::Time kSecond = 1000000000;

// a * b / c without overflow, rounded down or up.
PauseTimeline::Time Scale(PauseTimeline::Time a, PauseTimeline::Time b, PauseTimeline::Time c,
                          bool up) {
    __extension__ using Wide = unsigned __int128;
    const Wide p = static_cast<Wide>(a) * b;
    // Rounding up adds c-1 before dividing.
    return static_cast<PauseTimeline::Time>(up ? (p + c - 1) / c : p / c);
}

} // namespace

void PauseTimeline::SetGrid(Time num, Time den, Time phase) {
    num_ = num;
    den_ = den;
    phase_ = phase;
}

PauseTimeline::Time PauseTimeline::Snap(Time t) const {
    if (!HasGrid() || t <= phase_)
        return HasGrid() ? phase_ : t;
    // The first grid point at or after t; frame times round down, as
    // GStreamer's sources stamp them.
    Time k = Scale(t - phase_, num_, den_ * kSecond, true);
    while (k > 0 && phase_ + Scale(k - 1, den_ * kSecond, num_, false) >= t)
        --k;
    while (phase_ + Scale(k, den_ * kSecond, num_, false) < t)
        ++k;
    return phase_ + Scale(k, den_ * kSecond, num_, false);
}

void PauseTimeline::Pause(Time runningTime) {
    if (open_)
        return;
    Time start = Snap(runningTime);
    // A pause never reaches back into data already let through.
    if (!spans_.empty() && start < spans_.back().end)
        start = spans_.back().end;
    openStart_ = start;
    open_ = true;
}

void PauseTimeline::Resume(Time runningTime) {
    if (!open_)
        return;
    Time end = Snap(runningTime);
    if (end < openStart_)
        end = openStart_;
    open_ = false;
    // A Resume that snaps to the pause's own start records no span.
    if (end > openStart_)
        spans_.push_back({openStart_, end});
}

// For spans [10,20] and [30,35], time 40 shifts by 15 and 25 by 10, while 15, or anything at or
// after an open pause's start, gives nullopt.
std::optional<PauseTimeline::Time> PauseTimeline::ShiftFor(Time runningTime) const {
    Time shift = 0;
    for (const Span& s : spans_) {
        if (runningTime < s.start)
            break;
        if (runningTime < s.end)
            return std::nullopt;
        shift += s.end - s.start;
    }
    if (open_ && runningTime >= openStart_)
        return std::nullopt;
    return shift;
}

PauseTimeline::Time PauseTimeline::PausedTotal() const {
    Time total = 0;
    for (const Span& s : spans_)
        total += s.end - s.start;
    return total;
}

} // namespace tandrel::gst
