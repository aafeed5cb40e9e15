/* "VHFLVWriter": raw pictures (and, through a requested "audio" pad, sound) in; Flash video
 * (Sorenson H.263) with MP3 sound in an FLV file out.
 *
 *   GST_PLUGIN_PATH=build/lib/tandrel/gstreamer-1.0 gst-launch-1.0 -e \
 *     videotestsrc is-live=true ! vhflvwriter name=w location=out.flv video-bitrate=800 \
 *     audiotestsrc is-live=true ! w.audio
 *
 * Pictures go through videoconvert to avenc_flv; sound through audioconvert and
 * audioresample to the rate and channels of the audio flags, then lamemp3enc at constant bit
 * rate and mpegaudioparse; flvmux writes the file. The sound's pad exists only when
 * requested, so a recording without sound never waits for it. Settings act at the next start.
 */
#include "BinChain.h"
#include "FlvSettings.h"
#include "graph/GstRef.h"
#include "qm_filters_api.h"

#include <gst/gst.h>

#include <mutex>
#include <new>
#include <vector>

namespace flv = tandrel::flv;

using tandrel::binchain::AddChain;
using tandrel::binchain::Make;
using tandrel::binchain::ReleaseChain;
using tandrel::binchain::SyncDownstreamFirst;

namespace {

constexpr HRESULT kPointer = HRESULT(0x80004003u);
constexpr guint64 kMuxLatency = 500 * GST_MSECOND;

struct VHFLVWriter;

class FlvControl final : public IVHFLVWriter {
public:
    explicit FlvControl(VHFLVWriter* owner) : owner_(owner) {}
    HRESULT put_VideoSettings(const CVHFLVVideoSettings* settings) override;
    HRESULT put_AudioSettings(const CVHFLVAudioSettings* settings) override;

private:
    VHFLVWriter* owner_;
};

struct WriterState;

// What the muxer is handed on one input: its segment, to put buffers on the running time.
struct MuxInput {
    WriterState* state = nullptr;
    GstSegment segment{};
};

struct WriterState {
    explicit WriterState(VHFLVWriter* owner) : control(owner) {
        gst_segment_init(&videoIn.segment, GST_FORMAT_TIME);
        gst_segment_init(&audioIn.segment, GST_FORMAT_TIME);
        videoIn.state = audioIn.state = this;
    }

    std::mutex lock;
    int videoKbps = flv::kDefaultVideoKbps;
    int audioKbps = flv::kDefaultAudioKbps;
    int audioFlags = flv::kDefaultAudioFlags;
    FlvControl control;

    // Children (the bin holds their references).
    GstElement* mux = nullptr;
    GstElement* sink = nullptr;
    GstElement* videoEncoder = nullptr;
    std::vector<GstElement*> audioChain; // convert, resample, format, encoder, parser
    tandrel::gst::PadRef audioMuxPad;    // requested from the muxer
    GstPad* audioPad = nullptr;          // the ghost pad handed out

    // flvmux counts its time from the earliest buffer it holds when it writes the header,
    // and ends the file at the first buffer before that (a negative time read as one FLV
    // cannot hold). Whatever reaches it earlier than the first buffer let through is dropped.
    MuxInput videoIn, audioIn;
    std::mutex firstLock;
    GstClockTimeDiff firstTime = GST_CLOCK_STIME_NONE;
};

struct VHFLVWriter {
    GstBin parent;
    alignas(WriterState) unsigned char storage[sizeof(WriterState)];
    WriterState& state() { return *std::launder(reinterpret_cast<WriterState*>(storage)); }
};

struct VHFLVWriterClass {
    GstBinClass parent_class;
};

enum { PROP_0, PROP_LOCATION, PROP_VIDEO_BITRATE, PROP_AUDIO_BITRATE, PROP_AUDIO_FLAGS };

GType vh_flv_writer_get_type();
#define VH_FLV_WRITER(obj) (reinterpret_cast<VHFLVWriter*>(obj))

G_DEFINE_TYPE(VHFLVWriter, vh_flv_writer, GST_TYPE_BIN)

GST_DEBUG_CATEGORY_STATIC(flvwriter_debug);
#define GST_CAT_DEFAULT flvwriter_debug

void ApplyVideo(WriterState& st) {
    if (st.videoEncoder)
        g_object_set(st.videoEncoder, "bitrate", flv::VideoBitsPerSecond(st.videoKbps), nullptr);
}

void ApplyAudio(WriterState& st) {
    if (st.audioChain.empty())
        return;
    const flv::SoundFormat f = flv::SoundFormatOfFlags(st.audioFlags);
    auto caps = tandrel::gst::CapsRef::adopt(gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT,
                                                                 f.sampleRate, "channels",
                                                                 G_TYPE_INT, f.channels, nullptr));
    g_object_set(st.audioChain[2], "caps", caps.get(), nullptr);
    g_object_set(st.audioChain[3], "bitrate", flv::Mp3Bitrate(st.audioKbps, f.sampleRate), nullptr);
}

