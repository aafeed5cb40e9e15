/* "DV Muxer": DV video frames in, with sound through a requested "audio" pad; type-1 DV
 * out: the same whole frames (120000 bytes for 525/60, 144000 for 625/50) carrying the
 * sound in their audio blocks, each with its time and duration.
 *
 *   GST_PLUGIN_PATH=build/lib/tandrel/gstreamer-1.0 gst-launch-1.0 -e \
 *     videotestsrc is-live=true ! video/x-raw,format=I420,width=720,height=576,framerate=25/1 \
 *     ! avenc_dvvideo ! qmdvmux name=m ! avimux ! filesink location=dv.avi \
 *     audiotestsrc is-live=true ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! m.audio
 *
 * The video may come in any cut (a device's stream): frames are joined and checked by
 * DvFrameAssembler; bytes that are not DV are skipped with an error on the bus while the
 * frames around them go on. Sound fills each frame with the samples of its span (silence
 * where none came); a frame waits for its sound until the sound has reached its end or
 * ended. Mono is written to both channels. The output's caps are the DV frame caps the AVI
 * writer takes; the AVI header is marked type 1 by whoever writes the file.
 */
#include "DvFrame.h"
#include "DvFrameAssembler.h"
#include "graph/GstRef.h"
#include "qm_filters_api.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace dv = tandrel::dv;

namespace {

// Log category for this element, set up in plugin_init; GST_CAT_DEFAULT makes the GST_ logging
// macros below use it.
GST_DEBUG_CATEGORY_STATIC(dvmux_debug);
#define GST_CAT_DEFAULT dvmux_debug

// Sound held for frames still to come: enough for pictures that lag behind
// it by a few seconds (slow encoding) without holding up the sound source.
constexpr int kHeldSeconds = 4;

// The video input accepts any DV caps. The standard in use is read from each frame by the
// assembler, and SendCaps builds the caps sent downstream from it.
GstStaticPadTemplate kVideoTemplate =
    GST_STATIC_PAD_TEMPLATE("video", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-dv"));
// Sound is limited to interleaved 16-bit little-endian samples at three rates, mono or stereo.
// AudioEvent checks these limits again and refuses any other caps.
GstStaticPadTemplate kAudioTemplate = GST_STATIC_PAD_TEMPLATE(
    "audio", GST_PAD_SINK, GST_PAD_REQUEST,
    GST_STATIC_CAPS("audio/x-raw, format=(string)S16LE, layout=(string)interleaved, "
                    "rate=(int){ 32000, 44100, 48000 }, channels=(int)[ 1, 2 ]"));
// Only SendCaps pushes caps on the source pad, adding framerate and pixel-aspect-ratio to these
// fields.
GstStaticPadTemplate kSrcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-dv, systemstream=(boolean)false, width=(int)720, "
                    "height=(int){ 480, 576 }"));

