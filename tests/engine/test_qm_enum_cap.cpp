/*
 * Exercises device, format, frame-rate and codec enumeration of the capture engine, and builds
 * small filter graphs from the same catalogue calls to show that listed devices really stream.
 * Most tests drive a TQMCaptureEngine through the Capture helper. They set a device property, call
 * the matching *_Refresh method, then read the engine's Lists() and the error codes collected from
 * OnError. Lower-level helpers such as QMFrameRateRange, QMVideoDeviceType, BindDevice,
 * CreateFilter and FilterGraph are checked directly, so a failure points at one layer. One test
 * removes a registry feature and must put it back before the process goes on.
 */
#include "QMCaptureEngine.h"
#include "catalogue/CodecCatalogue.h"
#include "catalogue/DeviceCatalogue.h"
#include "catalogue/FilterCatalogue.h"
#include "graph/GstInit.h"
#include "qm_ds_adds_cap.h"
#include "qm_enum_cap.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

using namespace tandrel;
using namespace tandrel::gst;
using namespace tandrel::catalogue;

// Lets gtest print QString values in failure messages as quoted UTF-8 text.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Builds the decimal texts of every integer from `from` to `to`, both ends included. Range(15, 25)
// gives eleven entries, and a `from` greater than `to` gives an empty list.
QStringList Range(int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out;
}

// A capture engine with its own device enumerator, plus every error code it reported, so a test
// can drive the engine and then check for no errors or exactly the expected codes.
struct Capture {
    TQMCaptureEngine engine{std::make_unique<TQMDeviceEnumerator>()};
    std::vector<int> errors;
    Capture() {
        // The lambda captures this, so a Capture must stay where it was built; here it is never
        // copied or moved.
        engine.OnError = [this](int code, const QString&) { errors.push_back(code); };
    }
};

} // namespace

// The first capability decides each device's frame-rate list. A range becomes its whole rates with
// 29.97 where it fits, a single rate stays one entry, and a profile-driven device lists none.
TEST(Enumeration, FrameRatesOfTheFirstCapability) {
    struct Case {
        const char* device;
        QStringList rates;
    } cases[] = {
        {"Tandrel Test Webcam", Range(5, 29) << "29.97"
                                             << "30"},
        {"Tandrel Test Camera 30", {"30"}},
        {"Tandrel Test Camera 15-25", Range(15, 25)},
        // A device profile decides the formats of its device.
        {"AVerMedia USB Analog Capture", {}},
    };
    // One engine is reused for every device, so the final check proves that no device in the table
    // raised an error.
    Capture c;
    for (const Case& k : cases) {
        c.engine.Video_CaptureDevice = k.device;
        // Each refresh replaces the whole list, which is compared as a whole and in order.
        c.engine.Video_CaptureDevice_FrameRates_Refresh();
        EXPECT_EQ(c.engine.Lists().VideoFrameRates, k.rates) << k.device;
    }
    EXPECT_TRUE(c.errors.empty());
}

