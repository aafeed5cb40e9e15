/* "WM ASF Writer": raw pictures and sound in, through the "video" and "audio" pads made on
 * request; Windows Media Video and Audio in an ASF file out, shaped by a Windows Media
 * profile.
 *
 *   GST_PLUGIN_PATH=build/lib/tandrel/gstreamer-1.0 gst-launch-1.0 -e \
 *     videotestsrc is-live=true ! qmasfwriter name=w location=out.wmv profile=Default.prx \
 *     audiotestsrc is-live=true ! w.audio
 *
 * Pictures go through videoconvert, videoscale and videorate to the profile's size and rate,
 * then avenc_wmv2; sound through audioconvert and audioresample to avenc_wmav2, whatever
 * Windows Media codec the profile names (these are the ones libav encodes); asfmux writes
 * the file. Without a usable profile the writer keeps its own (see AsfStreams.h). Each input
 * exists only when requested, so a file without sound (or of sound alone) never waits for
 * the other stream.
 *
 * With "live" set, the same streams also leave by the "stream" pad as a live ASF stream
 * (packets of one size, no index, the header flagged for repeating) that players join at
 * any time; "write-file" off leaves that stream as the only output. Both settle when the
 * writer starts: only then are the inputs joined to the muxers.
 */
#include "AsfStreams.h"
#include "BinChain.h"
#include "WMProfile.h"
#include "qm_filters_api.h"

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <vector>

using tandrel::asf::AudioTarget;
using tandrel::asf::AudioTargetFor;
using tandrel::asf::ParseWMProfile;
using tandrel::asf::PrerollMs;
using tandrel::asf::VideoTarget;
using tandrel::asf::VideoTargetFor;
using tandrel::asf::WMProfile;

using tandrel::binchain::AddChain;
using tandrel::binchain::Make;
using tandrel::binchain::ReleaseChain;
using tandrel::binchain::SyncDownstreamFirst;

namespace {

constexpr HRESULT kInvalidArg = HRESULT(0x80070057u);

// Sound blocks: 2048 samples, the longest frame of the encoder, a whole number of every
// frame it uses; 32-bit samples, two channels at most.
constexpr int kWholeFrames = 2048;
constexpr std::size_t kSoundAlignment = 32;
constexpr guint kSoundBlockBytes = kWholeFrames * 4 * 2;

struct QMAsfWriter;

class AsfControl final : public IQMAsfWriter {
public:
    explicit AsfControl(QMAsfWriter* owner) : owner_(owner) {}
    HRESULT ConfigureFilterUsingProfile(const void* bytes, std::size_t size, char* why,
                                        std::size_t whySize) override;

private:
    QMAsfWriter* owner_;
};

// A stream's segment, so its times can be handed on as running times.
struct StreamTimes {
    GstSegment segment;
};

// One input: its chain up to the encoder, and what joins the encoder to the muxers.
struct Input {
    std::vector<GstElement*> chain; // converters, the format's capsfilter, ..., the encoder last
    GstElement* formatFilter = nullptr;
    GstPad* pad = nullptr;     // the ghost pad handed out
    GstElement* tee = nullptr; // with two muxers: a tee and a queue to each
    std::vector<GstElement*> queues;
    std::vector<std::pair<GstElement*, GstPad*>> muxPads; // muxer, its request pad
    GstElement* format() const { return formatFilter; }
    GstElement* encoder() const { return chain.back(); }
};

struct WriterState {
    explicit WriterState(QMAsfWriter* owner) : control(owner) {}

    // The profile is written by the application and read by the video's streaming thread
    // when the pictures' format is known.
    std::mutex lock;
    bool configured = false;
    WMProfile profile;
    std::string profileFile;
    AsfControl control;
    bool live = false;
    bool writeFile = true;
    bool joined = false; // the inputs feed the muxers (from the start on)

