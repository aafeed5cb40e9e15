/*
 * Maps filter names and class-identifier strings to GStreamer elements or small bins that stand in
 * for them in the graph. KnownFilters holds one maker per entry, and FilterNames, CreateFilter and
 * CreateFilterByClsid build through it afresh on each call. Several makers wire streams that
 * appear only while running: pad-added handlers link them to queues prepared up front, report
 * failed links as the bin's own error, and drop buffers on outputs nothing is connected to. The
 * MPEG-2 demultiplexer starts empty; CreateDemuxOutputPin adds its outputs and PrepareDemux, once
 * the stream's caps are known, adds the inner demuxer whose streams OnDemuxPad routes to those
 * outputs.
 */
#include "catalogue/FilterCatalogue.h"

#include "catalogue/OutputFilters.h"

#include "graph/FilterGraph.h"
#include "graph/GstInit.h"
#include "preview/QMVideoWindow.h"
#include "qm_filters_api.h"

namespace tandrel::catalogue {

using namespace tandrel::gst;

namespace {

// Sets each setting from its string form; a factory this machine lacks gives an empty handle so a
// caller can try another.
ElementRef Element(const char* factory,
                   std::initializer_list<std::pair<const char*, const char*>> settings = {}) {
    EnsureInit();
    auto e = ElementRef::sink(gst_element_factory_make(factory, nullptr));
    if (!e)
        return {};
    for (const auto& [key, value] : settings)
        gst_util_set_object_arg(G_OBJECT(e.get()), key, value);
    return e;
}

// Example: without avdec_dvvideo the DV decoder entry gets dvdec, and with neither it is empty.
ElementRef FirstOf(std::initializer_list<const char*> factories) {
    for (const char* f : factories) {
        if (ElementRef e = Element(f))
            return e;
    }
    return {};
}

// gst_bin_get_by_name returns a new reference, hence adopt; a name not in the bin gives an empty
// handle.
ElementRef Child(GstElement* bin, const char* name) {
    return ElementRef::adopt(gst_bin_get_by_name(GST_BIN(bin), name));
}

// A bin from a launch line whose pads are ghosted under the given pin names.
struct GhostSpec {
    const char* pin;
    const char* element;
    const char* pad;
};
// Free pads are not ghosted automatically (FALSE); instead each spec adds one ghost pad named by
// its pin that targets the named child's static pad. If any such pad is missing the whole bin is
// dropped.
ElementRef ParseBin(const char* description, std::initializer_list<GhostSpec> ghosts) {
    EnsureInit();
    GError* raw = nullptr;
    auto bin = ElementRef::sink(gst_parse_bin_from_description(description, FALSE, &raw));
    ErrorPtr err(raw);
    if (!bin)
        return {};
    for (const GhostSpec& g : ghosts) {
        ElementRef child = Child(bin.get(), g.element);
        auto pad = PadRef::adopt(gst_element_get_static_pad(child.get(), g.pad));
        if (!pad)
            return {};
        gst_element_add_pad(bin.get(), gst_ghost_pad_new(g.pin, pad.get()));
    }
    return bin;
}

// A stream that appears while running and cannot be linked would otherwise
// vanish without a word: the bin reports it as its own error.
void ReportLinkFailure(GstElement* bin, GstPad* pad, GstPadLinkReturn result) {
    // The message is posted as if from the bin, with a readable text and a debug text naming the
    // link result; gst_element_message_full takes over both allocated strings.
    GCharPtr pad_name(gst_pad_get_name(pad));
    gst_element_message_full(
        bin, GST_MESSAGE_ERROR, GST_CORE_ERROR, GST_CORE_ERROR_NEGOTIATION,
        g_strdup_printf("Could not connect the new stream \"%s\"", pad_name.get()),
        g_strdup_printf("link failed: %s", gst_pad_link_get_name(result)), __FILE__, G_STRFUNC,
        __LINE__);
}

// An output pin of a splitter that nothing is connected to takes its stream
// and drops it. Left to GStreamer, the queue in front of it would keep the
// refusal and turn it into an error at the end of the stream, so a recording
// that leaves the device's sound out would end on an error at every stop.
void DropWhileUnconnected(GstPad* output) {
    // The probe stays for the pad's life: once the pad is linked every buffer passes, and if it is
    // unlinked again dropping resumes.
    gst_pad_add_probe(
        output,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad* pad, GstPadProbeInfo*, gpointer) {
            return gst_pad_is_linked(pad) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
        },
        nullptr, nullptr);
}

// A sink already fed is left alone, so a later stream never displaces the first one; only a failed
// link is reported.
void LinkNewPad(GstElement* bin, GstPad* pad, GstPad* sink) {
    if (gst_pad_is_linked(sink))
        return;
    const GstPadLinkReturn r = gst_pad_link(pad, sink);
    if (!GST_PAD_LINK_SUCCESSFUL(r))
        ReportLinkFailure(bin, pad, r);
}

// Capture and preview outputs: the capture queue holds seconds for a slow
// encoder, the preview drops frames rather than stall capture.
ElementRef SmartTee() {
    EnsureInit();
    auto bin = ElementRef::sink(gst_bin_new(nullptr));
    // allow-not-linked keeps the tee from failing while either branch is unconnected.
    ElementRef tee = Element("tee", {{"allow-not-linked", "true"}});
    ElementRef capture = MakeBranchQueue(BranchPolicy::Record);
    ElementRef preview = MakeBranchQueue(BranchPolicy::Preview);
    if (!bin || !tee || !capture || !preview)
        return {};
    gst_object_set_name(GST_OBJECT(tee.get()), "t");
    gst_object_set_name(GST_OBJECT(capture.get()), "capture");
    gst_object_set_name(GST_OBJECT(preview.get()), "preview");
    gst_bin_add_many(GST_BIN(bin.get()), tee.get(), capture.get(), preview.get(), nullptr);
    if (!gst_element_link(tee.get(), capture.get()) || !gst_element_link(tee.get(), preview.get()))
        return {};
    // The tee's sink becomes Input, and each queue's source becomes the output pin of its branch.
    const std::pair<const char*, GstElement*> ghosts[] = {
        {"Input", tee.get()}, {"Capture", capture.get()}, {"Preview", preview.get()}};
    for (const auto& [pin, element] : ghosts) {
        auto pad = PadRef::adopt(
            gst_element_get_static_pad(element, element == tee.get() ? "sink" : "src"));
        gst_element_add_pad(bin.get(), gst_ghost_pad_new(pin, pad.get()));
    }
    return bin;
}

// decodebin adds its output pad only after it has identified the stream, so the link to the
// converter is made here; a failure is reported from the enclosing bin, or from decodebin itself
// when it has no parent.
void OnDecodedPad(GstElement* decode, GstPad* pad, gpointer convert) {
    auto sink = PadRef::adopt(gst_element_get_static_pad(GST_ELEMENT(convert), "sink"));
    auto bin = ElementRef::adopt(GST_ELEMENT(gst_object_get_parent(GST_OBJECT(decode))));
    LinkNewPad(bin ? bin.get() : decode, pad, sink.get());
}

// Decodes whatever video comes in and hands it on as raw video.
ElementRef AviDecompressor() {
    // Only decodebin's sink and the converter's source are ghosted; the converter's sink is fed
    // later from decodebin's new pad.
    ElementRef bin = ParseBin("decodebin name=d videoconvert name=c",
                              {{"XForm In", "d", "sink"}, {"XForm Out", "c", "src"}});
    if (!bin)
        return {};
    ElementRef decode = Child(bin.get(), "d");
    ElementRef convert = Child(bin.get(), "c");
    g_signal_connect(decode.get(), "pad-added", G_CALLBACK(OnDecodedPad), convert.get());
    return bin;
}

// Only pads named video and audio are routed; any other stream from dvdemux stays unlinked.
void OnDvPad(GstElement*, GstPad* pad, gpointer bin) {
    gst::GCharPtr name(gst_pad_get_name(pad));
    // The splitter's outputs exist before the stream does, so the graph can
    // be wired up front; each stream joins its output once dvdemux finds it.
    const char* queue = g_str_equal(name.get(), "video")   ? "vq"
                        : g_str_equal(name.get(), "audio") ? "aq"
                                                           : nullptr;
    if (!queue)
        return;
    ElementRef q = Child(GST_ELEMENT(bin), queue);
    auto sink = PadRef::adopt(gst_element_get_static_pad(q.get(), "sink"));
    LinkNewPad(GST_ELEMENT(bin), pad, sink.get());
}

// Interleaved DV in; DV video and the first sound track out.
ElementRef DvSplitter() {
    // The capsfilters fix each output's format: DV video without the system stream, and raw audio.
    ElementRef bin =
        ParseBin("dvdemux name=d "
                 "queue name=vq ! capsfilter name=vc caps=video/x-dv,systemstream=false "
                 "queue name=aq ! capsfilter name=ac caps=audio/x-raw",
                 {{"Input", "d", "sink"}, {"DVVidOut0", "vc", "src"}, {"AudOut00", "ac", "src"}});
    if (!bin)
        return {};
    ElementRef demux = Child(bin.get(), "d");
    g_signal_connect(demux.get(), "pad-added", G_CALLBACK(OnDvPad), bin.get());
    for (const char* pin : {"DVVidOut0", "AudOut00"})
        DropWhileUnconnected(PadRef::adopt(gst_element_get_static_pad(bin.get(), pin)).get());
    return bin;
}

// The demultiplexer's inner demuxer is chosen once the stream is known.
constexpr const char* kDemuxMark = "tandrel-mpeg2-demux";

// The bin starts with just an untargeted ghost sink; the mark lets CreateDemuxOutputPin and
// PrepareDemux refuse any other element.
ElementRef Mpeg2Demux() {
    EnsureInit();
    auto bin = ElementRef::sink(gst_bin_new(nullptr));
    g_object_set_data(G_OBJECT(bin.get()), kDemuxMark, GINT_TO_POINTER(1));
    gst_element_add_pad(bin.get(), gst_ghost_pad_new_no_target("MPEG-2 Stream", GST_PAD_SINK));
    return bin;
}

} // namespace