TEST(Enumeration, FrameRateRangeGoesThroughFrameIntervals) {
    struct Case {
        const char* caps;
        bool ok;
        int low, high;
    } cases[] = {
        {"video/x-raw, framerate=(fraction)[ 5/1, 30/1 ]", true, 5, 30},
        {"video/x-raw, framerate=(fraction)30000/1001", true, 30, 30},
        {"video/x-raw, framerate=(fraction){ 15/1, 30/1, 10/1 }", true, 10, 30},
        // 1/3 frame per second is an interval of 3.3 s: rounds to 0.
        {"video/x-raw, framerate=(fraction)[ 1/3, 60/1 ]", true, 0, 60},
        {"video/x-raw, framerate=(fraction)[ 0/1, 30/1 ]", false, 0, 0},
        {"video/x-raw", false, 0, 0},
    };
    // Caps strings can only be parsed once GStreamer is initialised.
    EnsureInit();
    // A fixed 30000/1001 rate is about 29.97 and yields 30 for both bounds. An unordered list
    // yields its smallest and largest members, 10 and 30. A zero lower bound, or no framerate
    // field at all, makes the call fail.
    for (const Case& k : cases) {
        CapsRef caps = CapsRef::adopt(gst_caps_from_string(k.caps));
        // Starting at -1 would expose a bound that was never written; the bounds are only compared
        // when the call succeeds.
        int low = -1, high = -1;
        EXPECT_EQ(QMFrameRateRange(gst_caps_get_structure(caps.get(), 0), low, high), k.ok)
            << k.caps;
        if (k.ok) {
            EXPECT_EQ(low, k.low) << k.caps;
            EXPECT_EQ(high, k.high) << k.caps;
        }
    }
    // The texts between two whole rates include 29.97 when it lies in range; a reversed pair gives
    // nothing.
    EXPECT_EQ(QMFrameRateTexts(29, 30), QStringList({"29", "29.97", "30"}));
    EXPECT_EQ(QMFrameRateTexts(30, 29), QStringList());
}

// Each device lists its own capabilities first, then the probe sizes it accepted. The probed
// entries are checked in order for their size and for BGR in their text.
TEST(Enumeration, VideoFormatsAreCapabilitiesThenAcceptedProbeSizes) {
    Capture c;
    struct Case {
        const char* device;
        int own;
        QList<QSize> probed;
    } cases[] = {
        {"Tandrel Test Webcam", 4, {{320, 240}, {640, 480}}},
        {"Tandrel Test Camera 30", 2, {{640, 480}}},
        {"AVerMedia USB Analog Capture", 0, {}},
    };
    for (const Case& k : cases) {
        c.engine.Video_CaptureDevice = k.device;
        c.engine.Video_CaptureDevice_Formats_Refresh();
        const auto& formats = c.engine.Lists().VideoCaptureFormats;
        // ASSERT ends the test here on a size mismatch, so the index loop below never reads past
        // the list.
        ASSERT_EQ(formats.size(), k.own + k.probed.size()) << k.device;
        QStringList texts;
        for (int i = 0; i < formats.size(); ++i) {
            texts << formats[i].Text;
            if (i >= k.own) {
                EXPECT_EQ(QSize(formats[i].Width, formats[i].Height), k.probed[i - k.own]);
                EXPECT_TRUE(formats[i].Text.contains("BGR")) << formats[i].Text.toStdString();
            }
        }
        // If removing duplicates leaves the count unchanged, every format text is distinct.
        texts.removeDuplicates();
        EXPECT_EQ(texts.size(), formats.size()) << "texts are unique";
    }
    // An unknown device leaves no formats and adds one error. Because the same engine ran all
    // cases, a single code also proves the known devices raised none.
    c.engine.Video_CaptureDevice = "No Such Camera";
    c.engine.Video_CaptureDevice_Formats_Refresh();
    EXPECT_EQ(c.engine.Video_CaptureDevice_Formats_GetCount(), 0);
    EXPECT_EQ(c.errors, std::vector<int>({14}));
}