// Stereo samples by their position on the running time (sample n is at
// n / rate seconds), from `start` on.
class SoundRing {
public:
    // Sizes the ring to `pairs` stereo samples, all silence, and empties it; the capacity stays
    // fixed until the next Allocate. At 48000 Hz with kHeldSeconds 4, that is 192000 pairs, or
    // 384000 int16 values.
    void Allocate(std::size_t pairs) {
        data_.assign(pairs * 2, 0);
        start_ = held_ = head_ = 0;
    }
    std::size_t Capacity() const { return data_.size() / 2; }
    std::size_t Free() const { return Capacity() - held_; }
    // The position just after the newest held pair; Feed and WriteFrame compare it with
    // nextSample.
    std::uint64_t End() const { return start_ + held_; }
    // Empties the ring and makes `position` the next sample it will take. This anchors the stream
    // on a running time, or jumps over samples no frame will read.
    void StartAt(std::uint64_t position) {
        start_ = position;
        held_ = head_ = 0;
    }
    // Appends `pairs` (nullptr: silence), at most Free().
    void Append(const std::int16_t* stereo, std::size_t pairs) {
        for (std::size_t i = 0; i < pairs; ++i) {
            // Writes land `held_` slots after the head and wrap around. With capacity 8, head 6
            // and 1 pair held, pair 0 goes to slot 7 and pair 1 to slot 0. Callers keep `pairs`
            // within Free(); otherwise the oldest held pairs would be overwritten.
            const std::size_t at = ((head_ + held_ + i) % Capacity()) * 2;
            data_[at] = stereo ? stereo[2 * i] : 0;
            data_[at + 1] = stereo ? stereo[2 * i + 1] : 0;
        }
        held_ += pairs;
    }
    // Drops everything before `position`.
    void DropBefore(std::uint64_t position) {
        if (position <= start_)
            return;
        // Drops no more than is held. When `position` lies beyond End(), the ring empties but
        // still starts at `position`, so the next Append lands there.
        const std::uint64_t drop = std::min<std::uint64_t>(position - start_, held_);
        head_ = (head_ + drop) % Capacity();
        held_ -= drop;
        start_ = position;
    }
    // Copies [position, position + pairs) into `out`, silence where none is held.
    void Read(std::uint64_t position, std::size_t pairs, std::int16_t* out) const {
        for (std::size_t i = 0; i < pairs; ++i) {
            const std::uint64_t p = position + i;
            // Positions outside [start_, End()) read as silence, so a frame whose span is partly
            // dropped or not yet fed still gets a full set of samples.
            if (p >= start_ && p < End()) {
                const std::size_t at = ((head_ + (p - start_)) % Capacity()) * 2;
                out[2 * i] = data_[at];
                out[2 * i + 1] = data_[at + 1];
            } else {
                out[2 * i] = out[2 * i + 1] = 0;
            }
        }
    }

private:
    // Interleaved left/right int16 pairs, Capacity() pairs in all. head_ is the slot of the pair
    // at position start_, and held_ counts the pairs from there.
    std::vector<std::int16_t> data_;
    std::uint64_t start_ = 0;
    std::size_t held_ = 0, head_ = 0;
};

// All state of one muxer, built in place inside QMDvMux. Fields under `lock` are shared by the
// audio streaming thread (AudioChain, AudioEvent) and the video one (WriteFrame), which wait for
// each other through `changed`.
struct MuxState {
    GstPad* video = nullptr;
    GstPad* audio = nullptr; // while requested
    GstPad* src = nullptr;

    // Notified whenever sound is added or consumed, sound ends, the audio pad goes, or flushing
    // starts; Feed and WriteFrame re-check their conditions after each wake.
    std::mutex lock;
    std::condition_variable changed;
    // Set by a flush-start on either pad and by PAUSED_TO_READY; it ends every wait in Feed and
    // WriteFrame.
    bool flushing = false;

    // Sound (under `lock`).
    GstSegment audioSegment{};
    int rate = 0, channels = 0;
    // audioStarted: the ring has been anchored on a buffer's running time since the last caps
    // change or flush-stop. audioEnded: sound EOS or video EOS, after which frames stop waiting
    // for sound.
    bool audioEnded = false, audioStarted = false;
    SoundRing ring;
    // Scratch space of 4096 pairs for mono widened to stereo; its size also caps how many pairs
    // Feed appends in one step.
    std::vector<std::int16_t> stereo; // one incoming buffer made stereo, in pieces

    // Pictures (on the video streaming thread).
    GstSegment videoSegment{};
    dv::DvFrameAssembler assembler;
    tandrel::gst::CapsRef videoCaps;
    // capsSent false forces SendCaps before the next frame; segmentPending holds a segment until
    // it can follow the caps downstream.
    bool capsSent = false, segmentPending = false;
    dv::DvSystem system = dv::DvSystem::Pal;
    tandrel::gst::Ref<GstBufferPool> pool;
    std::uint64_t frameIndex = 0;
    // The ring position of the next frame's first sample, valid once havePosition has been set by
    // the first frame written with sound.
    std::uint64_t nextSample = 0; // under `lock` once sound runs
    bool havePosition = false;
    // Where a frame without its own PTS is placed: right after the previous frame.
    GstClockTime nextPts = GST_CLOCK_TIME_NONE;
    bool reportedGarbage = false;
    // Room for the largest frame's sound as stereo pairs, filled by SoundRing::Read and handed to
    // WriteAudio.
    std::vector<std::int16_t> frameSound = std::vector<std::int16_t>(2 * dv::kMaxSamplesPerFrame);
    // The first non-OK result within the current video buffer; WriteFrame stops writing once it is
    // set, and VideoChain returns it.
    GstFlowReturn lastFlow = GST_FLOW_OK;
};

