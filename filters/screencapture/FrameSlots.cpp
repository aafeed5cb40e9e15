#include "FrameSlots.h"

#include <cmath>

namespace tandrel::screen {

FrameRate frameRateFraction(double fps) {
    const double whole = std::round(fps);
    if (whole >= 1 && std::fabs(fps - whole) < 1e-6)
        return {int(whole), 1};
    // k * 1000 / 1001, as typed with two or three decimals.
    const double k = std::round(fps * 1.001);
    if (k >= 1 && k <= G_MAXINT / 1000 && std::fabs(fps - k * 1000 / 1001) < 0.005)
        return {int(k) * 1000, 1001};
    FrameRate r;
    gst_util_double_to_fraction(fps, &r.num, &r.den);
    return r;
}

GstClockTime FrameSlots::slotTime(std::uint64_t n) const {
    return gst_util_uint64_scale(n, GST_SECOND * std::uint64_t(rate_.den),
                                 std::uint64_t(rate_.num));
}

std::uint64_t FrameSlots::slotAt(GstClockTime t) const {
    std::uint64_t n =
        gst_util_uint64_scale(t, std::uint64_t(rate_.num), GST_SECOND * std::uint64_t(rate_.den));
    // Slot starts are rounded down, so the next one may begin at `t` itself.
    if (slotTime(n + 1) <= t)
        ++n;
    return n;
}

FrameSlots::Plan FrameSlots::plan(GstClockTime now) const {
    Plan p;
    // Running time going back (the pipeline's clock was reset) starts a fresh grid.
    const bool fresh = !started_ || now < slotTime(next_ - 1);
    if (fresh || now >= slotTime(next_ + 1)) {
        p.slot = slotAt(now);
        p.skipped = fresh ? 0 : p.slot - next_;
    } else {
        p.slot = next_;
    }
    p.time = slotTime(p.slot);
    return p;
}

void FrameSlots::produced(const Plan& plan) {
    started_ = true;
    next_ = plan.slot + 1;
    ++produced_;
    dropped_ += plan.skipped;
}

} // namespace tandrel::screen