// A crossbar is not listed among video inputs, yet DeviceNames lists both crossbars of its own
// category, in that order.
TEST(Enumeration, DeviceAndCodecLists) {
    Capture c;
    const QStringList video = c.engine.Lists().VideoCaptureDevices;
    for (const char* name :
         {"Tandrel Test Webcam", "AVerMedia USB Analog Capture", "V-One Bali Device"})
        EXPECT_TRUE(video.contains(name)) << name;
    EXPECT_FALSE(video.contains("AVerMedia USB Analog Crossbar"));
    EXPECT_TRUE(c.engine.Lists().AudioCaptureDevices.contains("Tandrel Test Microphone"));
    EXPECT_TRUE(c.engine.Lists().AudioOutputDevices.contains("Tandrel Test Speakers"));
    EXPECT_TRUE(c.engine.Lists().TVTuners.contains("V-One Bali TvTuner"));
    EXPECT_EQ(DeviceNames(DeviceCategory::Crossbar),
              QStringList({"AVerMedia USB Analog Crossbar", "V-One Bali Crossbar"}));
    // Index 0 of the audio codec list is expected to be PCM.
    EXPECT_EQ(c.engine.Audio_Codecs(0), "PCM");
    EXPECT_GT(c.engine.Video_Codecs_GetCount(), 0);
    EXPECT_TRUE(c.engine.Lists().Filters.contains("Smart Tee"));
    // Our own filters are made by class identifier too.
    EXPECT_TRUE(CreateFilterByClsid("{ce3c7546-d1df-451e-bcbb-8dfcaacaf319}"));
    EXPECT_TRUE(CreateFilterByClsid("{46E281B9-4143-4BCA-A8D5-0ED5F03A923C}"));
    EXPECT_FALSE(CreateFilterByClsid("{00000000-0000-0000-0000-000000000000}"));

    // FilterCodecNames keeps the input order but drops the DMO entries and the one without a name,
    // leaving two of the five.
    EXPECT_EQ(FilterCodecNames({"Microsoft Video 1", "WMVideo8 Encoder DMO", "[no name] codec",
                                "DMO", "Cinepak"}),
              QStringList({"Microsoft Video 1", "Cinepak"}));
}

// For every usable video and audio codec, the caps its source pad can produce must intersect the
// sink caps of at least one pad template on each claimed container's muxer. A catalogue entry
// therefore cannot promise a container whose muxer refuses it.
TEST(Enumeration, EveryUsableCodecFitsItsContainers) {
    EnsureInit();
    for (CodecKind kind : {CodecKind::Video, CodecKind::Audio}) {
        for (const CodecEntry* e : UsableCodecs(kind)) {
            ElementRef codec = CreateCodec(kind, e->name);
            ASSERT_TRUE(codec) << e->name;
            // The pad and the queried caps are adopted because both GStreamer calls return a new
            // reference.
            auto src = PadRef::adopt(gst_element_get_static_pad(codec.get(), "src"));
            CapsRef produced = CapsRef::adopt(gst_pad_query_caps(src.get(), nullptr));
            for (const QString& container : e->containers) {
                auto mux =
                    ElementRef::sink(gst_element_factory_make(ContainerMuxer(container), nullptr));
                ASSERT_TRUE(mux) << container.toStdString();
                bool fits = false;
                // The template list belongs to the element class and is walked without freeing it.
                // Only sink templates count, and once one fits, the || skips further
                // intersections.
                for (GList* l =
                         gst_element_class_get_pad_template_list(GST_ELEMENT_GET_CLASS(mux.get()));
                     l; l = l->next) {
                    auto* t = GST_PAD_TEMPLATE(l->data);
                    if (GST_PAD_TEMPLATE_DIRECTION(t) != GST_PAD_SINK)
                        continue;
                    CapsRef accepted = CapsRef::adopt(gst_pad_template_get_caps(t));
                    fits = fits || gst_caps_can_intersect(accepted.get(), produced.get());
                }
                EXPECT_TRUE(fits) << e->name << " in " << container.toStdString();
            }
        }
    }
}

