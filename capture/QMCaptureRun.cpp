/*
 * Builds the media graph for one capture run from the settings it was given, then starts it. Build
 * calls fixed steps in order: the source (screen or capture device), the video processing chain,
 * the audio source, network streaming, the preview split and outputs, audio playback, the renderer
 * level, null sinks for unlinked outputs, the effect list, and Run. The steps share two cursors,
 * video_ and audio_. Each is the output pin the next element attaches to, and an insert that links
 * moves its cursor to its own output. A step that must stop the build sets end_ and returns false,
 * and Build returns end_.
 */
#include "QMCaptureRun.h"

#include "QMCaptureEngine.h"
#include "QMOutputFormat.h"
#include "catalogue/CodecCatalogue.h"
#include "catalogue/DeviceCatalogue.h"
#include "catalogue/FilterCatalogue.h"
#include "preview/QMVideoWindow.h"
#include "qm_action_graph.h"
#include "qm_ds_adds_cap.h"
#include "qm_enum_cap.h"
#include "qm_errors_cap.h"

#include <gst/audio/audio.h>

#include <QLibrary>

#include <cmath>

using namespace tandrel;
using catalogue::DeviceCategory;
using gst::BranchPolicy;
using gst::ElementRef;
using gst::MajorType;
using gst::Pin;
using gst::PinDirection;

