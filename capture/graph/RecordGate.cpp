/*
 * Installs one pad probe per recording pad that passes, drops or retimes buffers, buffer lists and
 * gap events according to the timeline shared by a graph's gates. Caps and segment events are
 * tracked on the streaming thread so Decide can convert timestamps to running time and, for video
 * gates, give the timeline its frame grid. The probe holds its own heap-allocated shared_ptr to
 * State, released by DeleteState, so State lives for as long as the probe can run. Each decision
 * is taken under the shared lock, so a Pause or Resume on the UI thread never lands halfway
 * through one.
 */
#include "graph/RecordGate.h"

namespace tandrel::gst {

// Held through a shared_ptr by both the gate and the probe's user data.
struct RecordGate::State {
    std::shared_ptr<SharedPauseTimeline> shared;
    bool video = false;
    // Touched by the streaming thread only.
    GstSegment segment;
    bool haveSegment = false;
    // Atomic because Passed and Held read them from another thread; relaxed order is enough for
    // plain counts.
    std::atomic<std::uint64_t> passed{0};
    std::atomic<std::uint64_t> held{0};

    // The video's frame rate, from its caps.
    gint rateNum = 0;
    gint rateDen = 0;

    // nullopt: drop; else the shift to subtract.
    std::optional<GstClockTime> Decide(GstClockTime timestamp, GstClockTime duration) {
        // Without a TIME segment or a valid timestamp there is no running time to judge, so the
        // data passes with a shift of zero rather than being dropped.
        if (!haveSegment || !GST_CLOCK_TIME_IS_VALID(timestamp))
            return GstClockTime(0);
        const guint64 rt = gst_segment_to_running_time(&segment, GST_FORMAT_TIME, timestamp);
        if (!GST_CLOCK_TIME_IS_VALID(rt))
            return GstClockTime(0);
        std::lock_guard g(shared->lock);
        // The first video data seen fixes the grid, with its running time as phase. The caps frame
        // rate comes first: 25/1 gives frames every 40 ms. Otherwise num GST_SECOND and den the
        // duration give the same step: 40000000 ns gives 40000000 / 1000000000 s per frame.
        if (video && !shared->timeline.HasGrid()) {
            if (rateNum > 0 && rateDen > 0)
                shared->timeline.SetGrid(guint64(rateNum), guint64(rateDen), rt);
            else if (GST_CLOCK_TIME_IS_VALID(duration) && duration)
                shared->timeline.SetGrid(GST_SECOND, duration, rt);
        }
        // Still under the lock, so the grid and the pause spans seen here are consistent.
        return shared->timeline.ShiftFor(rt);
    }

    // Each timestamp is reduced by at most its own value, so it stops at zero instead of wrapping:
    // PTS 1 s with a 3 s shift becomes 0.
    static void Shift(GstBuffer* buffer, GstClockTime shift) {
        if (GST_BUFFER_PTS_IS_VALID(buffer))
            GST_BUFFER_PTS(buffer) -= std::min(shift, GST_BUFFER_PTS(buffer));
        if (GST_BUFFER_DTS_IS_VALID(buffer))
            GST_BUFFER_DTS(buffer) -= std::min(shift, GST_BUFFER_DTS(buffer));
    }

    // Falls back to DTS; if both are invalid the result is invalid, and Decide then passes the
    // buffer unshifted.
    static GstClockTime TimeOf(GstBuffer* b) {
        return GST_BUFFER_PTS_IS_VALID(b) ? GST_BUFFER_PTS(b) : GST_BUFFER_DTS(b);
    }

    GstPadProbeReturn OnBuffer(GstPadProbeInfo* info) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        const auto shift = Decide(TimeOf(buffer), GST_BUFFER_DURATION(buffer));
        if (!shift) {
            held.fetch_add(1, std::memory_order_relaxed);
            return GST_PAD_PROBE_DROP;
        }
        // A zero shift leaves the buffer as it came, so no copy is made.
        if (*shift) {
            // make_writable can return a different buffer, which must go back into the probe info
            // or downstream would get the unshifted one.
            buffer = gst_buffer_make_writable(buffer);
            Shift(buffer, *shift);
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
        }
        passed.fetch_add(1, std::memory_order_relaxed);
        return GST_PAD_PROBE_OK;
    }

