/*
 * Checks that PauseTimeline cuts paused spans out of a stream's timestamps. Pause and Resume mark
 * a span, and SetGrid can snap its edges up to frame times. ShiftFor then gives no value for a
 * time inside a span, or else the paused time before it. Each case sets the grid on a fresh
 * timeline first, replays its steps in order, then probes the shifts and PausedTotal.
 */
#include "graph/PauseTimeline.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using tandrel::gst::PauseTimeline;
using Time = PauseTimeline::Time;

namespace {

// All bits set. The probe tables use it where ShiftFor returns no value, and no real shift in them
// comes near it.
constexpr Time kNone = ~Time(0); // "dropped" in the tables below

Time Shift(const PauseTimeline& t, Time at) {
    const std::optional<Time> s = t.ShiftFor(at);
    return s ? *s : kNone;
}

} // namespace

TEST(PauseTimeline, DropsThePausedSpanAndShiftsWhatFollows) {
    struct Step {
        char op; // 'p' pause, 'r' resume
        Time at;
    };
    struct Probe {
        Time at;
        Time shift;
    };
    struct Case {
        const char* what;
        // With 25000000/1 a frame lasts 10^9 / 25000000 = 40 ns, so phase 5 puts frames at 5, 45,
        // 85, 125 and so on. A pause at 100 snaps up to 125 and a resume at 190 to 205, which
        // drops 80.
        Time num, den, phase; // frame rate num/den; 0/0 for no grid
        std::vector<Step> steps;
        std::vector<Probe> probes;
        // Only closed spans count here: a pause still open leaves the total at 0, as the still
        // paused case expects.
        Time total;
    } cases[] = {
        {"no pause", 0, 0, 0, {}, {{0, 0}, {5000, 0}}, 0},
        {"one pause without a grid",
         0,
         0,
         0,
         {{'p', 100}, {'r', 250}},
         {{99, 0}, {100, kNone}, {249, kNone}, {250, 150}, {1000, 150}},
         150},
        {"still paused", 0, 0, 0, {{'p', 100}}, {{99, 0}, {100, kNone}, {100000, kNone}}, 0},
        {"two pauses add up",
         0,
         0,
         0,
         {{'p', 100}, {'r', 200}, {'p', 300}, {'r', 350}},
         {{150, kNone}, {250, 100}, {320, kNone}, {350, 150}},
         150},
        {"edges snap up to the frame grid",
         25000000,
         1,
         5,
         {{'p', 100}, {'r', 190}}, // grid 5, 45, 85, 125, 165, 205 (40 ns frames)
         {{85, 0}, {124, 0}, {125, kNone}, {204, kNone}, {205, 80}},
         80},
        {"a pause on a grid point keeps it",
         25000000,
         1,
         5,
         {{'p', 125}, {'r', 205}},
         {{124, 0}, {125, kNone}, {205, 80}},
         80},
        {"pause and resume in one frame drop nothing",
         25000000,
         1,
         0,
         {{'p', 41}, {'r', 79}},
         {{40, 0}, {80, 0}},
         0},
        // 30 frames per second: frames at floor(k * 10^9 / 30) from the phase.
        {"a rate that does not divide a second",
         30,
         1,
         1000,
         {{'p', 1000 + 33333334}, {'r', 1000 + 299999990}}, // frames 2 .. 8 held back
         {{1000 + 33333333, 0},
          {1000 + 66666666, kNone},
          {1000 + 299999999, kNone},
          {1000 + 300000000, 233333334}},
         233333334},
        {"a second pause never reaches back into the first",
         0,
         0,
         0,
         {{'p', 100}, {'r', 200}, {'p', 150}, {'r', 260}},
         {{199, kNone}, {200, kNone}, {259, kNone}, {260, 160}},
         160},
        {"repeated calls are ignored",
         0,
         0,
         0,
         {{'p', 100}, {'p', 120}, {'r', 200}, {'r', 300}},
         {{110, kNone}, {200, 100}, {300, 100}},
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PauseTimeline t;
        // The grid is set before any step; 0/0 leaves the edges where the steps put them.
        t.SetGrid(c.num, c.den, c.phase);
        for (const Step& s : c.steps)
            s.op == 'p' ? t.Pause(s.at) : t.Resume(s.at);
        for (const Probe& p : c.probes)
            EXPECT_EQ(Shift(t, p.at), p.shift) << "at " << p.at;
        // At 30 fps the pause at +33333334 snaps up to frame 2 at +66666666 and the resume up to
        // frame 9 at +300000000, a shift of 233333334. A second pause that starts inside the first
        // span only adds from its end, 100 + 60 = 160, and repeated pauses or resumes are ignored.
        EXPECT_EQ(t.PausedTotal(), c.total);
    }
}