    // Children (the bin holds their references).
    GstElement* mux = nullptr; // the file's; gone when the writer starts without a file
    GstElement* sink = nullptr;
    GstElement* netmux = nullptr;             // the live stream's
    std::atomic<unsigned> liveVideoStream{0}; // the pictures' stream number there; 0: none
    Input video;
    Input audio;
};

struct QMAsfWriter {
    GstBin parent;
    alignas(WriterState) unsigned char storage[sizeof(WriterState)];
    WriterState& state() { return *std::launder(reinterpret_cast<WriterState*>(storage)); }
};

struct QMAsfWriterClass {
    GstBinClass parent_class;
};

enum { PROP_0, PROP_LOCATION, PROP_PROFILE, PROP_LIVE, PROP_WRITE_FILE };

GType qm_asf_writer_get_type();
#define QM_ASF_WRITER(obj) (reinterpret_cast<QMAsfWriter*>(obj))

G_DEFINE_TYPE(QMAsfWriter, qm_asf_writer, GST_TYPE_BIN)

GST_DEBUG_CATEGORY_STATIC(asfwriter_debug);
#define GST_CAT_DEFAULT asfwriter_debug

GstStaticPadTemplate kVideoTemplate =
    GST_STATIC_PAD_TEMPLATE("video", GST_PAD_SINK, GST_PAD_REQUEST, GST_STATIC_CAPS("video/x-raw"));
GstStaticPadTemplate kAudioTemplate =
    GST_STATIC_PAD_TEMPLATE("audio", GST_PAD_SINK, GST_PAD_REQUEST, GST_STATIC_CAPS("audio/x-raw"));
GstStaticPadTemplate kStreamTemplate = GST_STATIC_PAD_TEMPLATE(
    "stream", GST_PAD_SRC, GST_PAD_SOMETIMES, GST_STATIC_CAPS("video/x-ms-asf"));

// The profile in force: the configured one, or none for the writer's own.
const WMProfile* Profile(const WriterState& st) {
    return st.configured ? &st.profile : nullptr;
}

// Sound settings go to the sound's chain when it exists; the pictures' wait for their
// format (see OnVideoCaps).
void ApplyAudio(WriterState& st) {
    if (st.audio.chain.empty())
        return;
    const AudioTarget a = AudioTargetFor(Profile(st));
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, a.sampleRate, "channels",
                                        G_TYPE_INT, a.channels, nullptr);
    g_object_set(st.audio.format(), "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(st.audio.encoder(), "bitrate", a.bitrate, nullptr);
    g_object_set(st.audio.chain[3], "output-buffer-duration", kWholeFrames, a.sampleRate, nullptr);
}

HRESULT AsfControl::ConfigureFilterUsingProfile(const void* bytes, std::size_t size, char* why,
                                                std::size_t whySize) {
    WMProfile profile;
    std::string error;
    if (!ParseWMProfile(bytes, size, profile, error)) {
        GST_WARNING_OBJECT(owner_, "profile refused: %s", error.c_str());
        if (why && whySize)
            g_strlcpy(why, error.c_str(), whySize);
        return kInvalidArg;
    }
    WriterState& st = owner_->state();
    std::lock_guard guard(st.lock);
    st.profile = profile;
    st.configured = true;
    ApplyAudio(st);
    if (st.mux && !st.live)
        g_object_set(st.mux, "preroll", guint64(PrerollMs(&profile)), nullptr);
    return S_OK;
}

// Encoders start their times 1000 hours into the stream; asfmux writes stream times as
// they come, so each stream is handed to it in running time, as other muxers count.
GstPadProbeReturn ToRunningTime(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstSegment& segment = static_cast<StreamTimes*>(data)->segment;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT)
            return GST_PAD_PROBE_OK;
        const GstSegment* in = nullptr;
        gst_event_parse_segment(event, &in);
        gst_segment_copy_into(in, &segment);
        if (in->format != GST_FORMAT_TIME)
            return GST_PAD_PROBE_OK;
        GstSegment running;
        gst_segment_init(&running, GST_FORMAT_TIME);
        GstEvent* replaced = gst_event_new_segment(&running);
        gst_event_set_seqnum(replaced, gst_event_get_seqnum(event));
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = replaced;
        return GST_PAD_PROBE_OK;
    }
    if (segment.format != GST_FORMAT_TIME)
        return GST_PAD_PROBE_OK;
    auto shift = [&segment](GstBuffer* buffer) {
        if (GST_BUFFER_PTS_IS_VALID(buffer))
            GST_BUFFER_PTS(buffer) =
                gst_segment_to_running_time(&segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        if (GST_BUFFER_DTS_IS_VALID(buffer))
            GST_BUFFER_DTS(buffer) =
                gst_segment_to_running_time(&segment, GST_FORMAT_TIME, GST_BUFFER_DTS(buffer));
    };
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        shift(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
        gst_buffer_list_foreach(
            list,
            [](GstBuffer** buffer, guint, gpointer shiftFn) -> gboolean {
                *buffer = gst_buffer_make_writable(*buffer);
                (*static_cast<decltype(shift)*>(shiftFn))(*buffer);
                return TRUE;
            },
            &shift);
        GST_PAD_PROBE_INFO_DATA(info) = list;
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn CompletePackets(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // Data packets are pushed one to a buffer; headers and indexes start with a GUID that
    // the packet flags never match.
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_PAD_PROBE_OK;
    std::uint8_t flags[6] = {};
    const bool candidate = map.size >= sizeof flags;
    if (candidate)
        std::copy_n(map.data, sizeof flags, flags);
    const std::size_t size = map.size;
    gst_buffer_unmap(buffer, &map);
    if (!candidate || !tandrel::asf::CompletePacketLength(flags, size))
        return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    gst_buffer_fill(buffer, 0, flags, sizeof flags);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// The live stream's packets: whole lengths, as the file's, and those a joining player
// cannot start at marked as such, so that the network sink starts each player at a key
// frame.
GstPadProbeReturn LivePackets(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    GstPadProbeReturn kept = CompletePackets(pad, info, nullptr);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER))
        return kept;
    const unsigned video = static_cast<WriterState*>(data)->liveVideoStream.load();
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return kept;
    const bool start = tandrel::asf::PlayersCanStartAt(map.data, map.size, video);
    gst_buffer_unmap(buffer, &map);
    if (start == !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT))
        return kept;
    buffer = gst_buffer_make_writable(buffer);
    if (start)
        GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    else
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return kept;
}