HRESULT FlvControl::put_VideoSettings(const CVHFLVVideoSettings* settings) {
    if (!settings)
        return kPointer;
    WriterState& st = owner_->state();
    {
        std::lock_guard guard(st.lock);
        st.videoKbps = settings->Bitrate;
        ApplyVideo(st);
    }
    g_object_notify(G_OBJECT(owner_), "video-bitrate");
    return S_OK;
}

HRESULT FlvControl::put_AudioSettings(const CVHFLVAudioSettings* settings) {
    if (!settings)
        return kPointer;
    WriterState& st = owner_->state();
    {
        std::lock_guard guard(st.lock);
        st.audioKbps = settings->Bitrate;
        st.audioFlags = settings->Flags & 0xF;
        ApplyAudio(st);
    }
    g_object_notify(G_OBJECT(owner_), "audio-bitrate");
    g_object_notify(G_OBJECT(owner_), "audio-flags");
    return S_OK;
}

GstPadProbeReturn KeepAfterFirst(GstPad*, GstPadProbeInfo* info, gpointer data) {
    MuxInput& in = *static_cast<MuxInput*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT)
            gst_event_copy_segment(event, &in.segment);
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime stamp = GST_BUFFER_DTS_OR_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(stamp) || in.segment.format != GST_FORMAT_TIME)
        return GST_PAD_PROBE_OK;
    GstClockTime running = 0;
    const int sign =
        gst_segment_to_running_time_full(&in.segment, GST_FORMAT_TIME, stamp, &running);
    if (sign == 0)
        return GST_PAD_PROBE_OK;
    const GstClockTimeDiff time = sign > 0 ? GstClockTimeDiff(running) : -GstClockTimeDiff(running);
    std::lock_guard guard(in.state->firstLock);
    if (in.state->firstTime == GST_CLOCK_STIME_NONE) {
        in.state->firstTime = time;
        return GST_PAD_PROBE_OK;
    }
    return time < in.state->firstTime ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

void WatchMuxInput(GstElement* feeder, MuxInput& in) {
    gst_segment_init(&in.segment, GST_FORMAT_TIME);
    auto pad = tandrel::gst::PadRef::adopt(gst_element_get_static_pad(feeder, "src"));
    gst_pad_add_probe(
        pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        KeepAfterFirst, &in, nullptr);
}

void ReleaseMuxAudio(WriterState& st) {
    if (st.audioMuxPad)
        gst_element_release_request_pad(st.mux, st.audioMuxPad.get());
    st.audioMuxPad.reset();
}