// Each entry pairs a name and an identifier string, which may be empty, with a maker that builds a
// new element on every call. The list goes through WithOutputFilters once, and its result is kept
// for the program's life.
const std::vector<FilterEntry>& KnownFilters() {
    static const std::vector<FilterEntry> filters = WithOutputFilters({
        {"File Writer", "{8596E5F0-0DA5-11D0-BD21-00A0C911CE86}",
         [] { return Element("filesink"); }},
        {"Smart Tee", "{CC58E280-8AA1-11D1-B3F1-00AA003761C5}", SmartTee},
        {"Infinite Pin Tee Filter", "{F8388A40-D5BB-11D0-BE5A-0080C706568E}",
         [] {
             return Element("tee", {{"allow-not-linked", "true"}});
         }},
        {"AVI Decompressor", "{CF49D4E0-1115-11CE-B03A-0020AF0BA770}", AviDecompressor},
        {"Color Space Converter", "{1643E180-90F5-11CE-97D5-00AA0055595A}",
         [] { return Element("videoconvert"); }},
        {"VIHConvMPEG", "{790F0459-4429-4E59-A87C-AA1E71FBAB6B}",
         [] { return Element("videoconvert"); }},
        {"AVI Mux", "{E2510970-F137-11CE-8B67-00AA00A3F1A6}", [] { return Element("avimux"); }},
        {"Matroska Muxer", "", [] { return Element("matroskamux"); }},
        {VHFLVWriterFriendlyName, "", [] { return Element(VHFLVWriterFactory); }},
        {QMAsfWriterFriendlyName, CLSID_WMAsfWriter, [] { return Element(QMAsfWriterFactory); }},
        {"LAME Audio Encoder", "", [] { return Element("lamemp3enc"); }},
        {"WAV Dest", "{3C78B8E2-6C4D-11D1-ADE2-0000F8754B99}", [] { return Element("wavenc"); }},
        {"Dump", "{24672300-3426-4853-9901-1E156FE2212D}", [] { return Element("filesink"); }},
        {"Sample Grabber", "{C1F400A0-3F08-11D3-9F0B-006008039E37}",
         [] {
             return Element("identity", {{"signal-handoffs", "true"}});
         }},
        {"Null Renderer", "{C1F400A4-3F08-11D3-9F0B-006008039E37}",
         [] {
             return Element("fakesink", {{"async", "false"}, {"sync", "false"}});
         }},
        {"Video Renderer", "{70E102B0-5556-11CE-97C0-00AA0055595A}",
         [] { return TQMVideoWindow::Make(VR_VideoRenderer); }},
        {"Video Mixing Renderer 9", "{51B4ABF3-748F-4E3B-A276-C828330E926A}",
         [] { return TQMVideoWindow::Make(VR_VMR9); }},
        {"Enhanced Video Renderer", "{FA10746C-9B63-4B6C-BC49-FC300EA5F256}",
         [] { return TQMVideoWindow::Make(VR_EVR); }},
        {QMVideoResizerFriendlyName, CLSID_QMVideoResizer,
         [] { return Element(QMVideoResizerFactory); }},
        {QMScreenCaptureFriendlyName, CLSID_QMScreenCapture,
         [] { return Element(QMScreenCaptureFactory); }},
        {NQDeinterlaceFriendlyName, CLSID_NQDeinterlace,
         [] { return Element(NQDeinterlaceFactory); }},
        {QMMotionDetectionFriendlyName, CLSID_QMMotionDetection,
         [] { return Element(QMMotionDetectionFactory); }},
        {QMVideoEffectsFriendlyName, CLSID_QMVideoEffects,
         [] { return Element(QMVideoEffectsFactory); }},
        {"DV Splitter", "{4EB31670-9FC6-11CF-AF6E-00AA00B67A42}", DvSplitter},
        // libav's decoder first: its "lowres" gives the full, half, quarter
        // and DC resolutions a DV decoder offers.
        {"DV Video Decoder", "{B1B77C00-C3E4-11CF-AF79-00AA00B67A42}",
         [] {
             return FirstOf({"avdec_dvvideo", "dvdec"});
         }},
        {"MPEG-2 Demultiplexer", "{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}", Mpeg2Demux},
        {"MPEG-2 Video Decoder", "",
         [] {
             return FirstOf({"avdec_mpeg2video", "mpeg2dec"});
         }},
        {"MPEG Video Decoder", "{FEB50740-7BEF-11CE-9BD9-0000E202599C}",
         [] {
             return FirstOf({"avdec_mpeg2video", "mpeg2dec"});
         }},
        {"MPEG Audio Decoder", "{4A2286E0-7BEF-11CE-9BD9-0000E202599C}",
         [] {
             return FirstOf({"mpg123audiodec", "avdec_mp2float"});
         }},
    });
    return filters;
}