// MuxState lives in raw, aligned storage after the GstElement, because GObject zero-fills
// instances without running C++ constructors. qm_dv_mux_init constructs it and Finalize destroys
// it.
struct QMDvMux {
    GstElement parent;
    alignas(MuxState) unsigned char storage[sizeof(MuxState)];
    MuxState& state() { return *std::launder(reinterpret_cast<MuxState*>(storage)); }
};

struct QMDvMuxClass {
    GstElementClass parent_class;
};

GType qm_dv_mux_get_type();
#define QM_DV_MUX(obj) (reinterpret_cast<QMDvMux*>(obj))

G_DEFINE_TYPE(QMDvMux, qm_dv_mux, GST_TYPE_ELEMENT)

GstClockTime FrameDuration(dv::DvSystem s) {
    // One frame lasts GST_SECOND × denominator / numerator of the frame rate; for a rate of
    // 30000/1001 that is 33366666 ns, rounded down.
    return gst_util_uint64_scale(GST_SECOND, dv::RateDenominator(s), dv::RateNumerator(s));
}

std::uint64_t SamplePosition(GstClockTime runningTime, int rate) {
    // Rounds to the nearest sample: 2 s at 48000 Hz is sample 96000, and 1.00001 s (48000.48) is
    // sample 48000.
    return gst_util_uint64_scale_round(runningTime, static_cast<guint64>(rate), GST_SECOND);
}

// ---- sound ---------------------------------------------------------------

// Appends `pairs` samples (`in`: `channels` interleaved; nullptr: silence)
// at the ring's end. Sound for frames already written is skipped. Waits for
// room only while frames are being written, which frees it; before the first
// frame the oldest sound gives way instead.
void Feed(MuxState& st, std::unique_lock<std::mutex>& hold, const std::int16_t* in,
          std::size_t pairs) {
    // `done` counts the pairs of the request that have been handled, whether appended or skipped.
    // The loop ends early on flushing, leaving the rest unfed.
    std::size_t done = 0;
    while (done < pairs && !st.flushing) {
        if (st.havePosition) {
            const std::uint64_t end = st.ring.End();
            // The ring ends before the next frame's first sample, so these samples belong to
            // frames already written and are jumped over. With End 1000, nextSample 1600 and 1000
            // pairs to feed, 600 are skipped, the ring restarts at 1600, and the other 400 are
            // appended.
            if (end < st.nextSample) {
                const std::size_t late = std::min<std::uint64_t>(st.nextSample - end, pairs - done);
                st.ring.StartAt(end + late);
                done += late;
                continue;
            }
            // Nothing before the next frame's start is needed any more, so dropping it makes room
            // before any wait.
            st.ring.DropBefore(st.nextSample);
        } else if (st.ring.Free() == 0) {
            // Before any frame has taken sound, nothing would ever free room, so the oldest half
            // goes. With capacity 192000 and End 500000, everything before 404000 is dropped.
            st.ring.DropBefore(st.ring.End() - st.ring.Capacity() / 2);
        }
        // Each step appends at most what is left to feed, what fits in the ring, and what the
        // stereo scratch holds.
        const std::size_t n = std::min({pairs - done, st.ring.Free(), st.stereo.size() / 2});
        if (n == 0) {
            // No room: waits for WriteFrame to consume sound or for a flush; the lock is released
            // while waiting.
            st.changed.wait(hold);
            continue;
        }
        const std::int16_t* from = in ? in + done * st.channels : nullptr;
        // Mono is widened into the scratch buffer, with each sample written to both channels.
        if (from && st.channels == 1) {
            for (std::size_t i = 0; i < n; ++i)
                st.stereo[2 * i] = st.stereo[2 * i + 1] = from[i];
            from = st.stereo.data();
        }
        st.ring.Append(from, n);
        done += n;
        // Wakes a WriteFrame that is waiting for this sound.
        st.changed.notify_all();
    }
}