void HandOnInRunningTime(GstElement* encoder) {
    GstPad* src = gst_element_get_static_pad(encoder, "src");
    auto* times = new StreamTimes;
    gst_segment_init(&times->segment, GST_FORMAT_UNDEFINED);
    gst_pad_add_probe(src,
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                      GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      ToRunningTime, times,
                      [](gpointer p) { delete static_cast<StreamTimes*>(p); });
    gst_object_unref(src);
}

// Once the pictures' size and rate are known, the scaler and encoder get theirs.
GstPadProbeReturn OnVideoCaps(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int width = 0, height = 0, num = 0, den = 1;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    gst_structure_get_fraction(s, "framerate", &num, &den);

    WriterState& st = static_cast<QMAsfWriter*>(data)->state();
    VideoTarget t;
    GstElement* format = nullptr;
    GstElement* encoder = nullptr;
    {
        std::lock_guard guard(st.lock);
        if (st.video.chain.empty())
            return GST_PAD_PROBE_OK;
        t = VideoTargetFor(Profile(st), width, height, num, den, st.live);
        format = st.video.format();
        encoder = st.video.encoder();
    }
    GstCaps* out = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width",
                                       G_TYPE_INT, t.width, "height", G_TYPE_INT, t.height,
                                       "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    if (t.rateNum > 0)
        gst_caps_set_simple(out, "framerate", GST_TYPE_FRACTION, t.rateNum, t.rateDen, nullptr);
    g_object_set(format, "caps", out, nullptr);
    gst_caps_unref(out);
    g_object_set(encoder, "bitrate", t.bitrate, "gop-size", t.keyFrameInterval, nullptr);
    // The buffer window: the stream keeps to its bit rate over any span that long.
    if (t.bufferBits > 0)
        g_object_set(encoder, "bufsize", t.bufferBits, "maxrate", t.bitrate, nullptr);
    return GST_PAD_PROBE_OK;
}

