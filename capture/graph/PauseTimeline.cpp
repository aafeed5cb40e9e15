#include "graph/PauseTimeline.h"

namespace tandrel::gst {

void PauseTimeline::SetGrid(Time quantum, Time phase) {
    quantum_ = quantum;
    phase_ = quantum ? phase % quantum : 0;
}

PauseTimeline::Time PauseTimeline::Snap(Time t) const {
    if (!quantum_)
        return t;
    // The first grid point at or after t.
    if (t <= phase_)
        return phase_;
    const Time steps = (t - phase_ + quantum_ - 1) / quantum_;
    return phase_ + steps * quantum_;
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
    if (end > openStart_)
        spans_.push_back({openStart_, end});
}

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