GstPad* request_new_pad(GstElement* element, GstPadTemplate* templ, const gchar*, const GstCaps*) {
    WriterState& st = VH_FLV_WRITER(element)->state();
    GstBin* bin = GST_BIN(element);
    std::lock_guard guard(st.lock);
    if (st.audioPad || !st.mux)
        return nullptr; // one sound stream
    std::vector<GstElement*> chain = {Make("audioconvert"), Make("audioresample"),
                                      Make("capsfilter"), Make("lamemp3enc"),
                                      Make("mpegaudioparse")};
    if (!AddChain(bin, chain))
        return nullptr;
    st.audioChain = chain;
    WatchMuxInput(chain.back(), st.audioIn);
    g_object_set(chain[3], "target", 1 /* bitrate */, "cbr", TRUE, nullptr);
    ApplyAudio(st);
    st.audioMuxPad = tandrel::gst::PadRef::adopt(gst_element_request_pad_simple(st.mux, "audio"));
    auto encoded = tandrel::gst::PadRef::adopt(gst_element_get_static_pad(chain.back(), "src"));
    const bool linked = st.audioMuxPad &&
                        GST_PAD_LINK_SUCCESSFUL(gst_pad_link(encoded.get(), st.audioMuxPad.get()));
    if (!linked) {
        ReleaseMuxAudio(st);
        ReleaseChain(bin, st.audioChain);
        return nullptr;
    }
    SyncDownstreamFirst(chain);
    auto target = tandrel::gst::PadRef::adopt(gst_element_get_static_pad(chain.front(), "sink"));
    st.audioPad = gst_ghost_pad_new_from_template("audio", target.get(), templ);
    if (GST_STATE(element) > GST_STATE_READY)
        gst_pad_set_active(st.audioPad, TRUE);
    gst_element_add_pad(element, st.audioPad);
    return st.audioPad;
}

void release_pad(GstElement* element, GstPad* pad) {
    WriterState& st = VH_FLV_WRITER(element)->state();
    std::lock_guard guard(st.lock);
    if (pad != st.audioPad)
        return;
    st.audioPad = nullptr;
    gst_pad_set_active(pad, FALSE);
    gst_element_remove_pad(element, pad);
    ReleaseChain(GST_BIN(element), st.audioChain);
    ReleaseMuxAudio(st);
}