// An empty device name is not an error; it just yields no lines.
TEST(Enumeration, AudioInputLinesOfTheTestMicrophone) {
    Capture c;
    c.engine.Audio_CaptureDevice = "";
    c.engine.Audio_CaptureDevice_Lines_Refresh();
    EXPECT_EQ(c.engine.Audio_CaptureDevice_Lines_GetCount(), 0);
    EXPECT_TRUE(c.errors.empty());

    c.engine.Audio_CaptureDevice = "tandrel test microphone"; // bound without regard to case
    c.engine.Audio_CaptureDevice_Lines_Refresh();
    EXPECT_EQ(c.engine.Lists().AudioCaptureDeviceLines, QStringList({"Microphone", "Line In"}));
    // Surrounding spaces in the line name do not prevent a match, while a line the device lacks is
    // refused.
    EXPECT_TRUE(QMEnableAudioInputLine("Tandrel Test Microphone", " Line In "));
    EXPECT_FALSE(QMEnableAudioInputLine("Tandrel Test Microphone", "Aux"));

    // Formats are read from the bound microphone; two are expected.
    c.engine.Audio_CaptureDevice_Formats_Refresh();
    EXPECT_EQ(c.engine.Audio_CaptureDevice_Formats_GetCount(), 2);

    // A name that matches no device reports exactly one error, since the empty-name case above
    // added none.
    c.engine.Audio_CaptureDevice = "No Such Microphone";
    c.engine.Audio_CaptureDevice_Lines_Refresh();
    EXPECT_EQ(c.errors, std::vector<int>({15}));
}

// A source without selectable ports offers a single line carrying its own name, and only that name
// can be enabled.
TEST(Enumeration, SourceWithoutPortsHasOneLineNamedAfterIt) {
    Capture c;
    const QString monitor = "Monitor of Null Output"; // the test sound server's null sink
    bool listed = false;
    // The monitor only exists when the test sound server is running, so the test checks for it
    // first and fails with a hint rather than a confusing list.
    for (int i = 0; i < c.engine.Audio_CaptureDevices_GetCount(); ++i)
        listed = listed || c.engine.Audio_CaptureDevices(i) == monitor;
    ASSERT_TRUE(listed) << "no PulseAudio null sink: run under scripts/test-env.sh";
    c.engine.Audio_CaptureDevice = monitor;
    c.engine.Audio_CaptureDevice_Lines_Refresh();
    EXPECT_EQ(c.engine.Lists().AudioCaptureDeviceLines, QStringList({monitor}));
    EXPECT_TRUE(QMEnableAudioInputLine(monitor, monitor));
    EXPECT_FALSE(QMEnableAudioInputLine(monitor, "Microphone"));
}

// Builds camera, smart tee, null renderer, Motion JPEG codec, AVI muxer and file writer into one
// graph, records for about a second, then checks the file.
TEST(Enumeration, RecordsFromTheTestWebcamThroughTheSmartTee) {
    QTemporaryDir dir;
    const QString file = dir.filePath("webcam.avi");
    FilterGraph g;
    ElementRef cam = BindDevice(DeviceCategory::VideoInput, "Tandrel Test Webcam");
    ASSERT_TRUE(cam);
    ElementRef tee = CreateFilter("Smart Tee");
    ElementRef preview = CreateFilter("Null Renderer");
    ElementRef codec = CreateCodec(CodecKind::Video, "Motion JPEG");
    ElementRef mux = CreateFilter("AVI Mux");
    ElementRef writer = CreateFilter("File Writer");
    // Each AddFilter must hand back the requested name unchanged.
    for (auto& [e, name] : std::vector<std::pair<ElementRef, QString>>{{cam, "Tandrel Test Webcam"},
                                                                       {tee, "Video Smart Tee"},
                                                                       {preview, "NULL Renderer"},
                                                                       {codec, "Motion JPEG"},
                                                                       {mux, "AVI Mux"},
                                                                       {writer, "File Writer"}})
        ASSERT_EQ(g.AddFilter(e, name), name);
    ASSERT_TRUE(SetFileName(writer.get(), file));
    Pin capture;
    ASSERT_TRUE(FindCapturePin(cam.get(), capture));
    // Pin numbers are one-based per direction. The tee's output 1 feeds the codec, and output 2 is
    // its Preview pin.
    Pin teeIn = GetPin(tee.get(), PinDirection::Input, 1);
    ASSERT_TRUE(g.Connect(capture, teeIn));
    Pin previewOut = GetPin(tee.get(), PinDirection::Output, 2);
    EXPECT_EQ(previewOut.name(), "Preview");
    Pin previewIn = GetPin(preview.get(), PinDirection::Input, 1);
    ASSERT_TRUE(g.Connect(previewOut, previewIn));
    Pin captureOut = GetPin(tee.get(), PinDirection::Output, 1);
    Pin codecIn = GetPin(codec.get(), PinDirection::Input, 1);
    ASSERT_TRUE(g.Connect(captureOut, codecIn));
    Pin codecOut = GetPin(codec.get(), PinDirection::Output, 1);
    Pin muxIn = GetFreePin(mux.get(), PinDirection::Input, MajorType::Video);
    ASSERT_TRUE(g.Connect(codecOut, muxIn));
    Pin muxOut = GetPin(mux.get(), PinDirection::Output, 1);
    Pin writerIn = GetPin(writer.get(), PinDirection::Input, 1);
    ASSERT_TRUE(g.ConnectDirect(muxOut, writerIn));
    ASSERT_TRUE(g.Run());
    // A false result after a whole second means no error was posted while recording.
    EXPECT_FALSE(g.WaitMessage(GST_MESSAGE_ERROR, 1000));
    EXPECT_EQ(g.Stop(), StopResult::Finished);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    // The MJPG tag and the idx1 AVI index chunk in the bytes show that the stream was Motion JPEG
    // and that the file was completed by Stop.
    EXPECT_TRUE(data.contains("MJPG"));
    EXPECT_TRUE(data.contains("idx1"));
}