// Feeds the muxers in use from the input's encoder: directly into one, through a tee and a
// queue each into two. False when a link fails; what was made stays for Release. `running`:
// the writer runs already, so what is made is started here; while the writer starts, its
// own state change takes the new children with it (started earlier, a queue would push
// into muxers not yet running and stop for good).
bool Join(GstBin* bin, WriterState& st, Input& in, const char* muxTemplate, bool running) {
    std::vector<GstElement*> muxers;
    for (GstElement* mux : {st.mux, st.netmux}) {
        if (mux)
            muxers.push_back(mux);
    }
    if (muxers.empty() || in.chain.empty())
        return false;
    std::vector<GstElement*> made;
    if (muxers.size() > 1) {
        in.tee = Make("tee");
        if (!in.tee)
            return false;
        gst_bin_add(bin, in.tee);
        made.push_back(in.tee);
        if (!gst_element_link(in.encoder(), in.tee))
            return false;
        for (std::size_t i = 0; i < muxers.size(); ++i) {
            GstElement* queue = Make("queue");
            if (!queue)
                return false;
            gst_bin_add(bin, queue);
            in.queues.push_back(queue);
            made.push_back(queue);
            if (!gst_element_link(in.tee, queue))
                return false;
        }
    }
    std::vector<GstPad*> feeds; // a source pad per muxer, owned
    if (in.queues.empty())
        feeds.push_back(gst_element_get_static_pad(in.encoder(), "src"));
    for (GstElement* queue : in.queues)
        feeds.push_back(gst_element_get_static_pad(queue, "src"));
    bool linked = true;
    for (std::size_t i = 0; i < muxers.size(); ++i) {
        GstPad* muxPad = gst_element_request_pad_simple(muxers[i], muxTemplate);
        if (muxPad)
            in.muxPads.emplace_back(muxers[i], muxPad);
        // asfmux names its pads after the stream numbers it gives them.
        unsigned number = 0;
        if (muxPad && muxers[i] == st.netmux && &in == &st.video &&
            std::sscanf(GST_PAD_NAME(muxPad), "video_%u", &number) == 1)
            st.liveVideoStream = number;
        linked = linked && muxPad && GST_PAD_LINK_SUCCESSFUL(gst_pad_link(feeds[i], muxPad));
        gst_object_unref(feeds[i]);
    }
    if (linked && running)
        SyncDownstreamFirst(made);
    return linked;
}

void Release(GstBin* bin, Input& in) {
    for (auto& [mux, pad] : in.muxPads) {
        gst_element_release_request_pad(mux, pad);
        gst_object_unref(pad);
    }
    in.muxPads.clear();
    std::vector<GstElement*> joining = in.queues;
    if (in.tee)
        joining.push_back(in.tee);
    ReleaseChain(bin, joining);
    in.queues.clear();
    in.tee = nullptr;
    ReleaseChain(bin, in.chain);
}

// What an input is made of: converters, the format's capsfilter (the fourth for pictures,
// the third for sound), the encoder last. Sound goes to its encoder in whole frames (see
// AlignSound).
std::vector<GstElement*> MakeChain(bool video) {
    if (video)
        return {Make("videoconvert"), Make("videoscale"), Make("videorate"), Make("capsfilter"),
                Make("avenc_wmv2")};
    return {Make("audioconvert"), Make("audioresample"), Make("capsfilter"),
            Make("audiobuffersplit"), Make("avenc_wmav2")};
}

// libav's Windows Media Audio encoder reads one-channel sound in place, with instructions
// that fault on memory not aligned to 32 bytes, and GStreamer hands it frames at whatever
// address they lie. Sound reaches it in blocks of whole frames (the encoder takes frames
// of 512, 1024 or 2048 samples, so each frame starts at a multiple of 32 bytes), and a
// block that lies elsewhere is copied into one of a pool of aligned blocks.
struct SoundAligner {
    GstBufferPool* pool = nullptr;
    ~SoundAligner() {
        if (pool) {
            gst_buffer_pool_set_active(pool, FALSE);
            gst_object_unref(pool);
        }
    }
};