void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    WriterState& st = VH_FLV_WRITER(object)->state();
    if (id == PROP_LOCATION) {
        if (st.sink)
            g_object_set_property(G_OBJECT(st.sink), "location", value);
        return;
    }
    std::lock_guard guard(st.lock);
    switch (id) {
    case PROP_VIDEO_BITRATE:
        st.videoKbps = g_value_get_int(value);
        ApplyVideo(st);
        break;
    case PROP_AUDIO_BITRATE:
        st.audioKbps = g_value_get_int(value);
        ApplyAudio(st);
        break;
    case PROP_AUDIO_FLAGS:
        st.audioFlags = g_value_get_int(value);
        ApplyAudio(st);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    WriterState& st = VH_FLV_WRITER(object)->state();
    if (id == PROP_LOCATION) {
        if (st.sink)
            g_object_get_property(G_OBJECT(st.sink), "location", value);
        return;
    }
    std::lock_guard guard(st.lock);
    switch (id) {
    case PROP_VIDEO_BITRATE:
        g_value_set_int(value, st.videoKbps);
        break;
    case PROP_AUDIO_BITRATE:
        g_value_set_int(value, st.audioKbps);
        break;
    case PROP_AUDIO_FLAGS:
        g_value_set_int(value, st.audioFlags);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

// The sound's chain goes while the bin still holds it: a bin removes its children before
// its request pads are given back.
void dispose(GObject* object) {
    WriterState& st = VH_FLV_WRITER(object)->state();
    GstPad* audio = nullptr;
    {
        std::lock_guard guard(st.lock);
        audio = st.audioPad;
    }
    if (audio)
        release_pad(GST_ELEMENT(object), audio);
    G_OBJECT_CLASS(vh_flv_writer_parent_class)->dispose(object);
}

void finalize(GObject* object) {
    VH_FLV_WRITER(object)->state().~WriterState();
    G_OBJECT_CLASS(vh_flv_writer_parent_class)->finalize(object);
}

GstStaticPadTemplate kVideoTemplate =
    GST_STATIC_PAD_TEMPLATE("video", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw"));
GstStaticPadTemplate kAudioTemplate =
    GST_STATIC_PAD_TEMPLATE("audio", GST_PAD_SINK, GST_PAD_REQUEST, GST_STATIC_CAPS("audio/x-raw"));

void vh_flv_writer_init(VHFLVWriter* self) {
    WriterState& st = *new (self->storage) WriterState(self);
    GstBin* bin = GST_BIN(self);
    GstElement* convert = Make("videoconvert");
    st.videoEncoder = Make("avenc_flv");
    st.mux = Make("flvmux");
    st.sink = Make("filesink");
    // Linking the encoder to flvmux requests its video input.
    std::vector<GstElement*> chain = {convert, st.videoEncoder, st.mux, st.sink};
    if (!AddChain(bin, chain)) {
        // A machine without avenc_flv or flvmux: the writer stays without pads, and the
        // graph that wants it fails to connect to it.
        GST_ERROR_OBJECT(self, "avenc_flv or flvmux is missing");
        st.mux = st.sink = st.videoEncoder = nullptr;
        return;
    }
    // The index and duration are written at the end, so players can seek. The sound comes
    // out of its encoder later than the pictures of the same moment; the muxer waits that
    // long for it rather than write the pictures first and shift the sound after them.
    g_object_set(st.mux, "streamable", FALSE, "latency", kMuxLatency, nullptr);
    WatchMuxInput(st.videoEncoder, st.videoIn);
    ApplyVideo(st);
    auto target = tandrel::gst::PadRef::adopt(gst_element_get_static_pad(convert, "sink"));
    tandrel::gst::Ref<GstPadTemplate> templ =
        tandrel::gst::Ref<GstPadTemplate>::adopt(gst_static_pad_template_get(&kVideoTemplate));
    gst_element_add_pad(GST_ELEMENT(self),
                        gst_ghost_pad_new_from_template("video", target.get(), templ.get()));
    g_object_set_data(G_OBJECT(self), IID_IVHFLVWriter, static_cast<IVHFLVWriter*>(&st.control));
}

GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        WriterState& st = VH_FLV_WRITER(element)->state();
        std::lock_guard guard(st.firstLock);
        st.firstTime = GST_CLOCK_STIME_NONE;
    }
    return GST_ELEMENT_CLASS(vh_flv_writer_parent_class)->change_state(element, transition);
}

constexpr GParamFlags kReadWrite = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

void vh_flv_writer_class_init(VHFLVWriterClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    object->set_property = set_property;
    object->get_property = get_property;
    object->dispose = dispose;
    object->finalize = finalize;
    g_object_class_install_property(
        object, PROP_LOCATION,
        g_param_spec_string("location", "Location", "The FLV file to write", nullptr, kReadWrite));
    g_object_class_install_property(
        object, PROP_VIDEO_BITRATE,
        g_param_spec_int("video-bitrate", "Video bit rate",
                         "Picture bit rate in kbit/s; 0 or less for the default", G_MININT,
                         G_MAXINT, flv::kDefaultVideoKbps, kReadWrite));
    g_object_class_install_property(
        object, PROP_AUDIO_BITRATE,
        g_param_spec_int("audio-bitrate", "Audio bit rate",
                         "MP3 bit rate in kbit/s, taken to the nearest MP3 has at the sample rate",
                         G_MININT, G_MAXINT, flv::kDefaultAudioKbps, kReadWrite));
    g_object_class_install_property(
        object, PROP_AUDIO_FLAGS,
        g_param_spec_int("audio-flags", "Audio flags",
                         "The FLV audio tag's rate and type bits: 4 for 11025 Hz, 8 for 22050 "
                         "Hz, 12 for 44100 Hz, plus 1 for stereo",
                         0, 15, flv::kDefaultAudioFlags, kReadWrite));
    gst_element_class_set_static_metadata(element, VHFLVWriterFriendlyName, "Sink/File",
                                          "Writes Flash video with MP3 sound into an FLV file",
                                          "Tandrel Recorder");
    gst_element_class_add_static_pad_template(element, &kVideoTemplate);
    gst_element_class_add_static_pad_template(element, &kAudioTemplate);
    element->request_new_pad = request_new_pad;
    element->release_pad = release_pad;
    element->change_state = change_state;
}

gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(flvwriter_debug, "vhflvwriter", 0, VHFLVWriterFriendlyName);
    return gst_element_register(plugin, VHFLVWriterFactory, GST_RANK_NONE,
                                vh_flv_writer_get_type());
}

} // namespace

#define PACKAGE "tandrel"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, VHFLVWriter, "Writes FLV files",
                  plugin_init, "1.0", "LGPL", "Tandrel Recorder", "https://tandrel.invalid/")