GstFlowReturn AudioChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    MuxState& st = QM_DV_MUX(parent)->state();
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    // The lock is held across Feed, which may block on `changed` until frames consume sound; the
    // buffer stays mapped the whole time.
    std::unique_lock<std::mutex> hold(st.lock);
    GstFlowReturn flow = GST_FLOW_OK;
    // No caps have been accepted yet, so the samples cannot be interpreted.
    if (st.rate == 0) {
        flow = GST_FLOW_NOT_NEGOTIATED;
    } else {
        // Only whole pairs count: 4096 bytes are 1024 stereo pairs or 2048 mono ones, and a
        // trailing partial pair is ignored.
        const std::size_t pairs = map.size / (2 * static_cast<std::size_t>(st.channels));
        const auto* in = reinterpret_cast<const std::int16_t*>(map.data);
        std::size_t skip = 0;
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        const GstClockTime rt =
            GST_CLOCK_TIME_IS_VALID(pts)
                ? gst_segment_to_running_time(&st.audioSegment, GST_FORMAT_TIME, pts)
                : GST_CLOCK_TIME_NONE;
        // The first buffer after caps or a flush anchors the ring at its running time, or at 0
        // when it has no timestamp.
        if (!st.audioStarted) {
            st.ring.StartAt(GST_CLOCK_TIME_IS_VALID(rt) ? SamplePosition(rt, st.rate) : 0);
            st.audioStarted = true;
        } else if (GST_CLOCK_TIME_IS_VALID(rt)) {
            // Jitter in the times is ignored; a real gap becomes silence, an
            // overlap is cut.
            const std::uint64_t at = SamplePosition(rt, st.rate);
            const std::uint64_t end = st.ring.End();
            // One twenty-fifth of a second of samples, 1920 at 48000 Hz; a timestamp within this
            // of the ring's end counts as contiguous.
            const std::uint64_t tolerance = static_cast<std::uint64_t>(st.rate) / 25;
            if (at > end + tolerance)
                Feed(st, hold, nullptr, at - end);
            else if (at + tolerance < end)
                skip = std::min<std::uint64_t>(end - at, pairs);
        }
        // Feeds the buffer minus any overlapped head; if the overlap covers all of it, nothing is
        // fed.
        Feed(st, hold, in + skip * st.channels, pairs - skip);
        st.changed.notify_all();
        // A flush may have cut Feed short; this is reported upstream.
        if (st.flushing)
            flow = GST_FLOW_FLUSHING;
    }
    hold.unlock();
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    return flow;
}

gboolean AudioEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    MuxState& st = QM_DV_MUX(parent)->state();
    // Audio events are consumed here, apart from those left to the default handler, so downstream
    // sees the video input's stream events.
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        GstAudioInfo info;
        // Caps are accepted only with a DV sample rate and one or two channels; returning false
        // refuses them.
        const bool ok = gst_audio_info_from_caps(&info, caps) &&
                        dv::IsDvSampleRate(GST_AUDIO_INFO_RATE(&info)) &&
                        GST_AUDIO_INFO_CHANNELS(&info) >= 1 && GST_AUDIO_INFO_CHANNELS(&info) <= 2;
        if (ok) {
            std::lock_guard<std::mutex> hold(st.lock);
            // A new rate means new sample positions, so the ring is sized for kHeldSeconds at that
            // rate and re-anchored on the next buffer. A change of channels alone keeps what is
            // held.
            if (st.rate != GST_AUDIO_INFO_RATE(&info)) {
                st.rate = GST_AUDIO_INFO_RATE(&info);
                st.ring.Allocate(static_cast<std::size_t>(st.rate) * kHeldSeconds);
                st.audioStarted = false;
            }
            st.channels = GST_AUDIO_INFO_CHANNELS(&info);
            st.stereo.assign(2 * 4096, 0);
        }
        gst_event_unref(event);
        return ok;
    }
    case GST_EVENT_SEGMENT: {
        std::lock_guard<std::mutex> hold(st.lock);
        gst_event_copy_segment(event, &st.audioSegment);
        gst_event_unref(event);
        return TRUE;
    }
    case GST_EVENT_EOS: {
        std::lock_guard<std::mutex> hold(st.lock);
        // Frames stop waiting once the sound has ended; any span they lack is silent.
        st.audioEnded = true;
        st.changed.notify_all();
        gst_event_unref(event);
        return TRUE;
    }
    case GST_EVENT_FLUSH_START: {
        std::lock_guard<std::mutex> hold(st.lock);
        st.flushing = true;
        st.changed.notify_all();
        gst_event_unref(event);
        return TRUE;
    }
    case GST_EVENT_FLUSH_STOP: {
        std::lock_guard<std::mutex> hold(st.lock);
        st.flushing = false;
        // The next buffer re-anchors the ring; havePosition and nextSample stay as they were.
        st.audioStarted = st.audioEnded = false;
        gst_segment_init(&st.audioSegment, GST_FORMAT_TIME);
        gst_event_unref(event);
        return TRUE;
    }
    // Not passed on, so downstream sees only the video input's stream-start and tags.
    case GST_EVENT_STREAM_START:
    case GST_EVENT_TAG:
        gst_event_unref(event);
        return TRUE;
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