namespace {

// Returns false for a null element, so callers may pass whatever a lookup returned.
bool HasProperty(GstElement* e, const char* name) {
    return e && g_object_class_find_property(G_OBJECT_GET_CLASS(e), name);
}

// The first element at or inside `e` that has the property.
ElementRef WithProperty(GstElement* e, const char* name) {
    // The element itself wins over its children; otherwise every nested level of a bin is walked
    // through gst_bin_iterate_recurse, stopping at the first match.
    if (HasProperty(e, name))
        return ElementRef::retain(e);
    if (!e || !GST_IS_BIN(e))
        return {};
    gst::IteratorPtr it(gst_bin_iterate_recurse(GST_BIN(e)));
    // Each item is a GValue holding a child. It is reset before the next step and unset at the
    // end, and a match is retained so it outlives the iterator.
    GValue item = G_VALUE_INIT;
    ElementRef found;
    while (!found && gst_iterator_next(it.get(), &item) == GST_ITERATOR_OK) {
        auto* child = GST_ELEMENT(g_value_get_object(&item));
        if (HasProperty(child, name))
            found = ElementRef::retain(child);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    return found;
}

// Bits per sample of an audio structure's (first) format; 0 when compressed.
int BitsOf(const GstStructure* s) {
    // A format of S16LE gives 16; a list such as {F32LE, S16LE} is judged by its first entry,
    // giving 32.
    const GValue* v = gst_structure_get_value(s, "format");
    const char* name = nullptr;
    if (v && G_VALUE_HOLDS_STRING(v))
        name = g_value_get_string(v);
    else if (v && GST_VALUE_HOLDS_LIST(v) && gst_value_list_get_size(v) > 0)
        name = g_value_get_string(gst_value_list_get_value(v, 0));
    if (!name)
        return 0;
    const GstAudioFormatInfo* info = gst_audio_format_get_info(gst_audio_format_from_string(name));
    return info ? GST_AUDIO_FORMAT_INFO_WIDTH(info) : 0;
}

// Channels of an audio structure: the value, or the top of its range.
int ChannelsOf(const GstStructure* s) {
    // A range [1, 8] gives 8; any other kind of value, such as a list, gives 0.
    const GValue* v = gst_structure_get_value(s, "channels");
    if (!v)
        return 0;
    if (G_VALUE_HOLDS_INT(v))
        return g_value_get_int(v);
    if (GST_VALUE_HOLDS_INT_RANGE(v))
        return gst_value_get_int_range_max(v);
    return 0;
}

// Wraps a copy of one structure in caps of its own, so the source caps stay untouched and the
// result can be intersected or filtered.
gst::CapsRef CapsOf(const GstStructure* s) {
    auto caps = gst::CapsRef::adopt(gst_caps_new_empty());
    gst_caps_append_structure(caps.get(), gst_structure_copy(s));
    return caps;
}

// An existing pad is asked what it can do now. A request pin that is not yet made falls back to
// its template's caps. Anything else gives null caps, which callers treat as a refusal.
gst::CapsRef PadCaps(const Pin& pin) {
    if (pin.pad())
        return gst::CapsRef::adopt(gst_pad_query_caps(pin.pad().get(), nullptr));
    if (pin.isFreeRequestPin())
        return gst::CapsRef::adopt(gst_pad_template_get_caps(pin.padTemplate().get()));
    return {};
}

// Returns null when the capsfilter factory is missing; Add then rejects it, so callers need no
// separate check.
ElementRef MakeCapsFilter(const gst::CapsRef& caps) {
    auto filter = ElementRef::sink(gst_element_factory_make("capsfilter", nullptr));
    if (filter)
        g_object_set(filter.get(), "caps", caps.get(), nullptr);
    return filter;
}

} // namespace

// Whole rates give n/1, and the 1000/1001 broadcast rates give an exact fraction. For 29.97: it is
// not within 1e-6 of 30, 29.97 * 1.001 rounds to 30, and 30000/1001 = 29.97003 is within 0.0015,
// so the result is 30000/1001. For 12.5 that step rounds to 13, and 13000/1001 = 12.987 is too far
// off, so gst_util_double_to_fraction decides.
void QMFrameRateFraction(double rate, int& num, int& den) {
    // Written as !(rate > 0) so that NaN, zero and negative rates all become 1/1.
    if (!(rate > 0)) {
        num = 1;
        den = 1;
        return;
    }
    const double whole = std::round(rate);
    if (std::fabs(rate - whole) < 1e-6) {
        num = static_cast<int>(whole);
        den = 1;
        return;
    }
    // The broadcast rates: k * 1000 / 1001.
    const double ntsc = std::round(rate * 1001.0 / 1000.0);
    if (std::fabs(ntsc * 1000.0 / 1001.0 - rate) < 0.0015) {
        num = static_cast<int>(ntsc) * 1000;
        den = 1001;
        return;
    }
    gst_util_double_to_fraction(rate, &num, &den);
}

// Maps a device mode value to an event code. The fixed pairs are tried first. Then 5097 to 5120
// map onto 13 to 36, so 5100 gives 16. Any other value passes through unchanged.
int QMDVEventCode(int mode) {
    static const std::pair<int, int> fixed[] = {
        {4296, 0}, {4297, 1}, {4298, 2}, {4300, 4},  {4301, 3},  {4302, 11}, {4904, 12},
        {5029, 7}, {5030, 8}, {5031, 9}, {5032, 10}, {5035, 37}, {5121, 38}};
    for (const auto& [from, to] : fixed) {
        if (mode == from)
            return to;
    }
    if (mode >= 5097 && mode <= 5120)
        return mode - 5097 + 13;
    return mode;
}

// window_ is the handle the preview draws into; 0 makes CreateVideoRenderer use the null renderer.
TQMCaptureRun::TQMCaptureRun(TQMCaptureEngine& engine, const TQMCaptureProperties& properties,
                             quintptr window)
    : P(properties), engine_(engine), window_(window) {}

// Both steps run in the body, before members such as the grabber and the element references are
// destroyed; the callback is cleared first so that nothing arriving during the state change
// reaches the engine.
TQMCaptureRun::~TQMCaptureRun() {
    // The engine may be gone before the graph's threads are.
    if (MotionDetection)
        MotionDetection->put_Callback(nullptr);
    // The probes of the grabber go before the graph's threads could call them.
    gst_element_set_state(Graph.pipeline(), GST_STATE_NULL);
}

// The code-only form takes its text from QMErrorText; both forms go straight to the engine.
void TQMCaptureRun::Report(int code) {
    engine_.RaiseError(code, QMErrorText(code));
}

void TQMCaptureRun::Report(int code, const QString& text) {
    engine_.RaiseError(code, text);
}

// Returns false for a null element or when the graph gives back an empty name for it. Plugin hooks
// run only after a successful add and only when hook is true, so the internal helper elements pass
// false.
bool TQMCaptureRun::Add(const ElementRef& filter, const QString& name, bool hook) {
    if (!filter || Graph.AddFilter(filter, name).isEmpty())
        return false;
    if (hook)
        RunPluginHook(filter, name);
    return true;
}

// For each plugin whose FilterName equals the element's name (case-sensitive), the library is
// loaded, the entry point is resolved by name and called with the element and Parameter, and then
// the library is unloaded. A load or resolve failure is reported and the next plugin is tried, and
// several plugins may match one name.
void TQMCaptureRun::RunPluginHook(const ElementRef& filter, const QString& name) {
    if (!P.Plugins_Enabled)
        return;
    for (const TQMPlugin& plugin : engine_.Plugins()) {
        if (plugin.FilterName != name)
            continue;
        QLibrary library(plugin.LibraryPath);
        if (!library.load()) {
            Report(QM_ERROR_PLUGIN_LOAD, QMErrorTextPlugin(QM_ERROR_PLUGIN_LOAD, name,
                                                           plugin.LibraryPath, plugin.EntryPoint));
            continue;
        }
        using Entry = void (*)(GstElement*, std::uint32_t);
        auto entry =
            reinterpret_cast<Entry>(library.resolve(plugin.EntryPoint.toLatin1().constData()));
        if (!entry)
            Report(QM_ERROR_PLUGIN_METHOD,
                   QMErrorTextPlugin(QM_ERROR_PLUGIN_METHOD, name, plugin.LibraryPath,
                                     plugin.EntryPoint));
        else
            entry(filter.get(), plugin.Parameter);
        library.unload();
    }
}

// Returns true only when both pins exist and the graph links them. A code of 0 makes a failure
// silent. This never sets end_, so each caller decides whether a failed link stops the build.
bool TQMCaptureRun::Connect(Pin& out, Pin& in, int code, BranchPolicy policy) {
    if (out && in && Graph.Connect(out, in, policy))
        return true;
    if (code)
        Report(code);
    return false;
}

// The check is case-insensitive; a listed name is then made by the catalogue, which may still
// return null without a report here.
ElementRef TQMCaptureRun::BindFilter(const QString& name) {
    // A name the catalogue does not list ends the build through Stop.
    if (!engine_.Lists().Filters.contains(name, Qt::CaseInsensitive)) {
        Report(97);
        end_ = TQMBuildEnd::EndThroughStop;
        return {};
    }
    return catalogue::CreateFilter(name);
}

// ---- the build sequence --------------------------------------------------

TQMBuildEnd TQMCaptureRun::Build() {
    // A step that returns false hands back end_ as it stands at that point; debug files are
    // written only after the graph has started.
    const bool screen = IsScreenMode(P.Mode);
    const bool audioMode = IsAudioMode(P.Mode);

    if (screen) {
        if (!AddScreenSource())
            return end_;
    } else if (!audioMode || P.Video_CaptureDevice_IsAudioSource) {
        if (!AddVideoDevice())
            return end_;
    }

    // Audio modes skip the whole video chain, including the frame grabber.
    if (!audioMode && !BuildProcessingChain())
        return end_;

    if ((P.Audio_RecordAudio || P.Audio_PlayAudio) && !AddAudioSource())
        return end_;

    if (P.Network_Streaming_Enabled && !BuildNetworkStreaming())
        return end_;

    if (!BuildPreviewSplitAndOutputs())
        return end_;
    if (!BuildAudioOutputAndPlayback())
        return end_;
    // These three run once every branch exists. The level needs the renderer made by the playback
    // step, and EndOpenOutputs must see every output already linked. The effect list is handed
    // over last, before Run.
    SetAudioRendererLevel();
    EndOpenOutputs();
    HandEffectsToFilter();
    if (!RunGraph())
        return end_;

    if (P.Debug_Mode)
        QMWriteLastRunDebugFiles(Graph, P.Debug_Dir);
    return TQMBuildEnd::Ran;
}

// Failing to make or add the source ends the build directly with Ended, not through Stop. Without
// the control interface the filter keeps its own rectangle, and the source size is not set here.
bool TQMCaptureRun::AddScreenSource() {
    source_ = catalogue::CreateFilterByClsid(QString::fromLatin1(CLSID_QMScreenCapture));
    if (!source_ || !Add(source_, QString::fromLatin1(QMScreenCaptureFriendlyName))) {
        Report(38);
        end_ = TQMBuildEnd::Ended;
        return false;
    }
    ScreenCapture = QueryFilterInterface<IQMScreenCapture>(source_.get());
    if (ScreenCapture) {
        int left = P.Screen_Capture_Left, top = P.Screen_Capture_Top;
        int right = P.Screen_Capture_Right, bottom = P.Screen_Capture_Bottom;
        if (P.Screen_Capture_FullScreen) {
            std::int32_t w = 0, h = 0;
            ScreenCapture->get_DisplaySize(&w, &h);
            left = top = 0;
            right = w;
            bottom = h;
        }
        ScreenCapture->put_CaptureRect(left, top, right, bottom);
        ScreenCapture->put_FrameRate(P.Screen_Capture_FrameRate);
        ScreenCapture->put_GrabMouseCursor(P.Screen_Capture_Grab_Mouse_Cursor);
        // A rectangle from 100,50 to 740,530 gives a 640x480 source, which the resizer's crop
        // arithmetic later reads.
        SourceWidth = right - left;
        SourceHeight = bottom - top;
    }
    // The first output pin becomes the video cursor. The renderer is made now but is linked only
    // when the preview is split.
    video_ = GetPin(source_.get(), PinDirection::Output, 1);
    CreateVideoRenderer();
    return true;
}

// The device must be in the engine's list (case-insensitive) and must bind, or the build ends
// through Stop. A matching device profile may then wire the device and supply both cursors. Only
// when no profile ran does the run set up DV or MPEG devices itself.
bool TQMCaptureRun::AddVideoDevice() {
    const bool audioMode = IsAudioMode(P.Mode);
    if (!engine_.Lists().VideoCaptureDevices.contains(P.Video_CaptureDevice, Qt::CaseInsensitive)) {
        Report(97);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    videoDevice_ = catalogue::BindDevice(DeviceCategory::VideoInput, P.Video_CaptureDevice);
    if (!videoDevice_ || !Add(videoDevice_, P.Video_CaptureDevice)) {
        Report(97);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    source_ = videoDevice_;

    // A device profile wires the device up instead of the engine.
    TQMEngineActionGraph actionGraph(Graph);
    profileContext_.Graph = &actionGraph;
    profileContext_.VideoCapture = TQMEngineActionGraph::Wrap(videoDevice_);
    profileContext_.MPEGAudioDecoder = P.MPEG_Audio_Decoder;
    profileContext_.MPEGVideoDecoder = P.MPEG_Video_Decoder;
    actions_.InstalledFilters = QMInstalledFilterNames();
    // Counts as profiled when at least one profile ran.
    profiled_ =
        QMRunDeviceProfiles(actions_, engine_.DeviceProfiles(), P.Video_CaptureDevice,
                            P.Mode == Mode_Video_Capture, P.OutputFilename, profileContext_) > 0;
    // Cleared at once because it points at the local actionGraph, which ends with this function.
    profileContext_.Graph = nullptr;
    if (profiled_) {
        video_ = TQMEngineActionGraph::PinOf(profileContext_.AnalogVideoOut);
        audio_ = TQMEngineActionGraph::PinOf(profileContext_.AnalogAudioOut);
        if (P.Debug_Mode)
            SaveGraphFile(Graph.pipeline(), QMDebugProfileGraphPath(P.Debug_Dir));
    }

    deviceType_ = QMVideoDeviceType(P.Video_CaptureDevice, videoDevice_.get());
    if (P.Debug_Mode)
        Report(0, QMErrorTextDeviceType(deviceType_));

    // In audio modes a null renderer takes the place of the preview renderer, and its add result
    // is not checked.
    if (audioMode) {
        ElementRef nullRenderer = catalogue::CreateFilter(QStringLiteral("Null Renderer"));
        Add(nullRenderer, QStringLiteral("Null renderer"));
    } else {
        CreateVideoRenderer();
    }

    if (!profiled_) {
        if (deviceType_ == dtDV && !SetUpDVDevice())
            return false;
        if ((deviceType_ == dtMpegAndVideo || deviceType_ == dtDVMpegTape) &&
            !SetUpMpegDevice(deviceType_))
            return false;
    }

    // Report(32) does not end the build; the later steps then see an empty video cursor.
    if (!video_ && !audioMode) {
        if (!FindCapturePin(videoDevice_.get(), video_))
            Report(32);
    }
    // The format is the device's own: a cursor behind a splitter or a
    // demultiplexer carries what the stream holds.
    if (!audioMode && video_ && !profiled_ && video_.filter() == videoDevice_)
        ChooseCaptureFormat();
    return true;
}

// Only the splitter is required: without it the build ends through Stop. A missing transport
// control, a failed capture link, no DV video output or no decoder are reported or skipped, and
// the build goes on with whatever cursor was reached.
bool TQMCaptureRun::SetUpDVDevice() {
    // The transport control of a DV device is its "transport-mode", when it
    // has one.
    DVTransport = WithProperty(videoDevice_.get(), "transport-mode");
    if (!DVTransport)
        Report(24);
    ElementRef splitter = catalogue::CreateFilter(QStringLiteral("DV Splitter"));
    if (!splitter || !Add(splitter, QStringLiteral("DV Splitter"))) {
        Report(25);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    Pin capture;
    FindCapturePin(videoDevice_.get(), capture);
    // With a direct-stream request, the pin that AddDirectStreamBranch returns is what gets linked
    // to the splitter.
    if (WantsDirectStream(dtDV))
        capture = AddDirectStreamBranch(capture);
    Pin in = GetPin(splitter.get(), PinDirection::Input, 1);
    // A failed link here is reported and still returns true, with both cursors unchanged.
    if (!capture || !in || !Graph.ConnectDirect(capture, in)) {
        Report(26);
        return true;
    }
    Pin dvVideo = GetFreePin(splitter.get(), PinDirection::Output, MajorType::Video);
    // The splitter's audio output becomes the audio cursor whether or not sound is recorded.
    audio_ = GetFreePin(splitter.get(), PinDirection::Output, MajorType::Audio);
    if (!dvVideo) {
        Report(27);
        return true;
    }
    video_ = dvVideo;
    if (IsAudioMode(P.Mode))
        return true;
    ElementRef decoder = catalogue::CreateFilter(QStringLiteral("DV Video Decoder"));
    if (!decoder || !Add(decoder, QStringLiteral("DV Video Decoder")))
        return true;
    // libav's decoder does the four resolutions through "lowres".
    if (HasProperty(decoder.get(), "lowres"))
        g_object_set(decoder.get(), "lowres", int(P.DV_Decoder_Video_Resolution), nullptr);
    else if (P.DV_Decoder_Video_Resolution != DVR_FULL)
        Report(156);
    // If the decoder does not link, the video cursor stays on the splitter's DV video output.
    Pin decIn = GetPin(decoder.get(), PinDirection::Input, 1);
    if (Graph.Connect(dvVideo, decIn))
        video_ = GetPin(decoder.get(), PinDirection::Output, 1);
    return true;
}

// An optional internal encoder goes through the catalogue check and is fed from the capture pin.
// The demultiplexer is then required and reads the device's MPEG stream output. Setup codes and a
// missing video output are reported without ending the build, and both cursors take whatever the
// setup filled in, possibly nothing.
bool TQMCaptureRun::SetUpMpegDevice(int deviceType) {
    if (!P.Video_CaptureDevice_InternalMPEGEncoder_Name.isEmpty()) {
        ElementRef encoder = BindFilter(P.Video_CaptureDevice_InternalMPEGEncoder_Name);
        if (!encoder)
            return false;
        Add(encoder, P.Video_CaptureDevice_InternalMPEGEncoder_Name);
        Pin capture;
        FindCapturePin(videoDevice_.get(), capture);
        Pin in = GetPin(encoder.get(), PinDirection::Input, 1);
        if (!capture || !in || !Graph.Connect(capture, in)) {
            Report(124);
            end_ = TQMBuildEnd::EndThroughStop;
            return false;
        }
    }
    ElementRef demux = catalogue::CreateFilter(QStringLiteral("MPEG-2 Demultiplexer"));
    if (!demux || !Add(demux, QStringLiteral("MPEG Demultiplexer"))) {
        Report(29);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    Pin stream;
    // The first device output, in pin order, that is an MPEG stream is used; if none qualifies,
    // stream stays empty for the demux setup.
    for (const Pin& p : gst::EnumPins(videoDevice_.get())) {
        if (p.direction() == PinDirection::Output && QMIsMpegStreamPin(p)) {
            stream = p;
            break;
        }
    }
    if (WantsDirectStream(deviceType))
        stream = AddDirectStreamBranch(stream);
    TQMMpeg2DemuxSlots demuxSlots;
    // Names are trimmed so that surrounding spaces in the settings are ignored.
    const int code = SetupMPEG2Demux(Graph, demux.get(), stream, P.MPEG_Video_Decoder.trimmed(),
                                     P.MPEG_Audio_Decoder.trimmed(), demuxSlots);
    if (code)
        Report(code);
    if (!demuxSlots.VideoPin)
        Report(31);
    video_ = demuxSlots.VideoPin;
    audio_ = demuxSlots.AudioPin;
    return true;
}

// Refreshes the engine's format list, picks a format by the settings and holds the device pad to
// it with a capsfilter at the requested frame rate. Every refusal reports 33 when UseBest is set,
// otherwise 34, and leaves the cursor on the device pad, so no format is forced.
void TQMCaptureRun::ChooseCaptureFormat() {
    engine_.Video_CaptureDevice_Formats_Refresh();
    const QList<TQMVideoCaptureFormat>& formats = engine_.Lists().VideoCaptureFormats;
    const TQMVideoCaptureFormat* chosen =
        QMChooseVideoCaptureFormat(formats, P.Video_CaptureFormat_UseBest, P.Video_CaptureFormat);
    const int refused = P.Video_CaptureFormat_UseBest ? 33 : 34;
    if (!chosen) {
        Report(refused);
        return;
    }
    // With UseBest, the chosen size is recorded even if the format is refused further on.
    if (P.Video_CaptureFormat_UseBest) {
        SourceWidth = chosen->Width;
        SourceHeight = chosen->Height;
    }
    auto caps = gst::CapsRef::adopt(gst_caps_from_string(chosen->Caps.toUtf8().constData()));
    if (!caps || gst_caps_is_empty(caps.get())) {
        Report(refused);
        return;
    }
    caps = gst::CapsRef::adopt(gst_caps_copy(caps.get()));
    int num = 1, den = 1;
    QMFrameRateFraction(P.Video_FrameRate, num, den);
    // Replaces whatever rate the listed caps carried, so 29.97 becomes 30000/1001.
    gst_caps_set_simple(caps.get(), "framerate", GST_TYPE_FRACTION, num, den, nullptr);
    // The size and rate are the device's to give; the list also offers each
    // size as RGB, which the graph converts to from the device's layout.
    gst::CapsRef anyLayout = gst::CapsRef::adopt(gst_caps_copy(caps.get()));
    // Only the copy used for the check loses its format, so a device that gives the size and rate
    // in another pixel layout still passes. The capsfilter keeps the full caps.
    gst_structure_remove_field(gst_caps_get_structure(anyLayout.get(), 0), "format");
    gst::CapsRef offered = PadCaps(video_);
    if (!offered || !gst_caps_can_intersect(offered.get(), anyLayout.get())) {
        Report(refused);
        return;
    }
    ElementRef format = MakeCapsFilter(caps);
    if (!Add(format, P.Video_CaptureDevice + QStringLiteral(" Format"), false))
        return;
    Pin in = GetPin(format.get(), PinDirection::Input, 1);
    // Graph.Connect rather than ConnectDirect, so conversion may be added. On failure the
    // capsfilter is removed so that no unlinked filter stays in the graph.
    if (!Graph.Connect(video_, in)) {
        Graph.RemoveFilter(format);
        Report(refused);
        return;
    }
    video_ = GetPin(format.get(), PinDirection::Output, 1);
    SourceWidth = chosen->Width;
    SourceHeight = chosen->Height;
}

// The renderer kind indexes choices, so the TQMVideoRenderer values must match this table's order.
// Plugin hooks run only for a real renderer. On failure rendererIn_ is never set, so no preview
// gets linked.
void TQMCaptureRun::CreateVideoRenderer() {
    // Without a window to draw into, the preview has nowhere to go.
    RendererKind = window_ ? P.Video_Renderer : VR_NONE;
    struct Choice {
        const char* name;
        const char* filter;
        int missing; // the code when it cannot be made
    };
    static const Choice choices[] = {{"Video Renderer", "Video Renderer", 93},
                                     {"VMR9", "Video Mixing Renderer 9", 0},
                                     {"EVR", "Enhanced Video Renderer", 100},
                                     {"NULL Renderer", "Null Renderer", 0}};
    const Choice& c = choices[RendererKind];
    videoRenderer_ = catalogue::CreateFilter(QString::fromLatin1(c.filter));
    if (!videoRenderer_ ||
        !Add(videoRenderer_, QString::fromLatin1(c.name), RendererKind != VR_NONE)) {
        videoRenderer_.reset();
        // A code of 0, as for VMR9 and the null renderer, leaves the failure unreported.
        if (c.missing)
            Report(c.missing);
        return;
    }
    rendererIn_ = GetPin(videoRenderer_.get(), PinDirection::Input, 1);
    // Only a renderer that has a window wrapper gets bound to the handle and to the preview size
    // callback.
    VideoWindow = TQMVideoWindow::Of(videoRenderer_.get());
    if (VideoWindow) {
        VideoWindow->OnVideoSize = OnPreviewVideoSize;
        VideoWindow->SetWindowHandle(window_);
    }
}

// ---- processing chain ----------------------------------------------------

bool TQMCaptureRun::BuildProcessingChain() {
    // Each insert moves video_ past itself when it links. Only the resizer can stop the build
    // here, because InsertFrameGrabber returns true on every path.
    if (P.Deinterlace_Use)
        InsertDeinterlacer();
    if (P.MotionDetection_Enabled)
        InsertMotionDetection();
    if (P.Video_ResizeOrCrop_Enabled && !InsertResizer())
        return false;
    if (P.Video_UseEffects)
        InsertEffects();
    InsertCustomFilters();
    return InsertFrameGrabber();
}

// A missing control interface is reported with 142, but the filter stays in the graph with its own
// defaults and is still linked.
void TQMCaptureRun::InsertDeinterlacer() {
    ElementRef filter = catalogue::CreateFilterByClsid(QString::fromLatin1(CLSID_NQDeinterlace));
    if (!filter || !Add(filter, QStringLiteral("NQ Deinterlace"), false)) {
        Report(141);
        return;
    }
    if (auto* control = QueryFilterInterface<INQDeinterlace>(filter.get())) {
        control->put_InterpolationMode(P.Deinterlace_InterpolationMode);
        control->put_Threshold(P.Deinterlace_Threshold);
        control->put_Denoise(P.Deinterlace_Denoise);
        // DeinterlaceAll is the inverse of the motion-detection setting.
        control->put_DeinterlaceAll(!P.Deinterlace_MotionDetection);
    } else {
        Report(142);
    }
    Pin in = GetPin(filter.get(), PinDirection::Input, 1);
    if (Graph.Connect(video_, in))
        video_ = GetPin(filter.get(), PinDirection::Output, 1);
}

// A detector that is missing or does not connect is left out without a word.
void TQMCaptureRun::InsertMotionDetection() {
    ElementRef filter =
        catalogue::CreateFilterByClsid(QString::fromLatin1(CLSID_QMMotionDetection));
    if (!filter || !Add(filter, QStringLiteral("Motion Detection"), false))
        return;
    // The engine is the callback context, so the destructor clears the callback. MotionDetection
    // and MotionElement are kept only when the interface exists, and a detector without it still
    // sits in the stream unconfigured.
    if (auto* control = QueryFilterInterface<IQMMotDetConfig>(filter.get())) {
        control->put_Callback(TQMCaptureEngine::MotionCallback);
        control->put_CallbackContext(&engine_);
        // Always true here, since this insert runs only when detection is enabled.
        control->put_Enabled(P.MotionDetection_Enabled);
        control->put_CompareChannels(P.MotionDetection_Compare_Red, P.MotionDetection_Compare_Green,
                                     P.MotionDetection_Compare_Blue,
                                     P.MotionDetection_Compare_Greyscale);
        control->put_HighlightEnabled(P.MotionDetection_Highlight_Enabled);
        control->put_HighlightColor(P.MotionDetection_Highlight_Color);
        control->put_HighlightThreshold(P.MotionDetection_Highlight_Threshold);
        control->put_MatrixWidth(P.MotionDetection_Matrix_Width);
        control->put_MatrixHeight(P.MotionDetection_Matrix_Height);
        control->put_FrameInterval(P.MotionDetection_FrameInterval);
        control->put_DropFramesEnabled(P.MotionDetection_DropFrames_Enabled);
        control->put_DropFramesThreshold(P.MotionDetection_DropFrames_Threshold);
        MotionDetection = control;
        MotionElement = filter;
    }
    Pin in = GetPin(filter.get(), PinDirection::Input, 1);
    if (Graph.Connect(video_, in))
        video_ = GetPin(filter.get(), PinDirection::Output, 1);
}

// A resizer that cannot be made ends the build through Stop. One that cannot be added or linked is
// reported and skipped, and the build goes on.
bool TQMCaptureRun::InsertResizer() {
    ElementRef filter = catalogue::CreateFilterByClsid(QString::fromLatin1(CLSID_QMVideoResizer));
    if (!filter) {
        Report(39);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    if (!Add(filter, QStringLiteral("Video Resizer"))) {
        Report(40);
        return true;
    }
    if (auto* control = QueryFilterInterface<IQMResize>(filter.get())) {
        if (P.Video_Resize_NewWidth && P.Video_Resize_NewHeight) {
            control->put_ResizeMode(P.Video_Resize_Mode, P.Video_Resize_LetterBox);
            control->put_Resolution(P.Video_Resize_NewWidth, P.Video_Resize_NewHeight);
        } else {
            // A 640x480 source with crops of 10 left, 20 right, 0 top and 40 bottom gives 610x440;
            // the max keeps each side at least 1 when the crops exceed the source.
            control->put_ResizeMode(rm_CropOnly, false);
            control->put_Resolution(
                std::max(1, SourceWidth - P.Video_Crop_Right - P.Video_Crop_Left),
                std::max(1, SourceHeight - P.Video_Crop_Top - P.Video_Crop_Bottom));
        }
        // The crop margins reach the filter in both modes.
        control->put_Crop(P.Video_Crop_Left, P.Video_Crop_Top, P.Video_Crop_Right,
                          P.Video_Crop_Bottom);
    }
    Pin in = GetPin(filter.get(), PinDirection::Input, 1);
    if (Connect(video_, in, 41))
        video_ = GetPin(filter.get(), PinDirection::Output, 1);
    return true;
}

// The element is kept in effects_ so that HandEffectsToFilter can give it the list later; any
// failure here leaves the stream without effects.
void TQMCaptureRun::InsertEffects() {
    ElementRef filter = catalogue::CreateFilterByClsid(QString::fromLatin1(CLSID_QMVideoEffects));
    if (!filter) {
        Report(42);
        return;
    }
    if (!Add(filter, QStringLiteral("Video Effects"), false)) {
        Report(43);
        return;
    }
    effects_ = filter;
    Pin in = GetPin(filter.get(), PinDirection::Input, 1);
    if (Connect(video_, in, 44))
        video_ = GetPin(filter.get(), PinDirection::Output, 1);
}

// Once the whole graph stands: the effect list goes to the filter, in list order.
void TQMCaptureRun::HandEffectsToFilter() {
    if (!P.Video_UseEffects || !effects_)
        return;
    Effects = QueryFilterInterface<IQMEffects>(effects_.get());
    engine_.Effects().AddAllTo(Effects);
}

// Filters go in in the engine's list order, each named after its catalogue name. Any failure skips
// that filter and keeps the cursor. A filter that links but has no output empties the cursor, so
// every later one then fails to connect with 145.
void TQMCaptureRun::InsertCustomFilters() {
    for (const QString& name : engine_.CustomFilters()) {
        ElementRef filter = catalogue::CreateFilter(name);
        if (!filter || !Add(filter, QStringLiteral("Custom ") + name, false)) {
            Report(143);
            continue;
        }
        Pin in = GetPin(filter.get(), PinDirection::Input, 1);
        if (!in) {
            Report(144);
            continue;
        }
        if (!Connect(video_, in, 145))
            continue;
        video_ = GetPin(filter.get(), PinDirection::Output, 1);
        if (!video_)
            Report(146);
    }
}

// A grabber that cannot be made is skipped without a report. It gets the engine's frame callbacks
// and is attached before it is linked.
bool TQMCaptureRun::InsertFrameGrabber() {
    grabberElement_ = catalogue::CreateFilter(QStringLiteral("Sample Grabber"));
    if (!grabberElement_ || !Add(grabberElement_, QStringLiteral("Sample Grabber"), false))
        return true;
    TQMFrameGrabber::Settings settings;
    settings.Enabled = P.Frame_Grabber_Enabled;
    settings.DifferenceValue = P.Video_Changed_Frame_Difference_Value;
    settings.DifferentialFrame = P.Video_Changed_Frame_Get_Differential_Frame;
    settings.OnFrame = engine_.OnFrame;
    settings.OnChangedFrame = engine_.OnChangedFrame;
    Grabber = std::make_unique<TQMFrameGrabber>(std::move(settings));
    Grabber->Attach(grabberElement_);
    Pin in = GetPin(grabberElement_.get(), PinDirection::Input, 1);

    // A direct link is tried first, then one where the graph may add conversion. A failure is
    // reported, the graph is saved in debug mode, and the cursor keeps its place.
    if (P.Video_Use_Compression) {
        if (video_ && (Graph.ConnectDirect(video_, in) || Graph.Connect(video_, in))) {
            video_ = GetPin(grabberElement_.get(), PinDirection::Output, 1);
        } else {
            if (P.Debug_Mode)
                SaveGraphFile(Graph.pipeline(), QMDebugGrabberGraphPath(P.Debug_Dir));
            Report(129);
        }
        return true;
    }
    // On a side branch, so the recorded stream passes the tee unchanged.
    ElementRef tee = catalogue::CreateFilter(QStringLiteral("Infinite Pin Tee Filter"));
    if (!tee || !Add(tee, QStringLiteral("SG Inf Tee"), false))
        return true;
    Pin teeIn = GetPin(tee.get(), PinDirection::Input, 1);
    if (!Connect(video_, teeIn, 138))
        return true;
    // Output 1 feeds the grabber, which ends in its own null renderer and is marked as a side
    // branch. Output 2 becomes the cursor whether or not that branch linked.
    Pin first = GetPin(tee.get(), PinDirection::Output, 1);
    if (Connect(first, in, 139, BranchPolicy::Preview)) {
        Graph.AddSideBranch(first);
        ElementRef sink = catalogue::CreateFilter(QStringLiteral("Null Renderer"));
        Add(sink, QStringLiteral("SG Null Renderer"), false);
        Pin out = GetPin(grabberElement_.get(), PinDirection::Output, 1);
        Pin sinkIn = GetPin(sink.get(), PinDirection::Input, 1);
        Connect(out, sinkIn, 140);
    }
    video_ = GetPin(tee.get(), PinDirection::Output, 2);
    return true;
}

// ---- audio source --------------------------------------------------------

bool TQMCaptureRun::AddAudioSource() {
    // A cursor already set by a DV splitter, an MPEG demultiplexer or a profile is kept as it is,
    // with no format choice and no buffer setup.
    if (audio_)
        return true;
    const bool fromVideo = P.Video_CaptureDevice_IsAudioSource;
    ElementRef device;
    // With the video device as the sound source, it is added here if no earlier step added it,
    // which happens in the screen modes.
    if (fromVideo) {
        if (!videoDevice_ && !AddVideoDevice())
            return false;
        device = videoDevice_;
    } else {
        if (!engine_.Lists().AudioCaptureDevices.contains(P.Audio_CaptureDevice,
                                                          Qt::CaseInsensitive)) {
            Report(97);
            end_ = TQMBuildEnd::EndThroughStop;
            return false;
        }
        device = catalogue::BindDevice(DeviceCategory::AudioInput, P.Audio_CaptureDevice);
        if (!device || !Add(device, P.Audio_CaptureDevice)) {
            Report(97);
            end_ = TQMBuildEnd::EndThroughStop;
            return false;
        }
        // audioSource_ marks a separate audio device, and ChooseAudioFormat names its capsfilter
        // after whichever device supplies the sound.
        audioSource_ = device;
    }
    // Free output pins are checked in pin order against each of these types, and the first match
    // becomes the audio cursor.
    static const MajorType kinds[] = {MajorType::Audio,         MajorType::Interleaved,
                                      MajorType::AnalogAudio,   MajorType::Null,
                                      MajorType::Mpeg2Pack,     MajorType::Mpeg2Pes,
                                      MajorType::Mpeg2Sections, MajorType::Mpeg1SystemStream};
    for (const Pin& pin : gst::EnumPins(device.get())) {
        if (pin.direction() != PinDirection::Output || pin.isConnected())
            continue;
        for (MajorType k : kinds) {
            if (PinHasMajorType(pin, k)) {
                audio_ = pin;
                break;
            }
        }
        if (audio_)
            break;
    }
    // Finding no such pin ends the build directly: 46 for the video device, 45 for an audio
    // device.
    if (!audio_) {
        Report(fromVideo ? 46 : 45);
        end_ = TQMBuildEnd::Ended;
        return false;
    }
    ChooseAudioFormat();
    // The input line is set only for a separate audio device, and only when its trimmed name is
    // one that the device lists.
    if (!fromVideo && !P.Audio_CaptureLine.trimmed().isEmpty() &&
        QMAudioInputLines(P.Audio_CaptureDevice).contains(P.Audio_CaptureLine.trimmed()))
        QMEnableAudioInputLine(P.Audio_CaptureDevice, P.Audio_CaptureLine);
    // Buffers are sized on the device element, not on the format filter.
    SetAudioBuffers(device.get());
    return true;
}

// With UseBest, only raw-audio types with caps count. A later type replaces the pick when both its
// bits and channels are at least the best so far, so ties go to the later one. For 16-bit stereo
// followed by 24-bit mono, the first is kept, since 1 < 2. Otherwise the type's text must equal
// the setting exactly.
void TQMCaptureRun::ChooseAudioFormat() {
    const std::vector<gst::MediaType> types = gst::EnumMediaTypes(audio_);
    const gst::MediaType* chosen = nullptr;
    if (P.Audio_CaptureFormat_UseBest) {
        int bestBits = 0, bestChannels = 0;
        for (const gst::MediaType& t : types) {
            if (t.major != MajorType::Audio || !t.caps)
                continue;
            const GstStructure* s = gst_caps_get_structure(t.caps.get(), 0);
            const int bits = BitsOf(s), channels = ChannelsOf(s);
            if (!chosen || (bits >= bestBits && channels >= bestChannels)) {
                if (bits >= bestBits && channels >= bestChannels) {
                    bestBits = bits;
                    bestChannels = channels;
                }
                chosen = &t;
            }
        }
    } else {
        for (const gst::MediaType& t : types) {
            if (t.text == P.Audio_CaptureFormat) {
                chosen = &t;
                break;
            }
        }
    }
    const int refused = P.Audio_CaptureFormat_UseBest ? 47 : 48;
    if (!chosen) {
        Report(refused);
        return;
    }
    // Within the chosen format, the rate and channels asked for when the
    // device can give them.
    gst::CapsRef caps = CapsOf(gst_caps_get_structure(chosen->caps.get(), 0));
    auto wanted = gst::CapsRef::adopt(gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT,
                                                          P.Audio_SampleRate, "channels",
                                                          G_TYPE_INT, P.Audio_Channels, nullptr));
    // A format with a rate of [8000, 96000] and channels of [1, 2], intersected with 44100 Hz
    // stereo, gives exactly that. A fixed 48000 Hz format has no overlap, so it is used as listed.
    auto preferred = gst::CapsRef::adopt(gst_caps_intersect(caps.get(), wanted.get()));
    if (preferred && !gst_caps_is_empty(preferred.get()))
        caps = preferred;
    // ANY caps would constrain nothing, so no filter is added and the cursor stays where it was.
    if (gst_caps_is_any(caps.get()))
        return;
    ElementRef format = MakeCapsFilter(caps);
    const QString name = (audioSource_ ? P.Audio_CaptureDevice : P.Video_CaptureDevice) +
                         QStringLiteral(" Audio Format");
    if (!Add(format, name, false))
        return;
    Pin in = GetPin(format.get(), PinDirection::Input, 1);
    // Only a direct link is tried, so the pin itself must accept these caps. On failure the filter
    // is removed and the pin stays the cursor.
    if (!Graph.ConnectDirect(audio_, in)) {
        Graph.RemoveFilter(format);
        Report(refused);
        return;
    }
    audio_ = GetPin(format.get(), PinDirection::Output, 1);
}

// latency-time and buffer-time are in microseconds: 50000 is 50 ms, and a buffer-time under 100 ms
// is raised to 200 ms. A source with samplesperbuffer instead gets 50 ms of samples, so 44100 Hz
// gives 2205, with a minimum of 1.
void TQMCaptureRun::SetAudioBuffers(GstElement* source) {
    // 50 ms of sound per buffer.
    if (ElementRef e = WithProperty(source, "latency-time")) {
        g_object_set(e.get(), "latency-time", gint64(50000), nullptr);
        gint64 bufferTime = 0;
        g_object_get(e.get(), "buffer-time", &bufferTime, nullptr);
        if (bufferTime < 100000)
            g_object_set(e.get(), "buffer-time", gint64(200000), nullptr);
    } else if (ElementRef t = WithProperty(source, "samplesperbuffer")) {
        g_object_set(t.get(), "samplesperbuffer",
                     std::max(1, static_cast<int>(std::lround(P.Audio_SampleRate * 0.05))),
                     nullptr);
    }
}

// ---- preview split, outputs and run ---------------------------------------

bool TQMCaptureRun::BuildPreviewSplitAndOutputs() {
    // Capture modes split the video between preview and file and then build the file output.
    // Preview modes link the cursor straight to the renderer. Any other mode returns true with no
    // video linked here.
    const TQMMode mode = P.Mode;
    if (mode == Mode_Video_Capture || mode == Mode_Screen_Capture) {
        if (videoInfTee_) {
            // The network's tee splits the pictures already: the preview
            // takes the cursor, the file a further output.
            if (rendererIn_ && video_ && Connect(video_, rendererIn_, 68, BranchPolicy::Preview))
                Graph.AddSideBranch(video_);
            video_ = GetFreePin(videoInfTee_.get(), PinDirection::Output, MajorType::Null);
            if (video_)
                video_.materialise();
        } else {
            SplitPreview();
        }
        // A file of sound alone, or of the device's own stream, records no
        // pictures from here.
        if (video_ && !QMIsAudioOnlyFormat(P.OutputFormat) && !directStream_)
            Graph.AddRecordGate(video_, true);
        return BuildVideoOutput();
    }
    if (mode == Mode_Video_Preview || mode == Mode_Screen_Preview) {
        if (video_ && rendererIn_)
            Connect(video_, rendererIn_, 130, BranchPolicy::Preview);
    }
    return true;
}

// Output 1 carries the recorded stream onward, and output 2 is marked as a side branch and feeds
// the preview. A tee that cannot be added or linked is reported with 67 and the cursor stays put,
// so no preview is linked.
void TQMCaptureRun::SplitPreview() {
    videoTee_ = catalogue::CreateFilter(QStringLiteral("Smart Tee"));
    if (!Add(videoTee_, QStringLiteral("Video Smart Tee"))) {
        Report(67);
        return;
    }
    Pin in = GetPin(videoTee_.get(), PinDirection::Input, 1);
    if (Connect(video_, in, 67)) {
        Pin preview = GetPin(videoTee_.get(), PinDirection::Output, 2);
        Graph.AddSideBranch(preview);
        if (rendererIn_)
            Connect(preview, rendererIn_, 68, BranchPolicy::Preview);
        video_ = GetPin(videoTee_.get(), PinDirection::Output, 1);
    }
}

// Playback needs the output device to be in the engine's list and to bind, or the build ends
// through Stop. Outside recording in a capture mode, the renderer takes audio_ directly.
bool TQMCaptureRun::BuildAudioOutputAndPlayback() {
    if (!audio_ || (!P.Audio_RecordAudio && !P.Audio_PlayAudio))
        return true;
    const bool capture = IsCaptureMode(P.Mode);
    if (P.Audio_PlayAudio) {
        if (!engine_.Lists().AudioOutputDevices.contains(P.Audio_OutputDevice,
                                                         Qt::CaseInsensitive)) {
            Report(97);
            end_ = TQMBuildEnd::EndThroughStop;
            return false;
        }
        audioRenderer_ = catalogue::BindDevice(DeviceCategory::AudioRenderer, P.Audio_OutputDevice);
        if (!audioRenderer_ || !Add(audioRenderer_, P.Audio_OutputDevice)) {
            Report(97);
            end_ = TQMBuildEnd::EndThroughStop;
            return false;
        }
    }
    Pin playback = audio_;
    if (capture && P.Audio_RecordAudio) {
        if (!BuildAudioOutput())
            return false;
        // Playback takes the second output of whichever tee the audio output made, or a free
        // inf-tee output if that one is taken. With no tee the pin is emptied, so the sound is
        // recorded but not played.
        if (audioTee_) {
            playback = GetPin(audioTee_.get(), PinDirection::Output, 2);
        } else if (audioInfTee_) {
            playback = GetPin(audioInfTee_.get(), PinDirection::Output, 2);
            if (playback.isConnected())
                playback = GetFreePin(audioInfTee_.get(), PinDirection::Output, MajorType::Null);
        } else {
            playback = Pin();
        }
    }
    if (P.Audio_PlayAudio && audioRenderer_ && playback) {
        Pin in = GetPin(audioRenderer_.get(), PinDirection::Input, 1);
        // With the smart tee the branch is marked before linking; with only the inf tee it is
        // marked once the link succeeds.
        if (audioTee_)
            Graph.AddSideBranch(playback);
        if (Graph.Connect(playback, in, BranchPolicy::Preview) && !audioTee_ && audioInfTee_)
            Graph.AddSideBranch(playback);
    }
    return true;
}

// A volume of 0..1000 maps to -10000..0 hundredths of a dB and then to 10^(v/2000): 1000 gives
// 1.0, 500 gives about 0.0032 and 0 gives 0.00001. A renderer without a volume property is
// reported and keeps its own level, and a nonzero balance is reported but not applied.
void TQMCaptureRun::SetAudioRendererLevel() {
    if (!audioRenderer_)
        return;
    // Hundredths of a decibel, as the level is kept, to a linear volume.
    const int volume = std::clamp(engine_.AudioVolume(), 0, 1000) * 10 - 10000;
    if (!HasProperty(audioRenderer_.get(), "volume")) {
        Report(96);
        return;
    }
    g_object_set(audioRenderer_.get(), "volume", std::pow(10.0, volume / 2000.0), nullptr);
    if (engine_.AudioBalance() != 0)
        Report(95);
}

// All open pins are gathered before any sink is added, so the walk sees the graph as it stood.
// Only pins with a real pad count, and a sink that cannot be added leaves its output open.
void TQMCaptureRun::EndOpenOutputs() {
    // An output nothing takes (the sound of a camcorder recorded without
    // sound, say) must not stall or fail its stream: it ends in a null
    // renderer.
    std::vector<Pin> open;
    for (const ElementRef& e : Graph.Filters()) {
        for (const Pin& pin : gst::EnumPins(e.get())) {
            if (pin.direction() == PinDirection::Output && pin.pad() && !pin.isConnected())
                open.push_back(pin);
        }
    }
    for (Pin& pin : open) {
        ElementRef sink = catalogue::CreateFilter(QStringLiteral("Null Renderer"));
        if (!Add(sink, QStringLiteral("NULL Renderer"), false))
            continue;
        Pin in = GetPin(sink.get(), PinDirection::Input, 1);
        Graph.ConnectDirect(pin, in);
    }
}

bool TQMCaptureRun::RunGraph() {
    if (!Graph.Run()) {
        // The bus says why; the engine reports it and stops.
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    return true;
}