GstPadProbeReturn AlignSound(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* aligner = static_cast<SoundAligner*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_PAD_PROBE_OK;
    if (reinterpret_cast<std::uintptr_t>(map.data) % kSoundAlignment == 0) {
        gst_buffer_unmap(buffer, &map);
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* aligned = nullptr;
    if (map.size > kSoundBlockBytes ||
        gst_buffer_pool_acquire_buffer(aligner->pool, &aligned, nullptr) != GST_FLOW_OK) {
        GstAllocationParams params;
        gst_allocation_params_init(&params);
        params.align = kSoundAlignment - 1;
        aligned = gst_buffer_new_allocate(nullptr, map.size, &params);
    }
    if (!aligned) {
        gst_buffer_unmap(buffer, &map);
        return GST_PAD_PROBE_OK;
    }
    gst_buffer_fill(aligned, 0, map.data, map.size);
    gst_buffer_set_size(aligned, gssize(map.size));
    gst_buffer_unmap(buffer, &map);
    gst_buffer_copy_into(aligned, buffer, GST_BUFFER_COPY_METADATA, 0, gsize(-1));
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = aligned;
    return GST_PAD_PROBE_OK;
}

void AlignSoundFor(GstElement* encoder) {
    auto* aligner = new SoundAligner;
    aligner->pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(aligner->pool);
    GstAllocationParams params;
    gst_allocation_params_init(&params);
    params.align = kSoundAlignment - 1;
    gst_buffer_pool_config_set_params(config, nullptr, kSoundBlockBytes, 4, 0);
    gst_buffer_pool_config_set_allocator(config, nullptr, &params);
    gst_buffer_pool_set_config(aligner->pool, config);
    gst_buffer_pool_set_active(aligner->pool, TRUE);
    GstPad* in = gst_element_get_static_pad(encoder, "sink");
    gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, AlignSound, aligner,
                      [](gpointer p) { delete static_cast<SoundAligner*>(p); });
    gst_object_unref(in);
}

GstPad* request_new_pad(GstElement* element, GstPadTemplate* templ, const gchar*, const GstCaps*) {
    QMAsfWriter* self = QM_ASF_WRITER(element);
    WriterState& st = self->state();
    GstBin* bin = GST_BIN(element);
    const bool video = g_strcmp0(GST_PAD_TEMPLATE_NAME_TEMPLATE(templ), "video") == 0;
    Input& in = video ? st.video : st.audio;
    std::lock_guard guard(st.lock);
    if (in.pad || (!st.mux && !st.netmux))
        return nullptr; // one stream of each kind
    std::vector<GstElement*> chain = MakeChain(video);
    if (!AddChain(bin, chain))
        return nullptr;
    in.chain = chain;
    in.formatFilter = chain[video ? 3 : 2];
    if (video) {
        // Square pixels at the profile's size; the picture keeps its shape inside it.
        g_object_set(chain[1], "add-borders", TRUE, nullptr);
        GstPad* scaleIn = gst_element_get_static_pad(chain[1], "sink");
        gst_pad_add_probe(scaleIn, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnVideoCaps, self, nullptr);
        gst_object_unref(scaleIn);
    } else {
        AlignSoundFor(in.encoder());
        ApplyAudio(st);
    }
    HandOnInRunningTime(in.encoder());
    // An input made once the writer runs joins the muxers at once.
    if (st.joined && !Join(bin, st, in, video ? "video_%u" : "audio_%u", true)) {
        Release(bin, in);
        return nullptr;
    }
    // Downstream first, so nothing is pushed into a pad that is not ready.
    SyncDownstreamFirst(chain);
    GstPad* target = gst_element_get_static_pad(chain.front(), "sink");
    in.pad = gst_ghost_pad_new_from_template(video ? "video" : "audio", target, templ);
    gst_object_unref(target);
    if (GST_STATE(element) > GST_STATE_READY)
        gst_pad_set_active(in.pad, TRUE);
    gst_element_add_pad(element, in.pad);
    return in.pad;
}

void release_pad(GstElement* element, GstPad* pad) {
    QMAsfWriter* self = QM_ASF_WRITER(element);
    WriterState& st = self->state();
    std::lock_guard guard(st.lock);
    Input* in = pad == st.video.pad ? &st.video : pad == st.audio.pad ? &st.audio : nullptr;
    if (!in)
        return;
    in->pad = nullptr;
    if (in == &st.video)
        st.liveVideoStream = 0;
    gst_pad_set_active(pad, FALSE);
    gst_element_remove_pad(element, pad);
    Release(GST_BIN(element), *in);
}