// ---- pictures ------------------------------------------------------------

bool SendCaps(QMDvMux* self, dv::DvSystem system) {
    MuxState& st = self->state();
    // The standard comes from the frame header: 720×576 for Pal, 720×480 otherwise.
    const bool pal = system == dv::DvSystem::Pal;
    GstCaps* caps = gst_caps_new_simple(
        "video/x-dv", "systemstream", G_TYPE_BOOLEAN, FALSE, "width", G_TYPE_INT, 720, "height",
        G_TYPE_INT, pal ? 576 : 480, "framerate", GST_TYPE_FRACTION, dv::RateNumerator(system),
        dv::RateDenominator(system), nullptr);
    // The picture's shape as the encoder gave it, else the standard's.
    const GstStructure* in = st.videoCaps ? gst_caps_get_structure(st.videoCaps.get(), 0) : nullptr;
    // The pixel aspect defaults to 16/15 for Pal and 8/9 otherwise, and is replaced by the input
    // caps' value when they carry one.
    int parN = pal ? 16 : 8, parD = pal ? 15 : 9;
    if (in)
        gst_structure_get_fraction(in, "pixel-aspect-ratio", &parN, &parD);
    gst_caps_set_simple(caps, "pixel-aspect-ratio", GST_TYPE_FRACTION, parN, parD, nullptr);
    // The caps event has to succeed before any buffer goes out; if it fails, WriteFrame stops with
    // not-negotiated.
    const bool ok = gst_pad_push_event(st.src, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    if (!ok)
        return false;
    // The pool is made once per run and kept across changes of standard. Its buffers are
    // kMaxFrameSize, and each frame sets its own size. It holds at least 4 buffers, with no
    // maximum.
    if (!st.pool) {
        st.pool = tandrel::gst::Ref<GstBufferPool>::adopt(gst_buffer_pool_new());
        GstStructure* config = gst_buffer_pool_get_config(st.pool.get());
        gst_buffer_pool_config_set_params(config, nullptr, dv::kMaxFrameSize, 4, 0);
        if (!gst_buffer_pool_set_config(st.pool.get(), config) ||
            !gst_buffer_pool_set_active(st.pool.get(), TRUE))
            return false;
    }
    st.system = system;
    st.capsSent = true;
    return true;
}

void WriteFrame(QMDvMux* self, const std::uint8_t* frame, dv::DvSystem system, GstClockTime pts) {
    MuxState& st = self->state();
    // Once a push or setup has failed within this video buffer, the buffer's later frames are
    // dropped.
    if (st.lastFlow != GST_FLOW_OK)
        return;
    // Caps go out again whenever the standard in the frame headers changes.
    if (!st.capsSent || system != st.system) {
        if (!SendCaps(self, system)) {
            st.lastFlow = GST_FLOW_NOT_NEGOTIATED;
            return;
        }
    }
    if (st.segmentPending) {
        gst_pad_push_event(st.src, gst_event_new_segment(&st.videoSegment));
        st.segmentPending = false;
    }
    const GstClockTime duration = FrameDuration(system);
    // A frame without its own time follows the previous one: after a frame at 1.00 s lasting 40
    // ms, it is placed at 1.04 s. The first frame falls back to the segment start.
    if (!GST_CLOCK_TIME_IS_VALID(pts))
        pts = GST_CLOCK_TIME_IS_VALID(st.nextPts) ? st.nextPts : st.videoSegment.start;
    st.nextPts = pts + duration;

    GstBuffer* out = nullptr;
    if (gst_buffer_pool_acquire_buffer(st.pool.get(), &out, nullptr) != GST_FLOW_OK) {
        st.lastFlow = GST_FLOW_FLUSHING;
        return;
    }
    const std::size_t size = dv::FrameSize(system);
    // Pool buffers have the largest frame size, so each is shrunk to this standard's.
    gst_buffer_set_size(out, static_cast<gssize>(size));
    GstMapInfo map;
    gst_buffer_map(out, &map, GST_MAP_WRITE);
    std::copy(frame, frame + size, map.data);

    {
        std::unique_lock<std::mutex> hold(st.lock);
        if (st.audio) {
            // This frame's sound: the span after the last frame's, from the
            // running time of the first frame on.
            const GstClockTime rt =
                gst_segment_to_running_time(&st.videoSegment, GST_FORMAT_TIME, pts);
            // The first frame with sound starts at the sample of its running time. Each later
            // frame continues where the last one ended, so no sample is lost or repeated between
            // frames.
            auto firstSample = [&] {
                if (st.havePosition)
                    return st.nextSample;
                return GST_CLOCK_TIME_IS_VALID(rt) ? SamplePosition(rt, st.rate) : 0;
            };
            // Waits until the ring holds this frame's whole span, or until nothing more can
            // arrive: a flush, the sound's end, or the audio pad released or unlinked.
            // SamplesInFrame takes the frame index, so frames of one standard may take different
            // counts.
            st.changed.wait(hold, [&] {
                return st.flushing || st.audioEnded || !st.audio || !gst_pad_is_linked(st.audio) ||
                       (st.rate && st.audioStarted &&
                        st.ring.End() >=
                            firstSample() + static_cast<std::uint64_t>(dv::SamplesInFrame(
                                                system, st.rate, st.frameIndex)));
            });
            // Without audio caps the frame keeps the audio blocks it arrived with, and after a
            // flush it goes out without new sound.
            if (st.rate && !st.flushing) {
                st.nextSample = firstSample();
                st.havePosition = true;
                const int samples = dv::SamplesInFrame(system, st.rate, st.frameIndex);
                st.ring.Read(st.nextSample, static_cast<std::size_t>(samples),
                             st.frameSound.data());
                dv::WriteAudio(map.data, system, st.rate, st.frameSound.data(), samples);
                st.nextSample += static_cast<std::uint64_t>(samples);
                // Consumed sound is dropped, which makes room for Feed. The cap at End() keeps the
                // ring from moving past what it holds; Feed then skips any gap itself.
                st.ring.DropBefore(std::min(st.nextSample, st.ring.End()));
                st.changed.notify_all();
            }
        }
    }
    gst_buffer_unmap(out, &map);
    GST_BUFFER_PTS(out) = pts;
    GST_BUFFER_DTS(out) = pts;
    GST_BUFFER_DURATION(out) = duration;
    // Offsets count frames from the start of the run.
    GST_BUFFER_OFFSET(out) = st.frameIndex;
    GST_BUFFER_OFFSET_END(out) = st.frameIndex + 1;
    ++st.frameIndex;
    st.lastFlow = gst_pad_push(st.src, out);
}

GstFlowReturn VideoChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    QMDvMux* self = QM_DV_MUX(parent);
    MuxState& st = self->state();
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    // lastFlow is kept per buffer: a failure stops the rest of this buffer's frames and is
    // returned.
    st.lastFlow = GST_FLOW_OK;
    // The buffer's PTS goes only to a frame that begins at its first byte; frames joined from
    // earlier bytes take their time from the previous frame.
    const auto outcome = st.assembler.Push(
        map.data, map.size, [&](const std::uint8_t* frame, dv::DvSystem system, bool startsChunk) {
            WriteFrame(self, frame, system, startsChunk ? pts : GST_CLOCK_TIME_NONE);
        });
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    // The flag is cleared only by ResetRun, so the error is posted once per run.
    if (outcome.skipped > 0 && !st.reportedGarbage) {
        // Said once; the frames around the bad bytes are kept.
        st.reportedGarbage = true;
        GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("The DV video input is not whole DV frames."),
                          ("%zu bytes skipped to the next frame start", outcome.skipped));
    }
    return st.lastFlow;
}

