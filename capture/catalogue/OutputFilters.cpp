#include "catalogue/OutputFilters.h"

#include "AviDvHeader.h"
#include "graph/GstInit.h"
#include "streaming/NetworkWriter.h"

#include <memory>
#include <utility>
#include <vector>

namespace tandrel::catalogue {

using namespace tandrel::gst;

namespace {

ElementRef Child(GstElement* bin, const char* name) {
    return ElementRef::adopt(gst_bin_get_by_name(GST_BIN(bin), name));
}

ElementRef LaunchBin(const char* description) {
    EnsureInit();
    GError* raw = nullptr;
    auto bin = ElementRef::sink(gst_parse_bin_from_description(description, FALSE, &raw));
    ErrorPtr err(raw);
    return bin;
}

bool Ghost(GstElement* bin, const char* pin, const char* element, const char* pad) {
    ElementRef child = Child(bin, element);
    auto target = PadRef::adopt(child ? gst_element_get_static_pad(child.get(), pad) : nullptr);
    return target && gst_element_add_pad(bin, gst_ghost_pad_new(pin, target.get()));
}

// ---- DV Video Encoder ------------------------------------------------------

class DVEncoderControl final : public IQMDVEncoder {
public:
    explicit DVEncoderControl(GstElement* format) : format_(format) {}
    HRESULT put_IFormatResolution(int videoFormat, int dvFormat, int resolution,
                                  bool dvInfo) override {
        if ((videoFormat != DVENCODERVIDEOFORMAT_NTSC && videoFormat != DVENCODERVIDEOFORMAT_PAL) ||
            dvFormat != DVENCODERFORMAT_DVSD || resolution != DVENCODERRESOLUTION_720x480 || dvInfo)
            return -1;
        SetStandard(videoFormat == DVENCODERVIDEOFORMAT_PAL);
        return S_OK;
    }
    void SetStandard(bool pal) {
        // DV carries exactly these frames; anything else is scaled (with
        // borders) and its rate converted before it reaches the encoder.
        auto caps = CapsRef::adopt(gst_caps_from_string(
            pal ? "video/x-raw,format=I420,width=720,height=576,framerate=25/1,"
                  "pixel-aspect-ratio=16/15"
                : "video/x-raw,format=Y41B,width=720,height=480,framerate=30000/1001,"
                  "pixel-aspect-ratio=8/9"));
        g_object_set(format_, "caps", caps.get(), nullptr);
    }

private:
    GstElement* format_; // a child of the bin that owns this control
};

ElementRef DVVideoEncoder() {
    ElementRef bin = LaunchBin("videoconvert name=in ! videoscale add-borders=true ! videorate ! "
                               "videoconvert ! capsfilter name=format ! avenc_dvvideo name=enc");
    if (!bin || !Ghost(bin.get(), "XForm In", "in", "sink") ||
        !Ghost(bin.get(), "XForm Out", "enc", "src"))
        return {};
    ElementRef format = Child(bin.get(), "format");
    auto* control = new DVEncoderControl(format.get());
    control->SetStandard(true);
    g_object_set_data_full(G_OBJECT(bin.get()), IID_IQMDVEncoder, control,
                           [](gpointer p) { delete static_cast<DVEncoderControl*>(p); });
    return bin;
}

// ---- DV Muxer ------------------------------------------------------------------

ElementRef DVMuxer() {
    EnsureInit();
    return ElementRef::sink(gst_element_factory_make(QMDvMuxFactory, nullptr));
}

// The AVI writer's header as it passes on its way to the file, the first time
// and when it is written again at the end.
struct AviHeaderMend {
    dv::DvInfo info;
    guint64 position = 0;
    bool reported = false;
};

GstPadProbeReturn MendAviHeader(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* mend = static_cast<AviHeaderMend*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            if (segment->format == GST_FORMAT_BYTES)
                mend->position = segment->start;
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const guint64 at = std::exchange(mend->position, mend->position + gst_buffer_get_size(buffer));
    if (at != 0)
        return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE))
        return GST_PAD_PROBE_OK;
    const dv::AviDvResult result = dv::MakeDvType1Header(map.data, map.size, mend->info);
    gst_buffer_unmap(buffer, &map);
    if (result != dv::AviDvResult::Done && !mend->reported) {
        // The file is still written, as the AVI writer made it.
        mend->reported = true;
        ElementRef avi = ElementRef::adopt(gst_pad_get_parent_element(pad));
        GError* error = g_error_new(GST_STREAM_ERROR, GST_STREAM_ERROR_MUX,
                                    "Cannot make the AVI file type-1 DV: %s", dv::Describe(result));
        gst_element_post_message(avi.get(),
                                 gst_message_new_error(GST_OBJECT(avi.get()), error, "DV Muxer"));
        g_error_free(error);
    }
    return GST_PAD_PROBE_OK;
}

