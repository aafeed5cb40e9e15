// The gate in front of a recording branch: while the recording is paused it
// lets nothing through, and afterwards it moves timestamps back by the paused
// span, so files have neither the paused pictures nor a hole. Sources and
// previews keep running. Every gate of a graph shares one timeline.
#pragma once

#include "graph/GstRef.h"
#include "graph/PauseTimeline.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tandrel::gst {

// The timeline and its lock, shared by the UI thread and the gates' threads.
struct SharedPauseTimeline {
    std::mutex lock;
    PauseTimeline timeline;
};

class RecordGate {
public:
    // `video` gates give the timeline its frame grid.
    RecordGate(const PadRef& pad, std::shared_ptr<SharedPauseTimeline> timeline, bool video);
    // Removes the probe; safe while data flows.
    ~RecordGate();
    RecordGate(const RecordGate&) = delete;
    RecordGate& operator=(const RecordGate&) = delete;

    bool IsVideo() const;
    // Buffers let through and buffers held back by a pause.
    std::uint64_t Passed() const;
    std::uint64_t Held() const;

    struct State;

private:
    PadRef pad_;
    std::shared_ptr<State> state_;
    gulong probe_ = 0;
};

} // namespace tandrel::gst