gboolean VideoEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    QMDvMux* self = QM_DV_MUX(parent);
    MuxState& st = self->state();
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        // Kept for the pixel aspect ratio that SendCaps copies.
        st.videoCaps = tandrel::gst::CapsRef::retain(caps);
        // Sent with the first frame, whose header tells the standard.
        st.capsSent = false;
        gst_event_unref(event);
        return TRUE;
    }
    // Held back until the next frame, so that it follows the caps downstream.
    case GST_EVENT_SEGMENT:
        gst_event_copy_segment(event, &st.videoSegment);
        st.segmentPending = true;
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_EOS: {
        // A partial frame at the end is dropped, and the warning gives its size in bytes.
        if (const std::size_t cut = st.assembler.Finish()) {
            GST_ELEMENT_WARNING(self, STREAM, DEMUX, ("The last DV frame was cut short."),
                                ("%zu bytes of it dropped", cut));
        }
        {
            std::lock_guard<std::mutex> hold(st.lock);
            st.audioEnded = true; // nothing waits for sound any more
            st.changed.notify_all();
        }
        // A segment still held goes out before EOS, but only once caps have gone out, since caps
        // must come first.
        if (st.segmentPending && st.capsSent)
            gst_pad_push_event(st.src, gst_event_new_segment(&st.videoSegment));
        return gst_pad_push_event(st.src, event);
    }
    // Ends any wait for sound in WriteFrame, or for room in Feed, before the flush goes
    // downstream.
    case GST_EVENT_FLUSH_START: {
        {
            std::lock_guard<std::mutex> hold(st.lock);
            st.flushing = true;
            st.changed.notify_all();
        }
        return gst_pad_push_event(st.src, event);
    }
    case GST_EVENT_FLUSH_STOP: {
        // Bytes held from before the flush belong to no frame after it.
        st.assembler.Reset();
        {
            std::lock_guard<std::mutex> hold(st.lock);
            st.flushing = false;
        }
        return gst_pad_push_event(st.src, event);
    }
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