// Binds the five devices of a TV capture profile and wires them as the profile does. It then
// demultiplexes the encoder's MPEG-2 output and counts the pictures that reach a null renderer.
TEST(Enumeration, TvCaptureProfileDevicesWireUpAndDeliverMpeg2) {
    FilterGraph g;
    struct Part {
        DeviceCategory category;
        const char* name;
        ElementRef element;
    } parts[] = {
        {DeviceCategory::VideoInput, "AVerMedia USB Analog Capture", {}},
        {DeviceCategory::Crossbar, "avermedia usb analog crossbar", {}},
        {DeviceCategory::TvTuner, "AVerMedia USB Analog TVTuner", {}},
        {DeviceCategory::TvAudio, "AVerMedia USB Analog TVAudio", {}},
        {DeviceCategory::Encoder, "AVerMedia USB Analog Encoder", {}},
    };
    for (Part& p : parts) {
        // The crossbar's name is given here in lower case, so binding must ignore case.
        p.element = BindDevice(p.category, p.name);
        ASSERT_TRUE(p.element) << p.name;
        g.AddFilter(p.element, p.name);
    }
    // The structured binding names the five parts in table order, so reordering the table would
    // swap them silently.
    auto& [capture, crossbar, tuner, tvAudio, encoder] = parts;
    auto pin = [](const Part& p, PinDirection d, int n) { return GetPin(p.element.get(), d, n); };
    // Looks a pin up by name, giving an empty Pin when none matches.
    auto named = [](const Part& p, const char* name) {
        for (Pin& x : EnumPins(p.element.get()))
            if (x.name() == name)
                return x;
        return Pin();
    };
    const auto out = PinDirection::Output;
    const auto in = PinDirection::Input;
    // The main actions of the first shipped profile.
    struct Link {
        Pin from, to;
    } links[] = {
        {pin(tuner, out, 1), pin(crossbar, in, 1)},
        {pin(tuner, out, 2), pin(tvAudio, in, 1)},
        {pin(tvAudio, out, 1), pin(crossbar, in, 4)},
        {pin(crossbar, out, 1), pin(capture, in, 1)},
        {pin(crossbar, out, 2), pin(capture, in, 2)},
        {named(capture, "Output2"), named(encoder, "Input0")},
        {named(capture, "Output3"), named(encoder, "Input1")},
    };
    // Every link is tried even after one fails, and each failure names both pins.
    for (Link& l : links)
        EXPECT_TRUE(g.Connect(l.from, l.to))
            << l.from.name().toStdString() << " -> " << l.to.name().toStdString();
    ElementRef demux = CreateFilter("MPEG-2 Demultiplexer");
    g.AddFilter(demux, "MPEG Demultiplexer");
    TQMMpeg2DemuxSlots s;
    // SetupMPEG2Demux returns 0 on success and fills s with the demultiplexer's pins; its VideoPin
    // then feeds the sink.
    ASSERT_EQ(SetupMPEG2Demux(g, demux.get(), named(encoder, "Output2"), "MPEG-2 Video Decoder",
                              "MPEG Audio Decoder", s),
              0);
    ElementRef sink = CreateFilter("Null Renderer");
    g.AddFilter(sink, "Preview");
    Pin sinkIn = GetPin(sink.get(), in, 1);
    ASSERT_TRUE(g.Connect(s.VideoPin, sinkIn));
    guint frames = 0;
    // With handoffs on, the null renderer emits a signal per buffer, which the capture-less lambda
    // counts through the pointer to frames.
    g_object_set(sink.get(), "signal-handoffs", TRUE, nullptr);
    g_signal_connect(sink.get(), "handoff",
                     G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer n) {
                         ++*static_cast<guint*>(n);
                     }),
                     &frames);
    ASSERT_TRUE(g.Run());
    // Polls in 100 ms steps for up to six seconds, stopping early once five pictures have arrived.
    for (int i = 0; i < 60 && frames < 5; ++i)
        EXPECT_FALSE(g.WaitMessage(GST_MESSAGE_ERROR, 100));
    // The stop result is not checked; only the picture count matters here.
    g.Stop(3000);
    EXPECT_GE(frames, 5u);
}