    GstPadProbeReturn OnBufferList(GstPadProbeInfo* info) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        if (gst_buffer_list_length(list) == 0)
            return GST_PAD_PROBE_OK;
        // The whole list is judged by its first buffer: all of it is dropped, or all of it moves
        // by the same shift.
        GstBuffer* first = gst_buffer_list_get(list, 0);
        const auto shift = Decide(TimeOf(first), GST_BUFFER_DURATION(first));
        if (!shift) {
            // Held and Passed count buffers, not lists.
            held.fetch_add(gst_buffer_list_length(list), std::memory_order_relaxed);
            return GST_PAD_PROBE_DROP;
        }
        if (*shift) {
            list = gst_buffer_list_make_writable(list);
            const GstClockTime s = *shift;
            gst_buffer_list_foreach(
                list,
                [](GstBuffer** b, guint, gpointer data) -> gboolean {
                    *b = gst_buffer_make_writable(*b);
                    Shift(*b, *static_cast<const GstClockTime*>(data));
                    return TRUE;
                },
                const_cast<GstClockTime*>(&s));
            GST_PAD_PROBE_INFO_DATA(info) = list;
        }
        passed.fetch_add(gst_buffer_list_length(list), std::memory_order_relaxed);
        return GST_PAD_PROBE_OK;
    }

    GstPadProbeReturn OnEvent(GstPadProbeInfo* info) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS && video) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            if (caps && gst_caps_get_size(caps) > 0)
                gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &rateNum,
                                           &rateDen);
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            gst_event_copy_segment(event, &segment);
            // A segment in any format other than TIME clears haveSegment, so later data passes
            // unshifted.
            haveSegment = segment.format == GST_FORMAT_TIME;
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_GAP) {
            GstClockTime ts = GST_CLOCK_TIME_NONE, duration = GST_CLOCK_TIME_NONE;
            gst_event_parse_gap(event, &ts, &duration);
            // Gaps carry no buffer duration, so they can set the grid only from a known frame
            // rate.
            const auto shift = Decide(ts, GST_CLOCK_TIME_NONE);
            if (!shift)
                return GST_PAD_PROBE_DROP;
            if (*shift && GST_CLOCK_TIME_IS_VALID(ts)) {
                // The retimed gap replaces the event in the probe info, and the original is
                // unreferenced because the probe no longer passes it on.
                GST_PAD_PROBE_INFO_DATA(info) =
                    gst_event_new_gap(ts - std::min(*shift, ts), duration);
                gst_event_unref(event);
            }
        }
        return GST_PAD_PROBE_OK;
    }
};

namespace {

// The probe type is a bit mask, so the checks go in order and the first match handles the data.
GstPadProbeReturn OnProbe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& state = **static_cast<std::shared_ptr<RecordGate::State>*>(data);
    const auto type = GST_PAD_PROBE_INFO_TYPE(info);
    if (type & GST_PAD_PROBE_TYPE_BUFFER)
        return state.OnBuffer(info);
    if (type & GST_PAD_PROBE_TYPE_BUFFER_LIST)
        return state.OnBufferList(info);
    if (type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
        return state.OnEvent(info);
    return GST_PAD_PROBE_OK;
}

// Runs when the probe is removed and drops the probe's share of State.
void DeleteState(gpointer p) {
    delete static_cast<std::shared_ptr<RecordGate::State>*>(p);
}

} // namespace

RecordGate::RecordGate(const PadRef& pad, std::shared_ptr<SharedPauseTimeline> timeline, bool video)
    : pad_(pad), state_(std::make_shared<State>()) {
    state_->shared = std::move(timeline);
    state_->video = video;
    gst_segment_init(&state_->segment, GST_FORMAT_TIME);
    // A gate added to a flowing pad starts from the caps and segment already sent.
    if (GstCaps* caps = gst_pad_get_current_caps(pad_.get())) {
        if (gst_caps_get_size(caps) > 0)
            gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate",
                                       &state_->rateNum, &state_->rateDen);
        gst_caps_unref(caps);
    }
    // A gate added to a pad that is already flowing would otherwise see no segment until the next
    // one is sent, and would pass everything unshifted.
    if (GstEvent* seg = gst_pad_get_sticky_event(pad_.get(), GST_EVENT_SEGMENT, 0)) {
        gst_event_copy_segment(seg, &state_->segment);
        state_->haveSegment = state_->segment.format == GST_FORMAT_TIME;
        gst_event_unref(seg);
    }
    // The new shared_ptr copy is the probe's own reference, freed by DeleteState.
    probe_ = gst_pad_add_probe(pad_.get(),
                               static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                            GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                                            GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                               OnProbe, new std::shared_ptr<State>(state_), DeleteState);
}

RecordGate::~RecordGate() {
    // A probe id of zero means adding the probe failed, so there is nothing to remove.
    if (probe_)
        gst_pad_remove_probe(pad_.get(), probe_);
}

bool RecordGate::IsVideo() const {
    return state_->video;
}

std::uint64_t RecordGate::Passed() const {
    return state_->passed.load(std::memory_order_relaxed);
}

std::uint64_t RecordGate::Held() const {
    return state_->held.load(std::memory_order_relaxed);
}

} // namespace tandrel::gst