// Lists only entries whose maker succeeds, building and dropping one element each; example: with
// neither DV decoder installed, "DV Video Decoder" is left out.
QStringList FilterNames() {
    QStringList names;
    for (const FilterEntry& f : KnownFilters()) {
        const QString name = QString::fromUtf8(f.name);
        if (!name.contains(QLatin1String("[no name]")) && f.make())
            names << name;
    }
    return names;
}

// Matching ignores case and keeps the last entry of that name, whereas CreateFilterByClsid takes
// the first match.
ElementRef CreateFilter(const QString& name) {
    const FilterEntry* found = nullptr;
    for (const FilterEntry& f : KnownFilters()) {
        if (name.compare(QString::fromUtf8(f.name), Qt::CaseInsensitive) == 0)
            found = &f;
    }
    return found ? found->make() : ElementRef();
}

ElementRef CreateFilterByClsid(const QString& clsid) {
    for (const FilterEntry& f : KnownFilters()) {
        // Entries with an empty identifier are skipped, so they can never be matched by
        // identifier.
        if (*f.clsid && clsid.compare(QString::fromUtf8(f.clsid), Qt::CaseInsensitive) == 0)
            return f.make();
    }
    return {};
}

// Adds one named output to a marked demux bin: a queue and a parser chosen by the caps, with the
// parser's source ghosted as the pin. Caps named exactly video/mpeg pick mpegvideoparse; any other
// parsable caps pick mpegaudioparse.
bool CreateDemuxOutputPin(GstElement* demux, const QString& name, const QString& caps) {
    if (!demux || !g_object_get_data(G_OBJECT(demux), kDemuxMark))
        return false;
    auto parsed = CapsRef::adopt(gst_caps_from_string(caps.toUtf8().constData()));
    if (!parsed)
        return false;
    // A parser hands the stream on whole frames; the queue gives it a thread.
    const bool video =
        gst_structure_has_name(gst_caps_get_structure(parsed.get(), 0), "video/mpeg");
    auto queue = ElementRef::sink(gst_element_factory_make("queue", nullptr));
    auto parse = ElementRef::sink(
        gst_element_factory_make(video ? "mpegvideoparse" : "mpegaudioparse", nullptr));
    if (!queue || !parse)
        return false;
    // The queue pointer and the kind are stored on the bin under keys built from the pin name,
    // which OnDemuxPad reads back to route streams; the queue is borrowed from the bin, and the
    // kind string is freed with the bin's data.
    const QByteArray key = "tandrel-pin-" + name.toUtf8();
    g_object_set_data(G_OBJECT(demux), key.constData(), queue.get());
    g_object_set_data_full(G_OBJECT(demux), ("tandrel-kind-" + name.toUtf8()).constData(),
                           g_strdup(video ? "video" : "audio"), g_free);
    // The bin takes a reference of its own; ours go with the handles.
    gst_bin_add_many(GST_BIN(demux), queue.get(), parse.get(), nullptr);
    if (!gst_element_link(queue.get(), parse.get()))
        return false;
    auto src = PadRef::adopt(gst_element_get_static_pad(parse.get(), "src"));
    GstPad* pin = gst_ghost_pad_new(name.toUtf8().constData(), src.get());
    DropWhileUnconnected(pin);
    return gst_element_add_pad(demux, pin);
}