// QMVideoDeviceType looks at marks in the name first and only then at the bound element's pins.
// The names and the bound devices differ on purpose, so each row shows which one decided.
TEST(Enumeration, DeviceTypesByNameThenByPins) {
    struct Case {
        const char* name;
        DeviceCategory category;
        const char* bound; // the device whose pins are examined; none when empty
        TQMVideoDeviceType type;
    } cases[] = {
        {"Tandrel Test Webcam", DeviceCategory::VideoInput, "Tandrel Test Webcam", dtVideo},
        {"V-One Bali Device", DeviceCategory::VideoInput, "V-One Bali Device", dtMpegAndVideo},
        {"AVerMedia USB Analog Encoder", DeviceCategory::Encoder, "AVerMedia USB Analog Encoder",
         dtMpeg},
        // The name decides before the pins do, the longer mark first.
        {"Tandrel Test Camcorder (DV)", DeviceCategory::VideoInput, "Tandrel Test Webcam", dtDV},
        {"Deck (DV/MPEG/Tape Device)", DeviceCategory::VideoInput, "Tandrel Test Camcorder (DV)",
         dtDVMpegTape},
        // The mark is compared case by case.
        {"Camera (dv)", DeviceCategory::VideoInput, "Tandrel Test Webcam", dtVideo},
        {"Tandrel Test Speakers", DeviceCategory::AudioRenderer, "Tandrel Test Speakers",
         dtUnknown},
        {"Nothing bound", DeviceCategory::VideoInput, "", dtUnknown},
    };
    for (const Case& k : cases) {
        ElementRef device;
        // An empty bound name leaves device null, so the type can only come from the name.
        if (*k.bound) {
            device = BindDevice(k.category, k.bound);
            ASSERT_TRUE(device) << k.bound;
        }
        EXPECT_EQ(QMVideoDeviceType(k.name, device.get()), k.type) << k.name;
    }
}