// ---- Standard MPEG -----------------------------------------------------------

// An input of a multiplexing bin joins the muxer only once something is
// connected to it: a muxer waits for every input it has, so an input left
// open (no sound recorded) must not exist inside.
void JoinMuxerWhenLinked(GstElement* bin, const char* pin, const char* first, const char* last,
                         const char* muxTemplate) {
    if (!Ghost(bin, pin, first, "sink"))
        return;
    auto ghost = PadRef::adopt(gst_element_get_static_pad(bin, pin));
    struct Join {
        GstElement* bin;
        const char* last;
        const char* muxTemplate;
    };
    g_signal_connect_data(
        ghost.get(), "linked", G_CALLBACK(+[](GstPad*, GstPad*, gpointer data) {
            auto* j = static_cast<Join*>(data);
            ElementRef tail = Child(j->bin, j->last);
            auto src = PadRef::adopt(gst_element_get_static_pad(tail.get(), "src"));
            if (gst_pad_is_linked(src.get()))
                return;
            ElementRef mux = Child(j->bin, "mux");
            auto in = PadRef::adopt(mux ? gst_element_request_pad_simple(mux.get(), j->muxTemplate)
                                        : nullptr);
            if (in)
                gst_pad_link(src.get(), in.get());
        }),
        new Join{bin, last, muxTemplate},
        [](gpointer data, GClosure*) { delete static_cast<Join*>(data); }, GConnectFlags(0));
}

// An MPEG-2 program stream: MPEG-2 video at the nearest broadcast rate,
// MPEG-1 layer 2 sound.
ElementRef StandardMpeg() {
    ElementRef bin =
        LaunchBin("avmux_vob name=mux "
                  "videoconvert name=vin ! videorate ! "
                  "capsfilter caps=\"video/x-raw,format=I420,framerate={25/1,30/1,30000/1001,24/1,"
                  "24000/1001,50/1,60/1,60000/1001}\" ! "
                  "mpeg2enc format=3 bitrate=6000 b-per-refframe=0 ! mpegvideoparse name=vout "
                  "audioconvert name=ain ! audioresample ! "
                  "capsfilter caps=\"audio/x-raw,rate={48000,44100,32000},channels=[1,2]\" ! "
                  "avenc_mp2 bitrate=192000 ! mpegaudioparse name=aout");
    if (!bin)
        return {};
    JoinMuxerWhenLinked(bin.get(), "Video", "vin", "vout", "video_%u");
    JoinMuxerWhenLinked(bin.get(), "Audio", "ain", "aout", "audio_%u");
    if (!Ghost(bin.get(), "Output", "mux", "src"))
        return {};
    return bin;
}

// ---- Network WMV Writer ------------------------------------------------------