namespace {

// Links each new stream of the demuxer to the first output pin of its kind
// that has no stream yet.
void OnDemuxPad(GstElement* inner, GstPad* pad, gpointer demuxBin) {
    // Only the first structure of the pad's caps decides the kind; streams that are neither MPEG
    // video nor MPEG audio are ignored.
    auto caps = CapsRef::adopt(gst_pad_query_caps(pad, nullptr));
    if (!caps || gst_caps_is_empty(caps.get()))
        return;
    const char* media = gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
    const bool video = g_str_has_prefix(media, "video/mpeg");
    const bool audio = g_str_has_prefix(media, "audio/mpeg");
    if (!video && !audio)
        return;
    auto* bin = GST_ELEMENT(demuxBin);
    // Pad names are copied under the object lock, and linking happens after it is released.
    GST_OBJECT_LOCK(bin);
    std::vector<QByteArray> names;
    for (GList* l = bin->srcpads; l; l = l->next)
        names.push_back(GST_OBJECT_NAME(l->data));
    GST_OBJECT_UNLOCK(bin);
    GstPadLinkReturn last = GST_PAD_LINK_OK;
    bool tried = false;
    for (const QByteArray& name : names) {
        const char* kind =
            static_cast<const char*>(g_object_get_data(G_OBJECT(bin), "tandrel-kind-" + name));
        auto* queue =
            static_cast<GstElement*>(g_object_get_data(G_OBJECT(bin), "tandrel-pin-" + name));
        // Pins without stored data, of the other kind, or already carrying a stream are passed
        // over; this gives the first-free-pin order.
        if (!kind || !queue || g_str_equal(kind, video ? "video" : "audio") == FALSE)
            continue;
        auto sink = PadRef::adopt(gst_element_get_static_pad(queue, "sink"));
        if (gst_pad_is_linked(sink.get()))
            continue;
        tried = true;
        last = gst_pad_link(pad, sink.get());
        if (GST_PAD_LINK_SUCCESSFUL(last))
            return;
    }
    // A stream with no output of its kind is simply not wanted.
    if (tried)
        ReportLinkFailure(bin, pad, last);
    (void)inner;
}

} // namespace