// The outputs settle as the writer starts: the file's muxer goes when no file is written,
// and the inputs made so far join the muxers left.
bool Start(QMAsfWriter* self) {
    WriterState& st = self->state();
    GstBin* bin = GST_BIN(self);
    std::lock_guard guard(st.lock);
    if (st.joined)
        return true;
    if (!st.writeFile && st.mux && st.netmux) {
        std::vector<GstElement*> file = {st.mux, st.sink};
        ReleaseChain(bin, file);
        st.mux = st.sink = nullptr;
    }
    st.joined = true;
    // Pictures first: players list the streams in the order the muxer got them.
    const bool joined = (st.video.chain.empty() || Join(bin, st, st.video, "video_%u", false)) &&
                        (st.audio.chain.empty() || Join(bin, st, st.audio, "audio_%u", false));
    if (!joined)
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Cannot join the streams to the ASF muxer"),
                          (nullptr));
    return joined;
}

GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
    if (transition == GST_STATE_CHANGE_NULL_TO_READY && !Start(QM_ASF_WRITER(element)))
        return GST_STATE_CHANGE_FAILURE;
    return GST_ELEMENT_CLASS(qm_asf_writer_parent_class)->change_state(element, transition);
}

// The live stream's muxer and its "stream" pad, made once.
void MakeLive(QMAsfWriter* self) {
    WriterState& st = self->state();
    std::lock_guard guard(st.lock);
    if (st.netmux || st.joined)
        return;
    GstElement* netmux = Make("asfmux");
    if (!netmux)
        return;
    // Players join at any time and start at once. asfmux counts its preroll as latency: a
    // live graph's other files would wait that long for every buffer.
    g_object_set(netmux, "streamable", TRUE, "preroll", guint64(0), nullptr);
    if (st.mux)
        g_object_set(st.mux, "preroll", guint64(0), nullptr);
    // A graph plays only once each sink that waits for a first buffer has had one; those
    // that have wait meanwhile, holding their muxers and so the sources. Fed as a side
    // branch, this file's first packet needs sound that those sources then never send.
    if (st.sink)
        g_object_set(st.sink, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(self), netmux);
    GstPad* out = gst_element_get_static_pad(netmux, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, LivePackets, &st, nullptr);
    GstPadTemplate* templ = gst_static_pad_template_get(&kStreamTemplate);
    GstPad* stream = gst_ghost_pad_new_from_template("stream", out, templ);
    gst_object_unref(templ);
    gst_object_unref(out);
    gst_element_add_pad(GST_ELEMENT(self), stream);
    st.netmux = netmux;
    st.live = true;
}