// ---- element -------------------------------------------------------------

GstPad* RequestNewPad(GstElement* element, GstPadTemplate* templ, const gchar*, const GstCaps*) {
    MuxState& st = QM_DV_MUX(element)->state();
    // Only one audio pad at a time; another request fails until it is released.
    if (st.audio)
        return nullptr; // one sound input
    GstPad* pad = gst_pad_new_from_template(templ, "audio");
    gst_pad_set_chain_function(pad, AudioChain);
    gst_pad_set_event_function(pad, AudioEvent);
    {
        // Set under the lock because WriteFrame reads `audio` inside its wait.
        std::lock_guard<std::mutex> hold(st.lock);
        st.audio = pad;
    }
    gst_element_add_pad(element, pad);
    return pad;
}

void ReleasePad(GstElement* element, GstPad* pad) {
    MuxState& st = QM_DV_MUX(element)->state();
    {
        std::lock_guard<std::mutex> hold(st.lock);
        // Any pad other than the audio pad is left in place.
        if (pad != st.audio)
            return;
        st.audio = nullptr;
        // Wakes a WriteFrame that is waiting for sound from this pad.
        st.changed.notify_all();
    }
    gst_element_remove_pad(element, pad);
}

// Brings the per-run state back to a fresh start; the pool and input caps are kept. A rate of 0
// makes the next audio caps reallocate the ring.
void ResetRun(MuxState& st) {
    std::lock_guard<std::mutex> hold(st.lock);
    st.flushing = false;
    st.audioEnded = st.audioStarted = false;
    st.rate = st.channels = 0;
    st.havePosition = false;
    st.nextSample = 0;
    gst_segment_init(&st.audioSegment, GST_FORMAT_TIME);
    gst_segment_init(&st.videoSegment, GST_FORMAT_TIME);
    st.assembler.Reset();
    st.capsSent = st.segmentPending = false;
    st.frameIndex = 0;
    st.nextPts = GST_CLOCK_TIME_NONE;
    st.reportedGarbage = false;
    st.lastFlow = GST_FLOW_OK;
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
    MuxState& st = QM_DV_MUX(element)->state();
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED)
        ResetRun(st);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        // Lets a chain waiting on the other input go.
        std::lock_guard<std::mutex> hold(st.lock);
        st.flushing = true;
        st.changed.notify_all();
    }
    // The parent deactivates the pads, which waits for their streaming threads; setting flushing
    // first lets those threads return.
    const GstStateChangeReturn ret =
        GST_ELEMENT_CLASS(qm_dv_mux_parent_class)->change_state(element, transition);
    // Once the pads have stopped, the pool is deactivated and dropped, the input caps are
    // forgotten, and the run state is cleared.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        if (st.pool)
            gst_buffer_pool_set_active(st.pool.get(), FALSE);
        st.pool.reset();
        st.videoCaps.reset();
        ResetRun(st);
    }
    return ret;
}