// Needs a marked bin and non-empty caps; caps named video/mpegts choose tsdemux, anything else
// mpegpsdemux. The inner demuxer is named "demux", so a second call on the same bin fails at
// gst_bin_add and returns false.
bool PrepareDemux(GstElement* demux, const GstCaps* streamCaps) {
    if (!demux || !g_object_get_data(G_OBJECT(demux), kDemuxMark) || !streamCaps ||
        gst_caps_is_empty(streamCaps))
        return false;
    const bool transport =
        gst_structure_has_name(gst_caps_get_structure(streamCaps, 0), "video/mpegts");
    auto inner =
        ElementRef::sink(gst_element_factory_make(transport ? "tsdemux" : "mpegpsdemux", "demux"));
    if (!inner)
        return false;
    if (!gst_bin_add(GST_BIN(demux), inner.get()))
        return false;
    // The handler is connected before the ghost sink is pointed at the demuxer, so no stream pad
    // can appear without it.
    g_signal_connect(inner.get(), "pad-added", G_CALLBACK(OnDemuxPad), demux);
    auto innerSink = PadRef::adopt(gst_element_get_static_pad(inner.get(), "sink"));
    auto ghost = PadRef::adopt(gst_element_get_static_pad(demux, "MPEG-2 Stream"));
    return gst_ghost_pad_set_target(GST_GHOST_PAD(ghost.get()), innerSink.get());
}

} // namespace tandrel::catalogue