// An input of the network writer asks the ASF writer for its own only once
// something is connected to it, so an input left open (no sound) never holds
// the writer's muxers. Until then its caps say what it takes.
bool InputWhenLinked(GstElement* bin, GstElement* asf, const char* pin, const char* caps,
                     const char* asfPad) {
    GstElement* accept = gst_element_factory_make("capsfilter", nullptr);
    if (!accept)
        return false;
    auto filter = CapsRef::adopt(gst_caps_from_string(caps));
    g_object_set(accept, "caps", filter.get(), nullptr);
    gst_bin_add(GST_BIN(bin), accept);
    auto in = PadRef::adopt(gst_element_get_static_pad(accept, "sink"));
    GstPad* ghost = gst_ghost_pad_new(pin, in.get());
    if (!ghost || !gst_element_add_pad(bin, ghost))
        return false;
    struct Join {
        GstElement* accept; // both children of the bin that owns the handler
        GstElement* asf;
        const char* asfPad;
    };
    g_signal_connect_data(
        ghost, "linked", G_CALLBACK(+[](GstPad*, GstPad*, gpointer data) {
            auto* j = static_cast<Join*>(data);
            auto out = PadRef::adopt(gst_element_get_static_pad(j->accept, "src"));
            if (gst_pad_is_linked(out.get()))
                return;
            auto target = PadRef::adopt(gst_element_request_pad_simple(j->asf, j->asfPad));
            if (target)
                gst_pad_link(out.get(), target.get());
        }),
        new Join{accept, asf, asfPad},
        [](gpointer data, GClosure*) { delete static_cast<Join*>(data); }, GConnectFlags(0));
    return true;
}

// The "WM ASF Writer" in its live mode: the streams a Windows Media profile
// shapes, as a live ASF stream players join at any time (to the network
// sink) and as an ASF file with index and duration (its file sink). The one
// place that says what the network writer writes.
ElementRef NetworkWMVWriter() {
    EnsureInit();
    auto bin = ElementRef::sink(gst_bin_new(nullptr));
    auto asf = ElementRef::sink(gst_element_factory_make(QMAsfWriterFactory, "asf"));
    if (!bin || !asf)
        return {};
    g_object_set(asf.get(), "live", TRUE, nullptr);
    gst_bin_add(GST_BIN(bin.get()), asf.get());
    if (!InputWhenLinked(bin.get(), asf.get(), "Video", "video/x-raw", "video") ||
        !InputWhenLinked(bin.get(), asf.get(), "Audio", "audio/x-raw", "audio") ||
        !streaming::AttachNetworkWriter(bin.get()))
        return {};
    return bin;
}

} // namespace

bool WriteAviAsDvType1(GstElement* aviMux, bool pal, int audioRate) {
    auto pad = PadRef::adopt(gst_element_get_static_pad(aviMux, "src"));
    if (!pad)
        return false;
    auto* mend = new AviHeaderMend{
        dv::MakeDvInfo(pal ? dv::DvSystem::Pal : dv::DvSystem::Ntsc, audioRate), 0, false};
    gst_pad_add_probe(
        pad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        MendAviHeader, mend, [](gpointer p) { delete static_cast<AviHeaderMend*>(p); });
    return true;
}

std::vector<FilterEntry> WithOutputFilters(std::vector<FilterEntry> filters) {
    filters.push_back({QMDvMuxFriendlyName, CLSID_DVMux, DVMuxer});
    filters.push_back(
        {"DV Video Encoder", "{13AA3650-BB6F-11D0-AFB9-00AA00B67A42}", DVVideoEncoder});
    filters.push_back({"Standard MPEG", CLSID_QMStandardMpeg, StandardMpeg});
    filters.push_back({"Network WMV Writer", "", NetworkWMVWriter});
    // The device's own stream to a file beside the recording's graph.
    filters.push_back({"MPEG Inf Tee", "", [] {
                           EnsureInit();
                           auto tee = ElementRef::sink(gst_element_factory_make("tee", nullptr));
                           if (tee)
                               g_object_set(tee.get(), "allow-not-linked", TRUE, nullptr);
                           return tee;
                       }});
    return filters;
}

} // namespace tandrel::catalogue