void qm_dv_mux_init(QMDvMux* self) {
    // Constructs MuxState in place; Finalize runs its destructor.
    new (self->storage) MuxState();
    MuxState& st = self->state();
    gst_segment_init(&st.audioSegment, GST_FORMAT_TIME);
    gst_segment_init(&st.videoSegment, GST_FORMAT_TIME);
    st.video = gst_pad_new_from_static_template(&kVideoTemplate, "video");
    gst_pad_set_chain_function(st.video, VideoChain);
    gst_pad_set_event_function(st.video, VideoEvent);
    gst_element_add_pad(GST_ELEMENT(self), st.video);
    st.src = gst_pad_new_from_static_template(&kSrcTemplate, "src");
    // With fixed caps, caps queries on the source pad answer with the caps last sent.
    gst_pad_use_fixed_caps(st.src);
    gst_element_add_pad(GST_ELEMENT(self), st.src);
}

void Finalize(GObject* object) {
    MuxState& st = QM_DV_MUX(object)->state();
    // Explicit destructor call for the object built by placement new, before the parent finalizes
    // the GObject.
    st.~MuxState();
    G_OBJECT_CLASS(qm_dv_mux_parent_class)->finalize(object);
}

void qm_dv_mux_class_init(QMDvMuxClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = Finalize;
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(
        element, QMDvMuxFriendlyName, "Codec/Muxer",
        "Puts sound into the audio blocks of DV frames: type-1 DV", "Tandrel Recorder");
    gst_element_class_add_static_pad_template(element, &kVideoTemplate);
    gst_element_class_add_static_pad_template(element, &kAudioTemplate);
    gst_element_class_add_static_pad_template(element, &kSrcTemplate);
    // Audio comes only through a requested pad, so request and release handlers are installed
    // along with the state change.
    element->request_new_pad = RequestNewPad;
    element->release_pad = ReleasePad;
    element->change_state = ChangeState;
}

gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(dvmux_debug, QMDvMuxFactory, 0, QMDvMuxFriendlyName);
    // Registered with rank none, so autoplugging never picks it; pipelines must name it.
    return gst_element_register(plugin, QMDvMuxFactory, GST_RANK_NONE, qm_dv_mux_get_type());
}

} // namespace

#define PACKAGE "tandrel"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, QMDvMux, "Writes type-1 DV", plugin_init,
                  "1.0", "LGPL", "Tandrel Recorder", "https://tandrel.invalid/")