// With the video device also serving as the audio source, DV and tape devices must list formats
// read through their splitter or demultiplexer. Devices that are only named like them list nothing
// and report errors.
TEST(Enumeration, DvAndTapeDevicesReadThroughTheirSplitters) {
    struct Case {
        const char* device;
        const char* audioDecoder;
        // What every listed format starts with; an empty list when none.
        const char* videoFormat;
        QSize size;
        const char* audioFormat;
        std::vector<int> errors;
    } cases[] = {
        {"Tandrel Test Camcorder (DV)",
         "",
         "video/x-dv, systemstream=(boolean)false",
         {720, 576},
         "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)48000, "
         "channels=(int)2",
         {}},
        // The tape's pictures are decoded as the demultiplexer set-up decodes them;
        // its sound stays MPEG unless an audio decoder is named.
        {"Tandrel Test Tape Deck (DV/MPEG/Tape Device)",
         "",
         "video/x-raw",
         {352, 288},
         "audio/mpeg, mpegversion=(int)1",
         {}},
        {"Tandrel Test Tape Deck (DV/MPEG/Tape Device)",
         "MPEG Audio Decoder",
         "video/x-raw",
         {352, 288},
         "audio/x-raw",
         {}},
        // Plain video does not go into a DV splitter or a demultiplexer.
        {"Tandrel Test Misnamed Camera (DV)", "", "", {}, "", {17, 9}},
        {"Tandrel Test Misnamed Camera (DV/MPEG/Tape Device)", "", "", {}, "", {31, 12}},
        // A camera without sound lists no sound formats, and no error.
        {"Tandrel Test Webcam", "", "video/x-raw", {640, 480}, "", {}},
    };
    for (const Case& k : cases) {
        // A fresh engine per case keeps each device's error list separate.
        Capture c;
        c.engine.Video_CaptureDevice = k.device;
        // Takes sound from the video device, so the audio format refresh below reads that same
        // device.
        c.engine.Video_CaptureDevice_IsAudioSource = true;
        c.engine.MPEG_Audio_Decoder = k.audioDecoder;
        c.engine.Video_CaptureDevice_Formats_Refresh();
        const auto& formats = c.engine.Lists().VideoCaptureFormats;
        // Only the first format is checked: the start of its text and its size.
        if (*k.videoFormat) {
            ASSERT_FALSE(formats.isEmpty()) << k.device;
            EXPECT_TRUE(formats[0].Text.startsWith(k.videoFormat)) << formats[0].Text.toStdString();
            EXPECT_EQ(QSize(formats[0].Width, formats[0].Height), k.size) << k.device;
        } else {
            EXPECT_TRUE(formats.isEmpty()) << k.device;
        }
        c.engine.Audio_CaptureDevice_Formats_Refresh();
        const QStringList& audio = c.engine.Lists().AudioCaptureFormats;
        if (*k.audioFormat) {
            // When any audio format is expected, exactly one must be listed.
            ASSERT_EQ(audio.size(), 1) << k.device;
            EXPECT_TRUE(audio[0].startsWith(k.audioFormat)) << audio[0].toStdString();
        } else {
            EXPECT_TRUE(audio.isEmpty()) << k.device;
        }
        // Each misnamed device gives two codes in a fixed order; the others give none.
        EXPECT_EQ(c.errors, k.errors) << k.device;
    }
}