bool ReadFile(const std::string& path, std::vector<char>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    QMAsfWriter* self = QM_ASF_WRITER(object);
    WriterState& st = self->state();
    switch (id) {
    case PROP_LOCATION:
        if (st.sink)
            g_object_set_property(G_OBJECT(st.sink), "location", value);
        break;
    case PROP_LIVE:
        if (g_value_get_boolean(value))
            MakeLive(self);
        break;
    case PROP_WRITE_FILE: {
        std::lock_guard guard(st.lock);
        if (!st.joined)
            st.writeFile = g_value_get_boolean(value);
        break;
    }
    case PROP_PROFILE: {
        const char* path = g_value_get_string(value);
        {
            std::lock_guard guard(st.lock);
            st.profileFile = path ? path : "";
        }
        std::vector<char> bytes;
        if (!path || !*path)
            break;
        char why[256] = "cannot be read";
        if (!ReadFile(path, bytes) || st.control.ConfigureFilterUsingProfile(
                                          bytes.data(), bytes.size(), why, sizeof why) != S_OK)
            GST_ELEMENT_WARNING(self, RESOURCE, READ, ("Windows Media Profile is invalid"),
                                ("%s: %s; keeping the profile in force", path, why));
        break;
    }
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    QMAsfWriter* self = QM_ASF_WRITER(object);
    WriterState& st = self->state();
    switch (id) {
    case PROP_LOCATION:
        if (st.sink)
            g_object_get_property(G_OBJECT(st.sink), "location", value);
        break;
    case PROP_PROFILE: {
        std::lock_guard guard(st.lock);
        g_value_set_string(value, st.profileFile.empty() ? nullptr : st.profileFile.c_str());
        break;
    }
    case PROP_LIVE: {
        std::lock_guard guard(st.lock);
        g_value_set_boolean(value, st.live);
        break;
    }
    case PROP_WRITE_FILE: {
        std::lock_guard guard(st.lock);
        g_value_set_boolean(value, st.writeFile);
        break;
    }
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

// The inputs' chains go while the bin still holds them: a bin removes its children before
// its request pads are given back.
void dispose(GObject* object) {
    WriterState& st = QM_ASF_WRITER(object)->state();
    GstPad* pads[2] = {};
    {
        std::lock_guard guard(st.lock);
        pads[0] = st.video.pad;
        pads[1] = st.audio.pad;
    }
    for (GstPad* pad : pads) {
        if (pad)
            release_pad(GST_ELEMENT(object), pad);
    }
    G_OBJECT_CLASS(qm_asf_writer_parent_class)->dispose(object);
}

void finalize(GObject* object) {
    QM_ASF_WRITER(object)->state().~WriterState();
    G_OBJECT_CLASS(qm_asf_writer_parent_class)->finalize(object);
}

void qm_asf_writer_init(QMAsfWriter* self) {
    WriterState& st = *new (self->storage) WriterState(self);
    GstBin* bin = GST_BIN(self);
    st.mux = Make("asfmux");
    st.sink = Make("filesink");
    std::vector<GstElement*> chain = {st.mux, st.sink};
    if (!AddChain(bin, chain)) {
        // A machine without asfmux: the writer makes no inputs, and the graph that wants it
        // fails to connect to it.
        GST_ERROR_OBJECT(self, "asfmux is missing");
        st.mux = st.sink = nullptr;
        return;
    }
    g_object_set(st.mux, "preroll", guint64(PrerollMs(nullptr)), nullptr);
    GstPad* written = gst_element_get_static_pad(st.mux, "src");
    gst_pad_add_probe(written, GST_PAD_PROBE_TYPE_BUFFER, CompletePackets, nullptr, nullptr);
    gst_object_unref(written);
    g_object_set_data(G_OBJECT(self), IID_IQMAsfWriter, static_cast<IQMAsfWriter*>(&st.control));
}

constexpr GParamFlags kReadWrite = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

void qm_asf_writer_class_init(QMAsfWriterClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    object->set_property = set_property;
    object->get_property = get_property;
    object->dispose = dispose;
    object->finalize = finalize;
    g_object_class_install_property(
        object, PROP_LOCATION,
        g_param_spec_string("location", "Location", "The ASF file to write", nullptr, kReadWrite));
    g_object_class_install_property(
        object, PROP_PROFILE,
        g_param_spec_string("profile", "Profile",
                            "A Windows Media profile (.prx, UTF-16LE XML) to take the streams "
                            "from; one that cannot be read or used keeps the profile in force",
                            nullptr, kReadWrite));
    g_object_class_install_property(
        object, PROP_LIVE,
        g_param_spec_boolean("live", "Live stream",
                             "Also send the streams as a live ASF stream out of the \"stream\" "
                             "pad; once set, it stays",
                             FALSE, kReadWrite));
    g_object_class_install_property(
        object, PROP_WRITE_FILE,
        g_param_spec_boolean("write-file", "Write file",
                             "Write the file at \"location\"; off, a live writer only streams. "
                             "Settled when the writer starts",
                             TRUE, kReadWrite));
    gst_element_class_set_static_metadata(
        element, QMAsfWriterFriendlyName, "Sink/File",
        "Writes Windows Media Video and Audio into an ASF file as a Windows Media profile says",
        "Tandrel Recorder");
    gst_element_class_add_static_pad_template(element, &kVideoTemplate);
    gst_element_class_add_static_pad_template(element, &kAudioTemplate);
    gst_element_class_add_static_pad_template(element, &kStreamTemplate);
    element->request_new_pad = request_new_pad;
    element->change_state = change_state;
    element->release_pad = release_pad;
}

gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(asfwriter_debug, "qmasfwriter", 0, QMAsfWriterFriendlyName);
    return gst_element_register(plugin, QMAsfWriterFactory, GST_RANK_NONE,
                                qm_asf_writer_get_type());
}

} // namespace

#define PACKAGE "tandrel"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, QMAsfWriter, "Writes Windows Media files",
                  plugin_init, "1.0", "LGPL", "Tandrel Recorder", "https://tandrel.invalid/")