// Takes the camcorder's DV stream apart with the DV splitter and decodes the picture. It muxes the
// picture with the splitter's untouched audio into Matroska, then checks the streams with ffprobe.
TEST(Enumeration, DvSplitterTakesTheCamcorderApartAndRecordsIt) {
    FilterGraph g;
    ElementRef camcorder = BindDevice(DeviceCategory::VideoInput, "Tandrel Test Camcorder (DV)");
    ElementRef splitter = CreateFilter("DV Splitter");
    ElementRef decoder = CreateFilter("DV Video Decoder");
    ASSERT_TRUE(camcorder && splitter && decoder);
    g.AddFilter(camcorder, "Tandrel Test Camcorder (DV)");
    g.AddFilter(splitter, "DV Splitter");
    g.AddFilter(decoder, "DV Video Decoder");
    Pin capture;
    ASSERT_TRUE(FindCapturePin(camcorder.get(), capture));
    Pin splitIn = GetPin(splitter.get(), PinDirection::Input, 1);
    ASSERT_TRUE(g.ConnectDirect(capture, splitIn));
    // Free pins are chosen by major type; the expected names pin down which splitter outputs were
    // picked.
    Pin video = GetFreePin(splitter.get(), PinDirection::Output, MajorType::Video);
    Pin audio = GetFreePin(splitter.get(), PinDirection::Output, MajorType::Audio);
    EXPECT_EQ(video.name(), "DVVidOut0");
    EXPECT_EQ(audio.name(), "AudOut00");
    Pin decodeIn = GetPin(decoder.get(), PinDirection::Input, 1);
    ASSERT_TRUE(g.Connect(video, decodeIn));
    QTemporaryDir dir;
    const QString file = dir.filePath("dv.mkv");
    ElementRef mux = CreateFilter("Matroska Muxer");
    ElementRef writer = CreateFilter("File Writer");
    ASSERT_TRUE(mux && writer);
    g.AddFilter(mux, "Matroska Muxer");
    g.AddFilter(writer, "File Writer");
    SetFileName(writer.get(), file);
    Pin decoded = GetPin(decoder.get(), PinDirection::Output, 1);
    Pin muxVideo = GetFreePin(mux.get(), PinDirection::Input, MajorType::Video);
    ASSERT_TRUE(g.Connect(decoded, muxVideo));
    Pin muxAudio = GetFreePin(mux.get(), PinDirection::Input, MajorType::Audio);
    ASSERT_TRUE(g.Connect(audio, muxAudio));
    Pin muxOut = GetPin(mux.get(), PinDirection::Output, 1);
    Pin writerIn = GetPin(writer.get(), PinDirection::Input, 1);
    ASSERT_TRUE(g.ConnectDirect(muxOut, writerIn));
    ASSERT_TRUE(g.Run());
    // Waits 1.5 s for an error message; none may come.
    EXPECT_FALSE(g.WaitMessage(GST_MESSAGE_ERROR, 1500));
    EXPECT_EQ(g.Stop(5000), StopResult::Finished);
    // With csv=p=0 each stream prints as codec_type,width,height, so the DV picture shows as
    // video,720,576. If ffprobe cannot start, waitForFinished returns false and the assert fails.
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,width,height", "-of",
                            "csv=p=0", file});
    ASSERT_TRUE(probe.waitForFinished(10000));
    const QString streams = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_TRUE(streams.contains("video,720,576")) << streams.toStdString();
    EXPECT_TRUE(streams.contains("audio")) << streams.toStdString();
}

// Removes the dvdemux feature from the registry for the two refreshes, so the engine cannot make
// its DV splitter, then puts it back.
TEST(Enumeration, DvDevicesWithoutADvSplitter) {
    // As on a machine without the DV plugins: the splitter cannot be made.
    EnsureInit();
    GstRegistry* registry = gst_registry_get();
    // The adopted reference keeps the feature alive after the registry drops it, so the same
    // object can be added back.
    auto dvdemux = Ref<GstPluginFeature>::adopt(gst_registry_lookup_feature(registry, "dvdemux"));
    ASSERT_TRUE(dvdemux);
    gst_registry_remove_feature(registry, dvdemux.get());
    Capture c;
    c.engine.Video_CaptureDevice = "Tandrel Test Camcorder (DV)";
    c.engine.Video_CaptureDevice_IsAudioSource = true;
    c.engine.Video_CaptureDevice_Formats_Refresh();
    c.engine.Audio_CaptureDevice_Formats_Refresh();
    // Added back before any check, so nothing that follows in this process misses the splitter.
    gst_registry_add_feature(registry, dvdemux.get());
    EXPECT_EQ(c.engine.Video_CaptureDevice_Formats_GetCount(), 0);
    EXPECT_EQ(c.engine.Lists().AudioCaptureFormats, QStringList());
    // Both refreshes end with nothing listed, and exactly these two codes are reported, in this
    // order.
    EXPECT_EQ(c.errors, std::vector<int>({16, 8}));
}
