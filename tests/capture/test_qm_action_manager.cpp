/*
 * Checks the device-profile action interpreter against a recording graph. Pin specs such as
 * [OUTPIN][n] or [INPIN](name) are parsed and resolved to an index counted within one direction.
 * RecordingGraph implements IQMActionGraph by logging each device add, filter add, connection,
 * file name and demultiplexer setup as a line of text. Each test then compares that log with the
 * calls a profile's actions should make. The shipped catalogue is checked field by field, a load
 * is shown to replace earlier state, each command runs alone on a context whose slots are filled
 * in advance, and both shipped profiles run through QMRunDeviceProfiles.
 */
#include "qm_action_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

// Lets gtest show QString values as quoted text in failure messages.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using Dir = TQMPinDirection;

// ---- pin specs --------------------------------------------------------------

TEST(PinSpec, ResolvesByPlaceOrNameWithinDirection) {
    // Inputs and outputs interleave so a count that ignores direction or
    // starts at 1 lands on the wrong pin.
    const std::vector<TQMPinEntry> pins = {
        {"Input0", Dir::Input},    {"Output2", Dir::Output}, {"Input1", Dir::Input},
        {"MPEG Out", Dir::Output}, {"Output2", Dir::Input},  {"Output3", Dir::Output},
        {"Audio In", Dir::Input},
    };
    // Indexes count from 0 within one direction. The inputs here are Input0 0, Input1 1, the input
    // named Output2 2 and Audio In 3; the outputs are Output2 0, MPEG Out 1 and Output3 2. Names
    // match with letter case counting. A spec with no direction, a bad index, or neither an index
    // nor a name resolves to -1.
    const std::pair<const char*, int> cases[] = {
        {"[OUTPIN][0]", 0},
        {"[OUTPIN][2]", 2},
        {"[INPIN][0]", 0},
        {"[INPIN][3]", 3},
        {"[INPIN][4]", -1},
        {"[OUTPIN](Output2)", 0},
        {"[OUTPIN](Output3)", 2},
        {"[INPIN](Input0)", 0},
        {"[INPIN](Output2)", 2},
        {"[OUTPIN](MPEG Out)", 1},
        {"[INPIN](Audio In)", 3},
        {"[OUTPIN](output2)", -1},
        {"[OUTPIN](Nothing)", -1},
        // Markers may sit anywhere; output wins when both are present.
        {"[1][INPIN]", 1},
        {"[INPIN][OUTPIN][1]", 1},
        {"[0]", -1},
        {"(Input0)", -1},
        {"[OUTPIN][x]", -1},
        {"[OUTPIN][-1]", -1},
        {"[OUTPIN]", -1},
    };
    for (const auto& [spec, index] : cases)
        EXPECT_EQ(QMResolvePinSpec(QMParsePinSpec(QString::fromLatin1(spec)), pins), index) << spec;
    // Whenever [OUTPIN] appears the direction is output, wherever the markers sit.
    EXPECT_EQ(QMParsePinSpec("[OUTPIN](Output2)").Direction, Dir::Output);
    EXPECT_EQ(QMParsePinSpec("[OUTPIN][1][INPIN]").Direction, Dir::Output);
}

// ---- a graph that records what the interpreter asks of it ---------------------

struct FakeFilter : TQMActionFilter {
    // PinList and PinRefs run in parallel: entry i of each describes the same pin.
    QString Name;
    std::vector<std::pair<QString, Dir>> PinList;
    std::vector<TQMActionPinRef> PinRefs;
};

struct FakePin : TQMActionPin {
    // Points back to the owning filter and is used only to print a pin as Filter.Pin.
    FakeFilter* Owner = nullptr;
    QString Name;
};

class RecordingGraph : public IQMActionGraph {
public:
    // Device names per category, in the order an index into them counts.
    std::map<TQMDeviceCategory, QStringList> Devices;
    // The pins a device gets when added, keyed by its exact listed name; a name not listed here
    // gets none.
    std::map<QString, std::vector<std::pair<QString, Dir>>> PinsByDevice;
    // When false, AddFilter refuses the MPEG-2 demultiplexer CLSID and logs nothing.
    bool DemuxCreates = true;
    QStringList Log;

    // Builds a filter with one FakePin per entry, in order.
    TQMActionFilterRef Make(const QString& name, std::vector<std::pair<QString, Dir>> pins) {
        auto f = std::make_shared<FakeFilter>();
        f->Name = name;
        f->PinList = std::move(pins);
        for (const auto& p : f->PinList) {
            auto pin = std::make_shared<FakePin>();
            pin->Owner = f.get();
            pin->Name = p.first;
            f->PinRefs.push_back(pin);
        }
        return f;
    }

    // operator[] yields an empty list for a category that was never filled.
    QStringList DeviceNames(TQMDeviceCategory category) override { return Devices[category]; }
    TQMActionFilterRef AddDevice(TQMDeviceCategory category, int index,
                                 const QString& name) override {
        // The index is into the list DeviceNames returned; the log shows the listed name, the
        // index and the name the device is added as.
        const QString device = Devices[category].at(index);
        Log << QStringLiteral("add %1 #%2 as %3").arg(device).arg(index).arg(name);
        return Make(name, PinsByDevice[device]);
    }
    // Any filter other than a refused demultiplexer is logged and gets one input pin, MPEG-2
    // Stream.
    TQMActionFilterRef AddFilter(const QString& clsid, const QString& name) override {
        if (clsid == QM_CLSID_MPEG2_DEMULTIPLEXER && !DemuxCreates)
            return nullptr;
        Log << QStringLiteral("add %1 as %2").arg(clsid, name);
        return Make(name, {{"MPEG-2 Stream", Dir::Input}});
    }
    std::vector<TQMActionPinInfo> Pins(const TQMActionFilterRef& filter) override {
        // Every filter that reaches the graph was built by Make, so the downcast holds.
        auto f = std::static_pointer_cast<FakeFilter>(filter);
        std::vector<TQMActionPinInfo> pins;
        for (size_t i = 0; i < f->PinList.size(); ++i)
            pins.push_back({f->PinRefs[i], f->PinList[i].first, f->PinList[i].second});
        return pins;
    }
    static QString PinText(const TQMActionPinRef& pin) {
        auto p = std::static_pointer_cast<FakePin>(pin);
        return p->Owner->Name + QStringLiteral(".") + p->Name;
    }
    bool Connect(const TQMActionPinRef& output, const TQMActionPinRef& input) override {
        Log << QStringLiteral("connect %1 -> %2").arg(PinText(output), PinText(input));
        return true;
    }
    bool SetFileName(const TQMActionFilterRef& filter, const QString& fileName) override {
        Log << QStringLiteral("file %1 = %2")
                   .arg(std::static_pointer_cast<FakeFilter>(filter)->Name, fileName);
        return true;
    }
    int SetupMPEG2Demux(TQMActionContext& context, const TQMActionFilterRef& demux,
                        const TQMActionPinRef& source, const QString& videoDecoder,
                        const QString& audioDecoder) override {
        Log << QStringLiteral("demux %1 <- %2 video[%3] audio[%4]")
                   .arg(std::static_pointer_cast<FakeFilter>(demux)->Name, PinText(source),
                        videoDecoder, audioDecoder);
        // Besides logging, sets AnalogVideoOut to the source pin and returns 0.
        context.AnalogVideoOut = source;
        return 0;
    }
};

// The devices the shipped profiles name, with the pins their connections use.
void AddProfileOneDevices(RecordingGraph& g) {
    // Two crossbars differ from the profile's name only in letter case; the
    // last one listed is the one to bind.
    g.Devices[TQMDeviceCategory::Crossbar] = {"AVerMedia USB Analog Crossbar", "Other Crossbar",
                                              "avermedia usb analog crossbar"};
    g.Devices[TQMDeviceCategory::TVTuner] = {"AVerMedia USB Analog TVTuner"};
    g.Devices[TQMDeviceCategory::TVAudio] = {"AVerMedia USB Analog TVAudio"};
    g.Devices[TQMDeviceCategory::Encoder] = {"AVerMedia USB Analog Encoder"};
    g.PinsByDevice["AVerMedia USB Analog TVTuner"] = {
        {"Analog Video", Dir::Output}, {"Analog Audio", Dir::Output}, {"Tuner In", Dir::Input}};
    g.PinsByDevice["AVerMedia USB Analog TVAudio"] = {{"TVAudio In", Dir::Input},
                                                      {"TVAudio Out", Dir::Output}};
    // Keyed by the lower-case spelling because that third entry, index 2, is the one bound; the
    // other two crossbars get no pins.
    g.PinsByDevice["avermedia usb analog crossbar"] = {
        {"0: Video Tuner In", Dir::Input},  {"1: Video Composite In", Dir::Input},
        {"2: Video SVideo In", Dir::Input}, {"3: Audio Tuner In", Dir::Input},
        {"Video Decoder Out", Dir::Output}, {"Audio Decoder Out", Dir::Output}};
    g.PinsByDevice["AVerMedia USB Analog Encoder"] = {
        {"Input0", Dir::Input}, {"Input1", Dir::Input}, {"Output2", Dir::Output}};
}

// The capture filter is built directly and placed in the VideoCapture slot, so it never shows as
// an add in the log.
TQMActionFilterRef ProfileOneCapture(RecordingGraph& g) {
    return g.Make("AVerMedia USB Analog Capture", {{"Analog Video In", Dir::Input},
                                                   {"Analog Audio In", Dir::Input},
                                                   {"Output2", Dir::Output},
                                                   {"Output3", Dir::Output}});
}

// ---- the shipped catalogue ----------------------------------------------------

TEST(DeviceProfiles, ShippedCatalogue) {
    // With no argument the loader reads the built-in resources, which hold two profiles.
    const std::vector<TQMDeviceProfile> profiles = QMLoadDeviceProfiles();
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].ProfileName, "AverMedia AverTV Hynrid Ultra USB");
    EXPECT_EQ(profiles[0].VideoCaptureDevice, "AVerMedia USB Analog Capture");
    EXPECT_EQ(profiles[1].ProfileName, "Snazzi SN7208");
    EXPECT_EQ(profiles[1].VideoCaptureDevice, "V-One Bali Device");

    // A member pointer per header field lets one table check both loaded managers.
    struct Header {
        const char* field;
        QString TQMActionManager::*member;
        const char* one;
        const char* two;
    };
    // An empty expectation means profile two leaves that element out or empty.
    const Header headers[] = {
        {"profile_name", &TQMActionManager::ProfileName, "AverMedia AverTV Hynrid Ultra USB",
         "Snazzi SN7208"},
        {"video_capture_device", &TQMActionManager::VideoCaptureDevice,
         "AVerMedia USB Analog Capture", "V-One Bali Device"},
        {"hardware_encoder", &TQMActionManager::HardwareEncoder, "AVerMedia USB Analog Encoder",
         ""},
        {"crossbar", &TQMActionManager::Crossbar, "AVerMedia USB Analog Crossbar",
         "V-One Bali Crossbar"},
        {"tv_tuner", &TQMActionManager::TVTuner, "AVerMedia USB Analog TVTuner",
         "V-One Bali TvTuner"},
        {"tv_audio", &TQMActionManager::TVAudio, "AVerMedia USB Analog TVAudio",
         "V-One Bali TvAudio"},
        {"mpeg2_video_decoder", &TQMActionManager::MPEG2VideoDecoder,
         "AverMedia MPEG Video Decoder", ""},
    };
    TQMActionManager one, two;
    ASSERT_TRUE(one.LoadFromXML(profiles[0].Text));
    ASSERT_TRUE(two.LoadFromXML(profiles[1].Text));
    for (const Header& h : headers) {
        EXPECT_EQ(one.*h.member, QString::fromLatin1(h.one)) << h.field;
        EXPECT_EQ(two.*h.member, QString::fromLatin1(h.two)) << h.field;
    }

    // Joins each action's command and params with '|', so whole action lists compare as string
    // lists.
    auto text = [](const std::vector<TQMAction>& actions) {
        QStringList out;
        for (const TQMAction& a : actions)
            out << (QStringList{a.Command} + a.Params).join('|');
        return out;
    };
    // Profile one adds four devices and wires them by pin index and by pin name; profile two only
    // adds devices, and neither profile has capture actions.
    EXPECT_EQ(text(one.MainActions),
              QStringList({"ADD_CROSSBAR", "ADD_TV_TUNER", "ADD_TV_AUDIO", "ADD_HW_ENC",
                           "CONNECT_PIN_D|TV_TUNER|[OUTPIN][0]|CROSSBAR|[INPIN][0]",
                           "CONNECT_PIN_D|TV_TUNER|[OUTPIN][1]|TV_AUDIO|[INPIN][0]",
                           "CONNECT_PIN_D|TV_AUDIO|[OUTPIN][0]|CROSSBAR|[INPIN][3]",
                           "CONNECT_PIN_D|CROSSBAR|[OUTPIN][0]|VIDEO_CAPTURE|[INPIN][0]",
                           "CONNECT_PIN_D|CROSSBAR|[OUTPIN][1]|VIDEO_CAPTURE|[INPIN][1]",
                           "CONNECT_PIN_D|VIDEO_CAPTURE|[OUTPIN](Output2)|HARDWARE_ENCODER|"
                           "[INPIN](Input0)",
                           "CONNECT_PIN_D|VIDEO_CAPTURE|[OUTPIN](Output3)|HARDWARE_ENCODER|"
                           "[INPIN](Input1)"}));
    EXPECT_EQ(text(one.PreviewActions),
              QStringList({"MPEG_DEMUX_ADD_CONF_ANALOG|HARDWARE_ENCODER|[OUTPIN](Output2)"}));
    EXPECT_TRUE(one.CaptureActions.empty());
    EXPECT_EQ(text(two.MainActions), QStringList({"ADD_CROSSBAR", "ADD_TV_TUNER", "ADD_TV_AUDIO"}));
    EXPECT_EQ(text(two.PreviewActions),
              QStringList({"MPEG_DEMUX_ADD_CONF_ANALOG|VIDEO_CAPTURE_DEVICE|[OUTPIN](MPEG Out)"}));
    EXPECT_TRUE(two.CaptureActions.empty());
}

// INFO gives the profile count, and without a readable INFO or a numeric count nothing loads. A
// malformed profile is skipped, a count beyond the resources stops at those found, and text after
// a zero byte is ignored: the last INFO holds 29 bytes of XML, the zero, then five bytes of junk,
// 35 in all.
TEST(DeviceProfiles, BadCatalogueInput) {
    const QByteArray good = "<root><profile_name>P</profile_name>"
                            "<video_capture_device>Cam</video_capture_device></root>";
    struct Case {
        const char* what;
        std::map<QString, QByteArray> resources;
        QStringList names;
    };
    const Case cases[] = {
        {"count not a number",
         {{"INFO", "<root><count>two</count></root>"}, {"PROFILE_1", good}},
         {}},
        {"INFO not well-formed", {{"INFO", "<root><count>1</count>"}, {"PROFILE_1", good}}, {}},
        {"no INFO", {{"PROFILE_1", good}}, {}},
        {"profile not well-formed skipped",
         {{"INFO", "<root><count>2</count></root>"}, {"PROFILE_1", "<root>"}, {"PROFILE_2", good}},
         {"P"}},
        {"count beyond the profiles",
         {{"INFO", "<root><count>2000000000</count></root>"}, {"PROFILE_1", good}},
         {"P"}},
        {"text ends at the first zero byte",
         {{"INFO", QByteArray("<root><count>1</count></root>\0<junk", 35)}, {"PROFILE_1", good}},
         {"P"}},
    };
    for (const Case& c : cases) {
        // The loader takes a lookup from resource name to bytes; an empty array is how a missing
        // resource looks to it.
        const auto profiles = QMLoadDeviceProfiles([&](const QString& name) {
            auto it = c.resources.find(name);
            return it == c.resources.end() ? QByteArray() : it->second;
        });
        QStringList names;
        for (const TQMDeviceProfile& p : profiles)
            names << p.ProfileName;
        EXPECT_EQ(names, c.names) << c.what;
    }
}

// Each load clears every field and action list before reading, so nothing the first profile set
// carries over.
TEST(DeviceProfiles, LoadReplacesThePreviousProfile) {
    TQMActionManager m;
    ASSERT_TRUE(m.LoadFromXML(QMLoadDeviceProfiles()[0].Text));
    // Missing header elements and sections read as empty.
    ASSERT_TRUE(m.LoadFromXML("<root><crossbar>X</crossbar><actions_main><action>"
                              "<param>p</param></action></actions_main></root>"));
    EXPECT_EQ(m.Crossbar, "X");
    EXPECT_TRUE(m.ProfileName.isEmpty());
    EXPECT_TRUE(m.HardwareEncoder.isEmpty());
    EXPECT_TRUE(m.MPEG2VideoDecoder.isEmpty());
    ASSERT_EQ(m.MainActions.size(), 1u);
    EXPECT_TRUE(m.MainActions[0].Command.isEmpty());
    EXPECT_TRUE(m.PreviewActions.empty());

    // A document that does not parse returns false and still leaves the manager cleared rather
    // than holding the previous profile.
    EXPECT_FALSE(m.LoadFromXML("<root><crossbar>Y</crossbar>"));
    EXPECT_TRUE(m.Crossbar.isEmpty());
    EXPECT_TRUE(m.MainActions.empty());
}

// ---- commands -----------------------------------------------------------------

struct CommandCase {
    const char* what;
    const char* xmlActions;
    // The RecordingGraph log the actions should produce.
    QStringList log;
};

// Runs one profile's main actions on a graph holding the video capture
// device and, already in their slots, an encoder and a demultiplexer.
QStringList RunMain(const char* actions, TQMActionContext* out = nullptr) {
    RecordingGraph g;
    AddProfileOneDevices(g);
    TQMActionContext ctx;
    ctx.Graph = &g;
    ctx.VideoCapture = ProfileOneCapture(g);
    // The encoder slot has one output, Output2; the demultiplexer has outputs Video and Audio.
    ctx.HardwareEncoder = g.Make("Enc", {{"Input0", Dir::Input}, {"Output2", Dir::Output}});
    ctx.MPEGDemux =
        g.Make("Demux", {{"In", Dir::Input}, {"Video", Dir::Output}, {"Audio", Dir::Output}});
    TQMActionManager m;
    m.OutputFileName = "/rec/out.ts";
    // The mixed case shows that ADD_CROSSBAR finds device names ignoring case and adds the device
    // under this header name.
    m.Crossbar = "avermedia usb analog CROSSBAR";
    m.TVTuner = "AVerMedia USB Analog TVTuner";
    // LoadFromXML replaces the header fields, which reach it through these arguments;
    // OutputFileName, set outside the XML, survives the load, as the dump case shows.
    EXPECT_TRUE(m.LoadFromXML(QStringLiteral("<root><crossbar>%1</crossbar><tv_tuner>%2</tv_tuner>"
                                             "<actions_main>%3</actions_main></root>")
                                  .arg(m.Crossbar, m.TVTuner, QString::fromLatin1(actions))));
    // Runs the main actions in order against ctx; ctx is copied out afterwards so callers can read
    // the slots.
    m.RunActions(ctx);
    if (out)
        *out = ctx;
    return g.Log;
}

TEST(ActionCommands, DoWhatTheyNameOrNothing) {
    // Traces: Output3 is the capture's output 2 and Enc's input 0 is Input0; the crossbar slot
    // stays empty until ADD_CROSSBAR; of three crossbars, #0 and #2 match ignoring case and #2 is
    // bound; TV_TUNER's output 1 is Analog Audio. ADD_FILTER needs exactly DS and [INF_TEE];
    // ADD_DUMP adds the dump filter and gives it OutputFileName. Unknown or malformed commands are
    // skipped, and later actions still run.
    const CommandCase cases[] = {
        {"connect by roles",
         "<action><command>CONNECT_PIN</command><param>VIDEO_CAPTURE</param>"
         "<param>[OUTPIN](Output3)</param><param>HARDWARE_ENCODER</param>"
         "<param>[INPIN][0]</param></action>",
         {"connect AVerMedia USB Analog Capture.Output3 -> Enc.Input0"}},
        {"connect with three params",
         "<action><command>CONNECT_PIN</command><param>VIDEO_CAPTURE</param>"
         "<param>[OUTPIN][0]</param><param>HARDWARE_ENCODER</param></action>",
         {}},
        {"connect to an empty slot",
         "<action><command>CONNECT_PIN_D</command><param>VIDEO_CAPTURE</param>"
         "<param>[OUTPIN][0]</param><param>CROSSBAR</param><param>[INPIN][0]</param></action>",
         {}},
        {"connect with unknown role",
         "<action><command>CONNECT_PIN</command><param>VIDEO_CAPTURE_DEVICE</param>"
         "<param>[OUTPIN][0]</param><param>HARDWARE_ENCODER</param><param>[INPIN][0]</param>"
         "</action>",
         {}},
        {"roles are case-sensitive",
         "<action><command>CONNECT_PIN</command><param>video_capture</param>"
         "<param>[OUTPIN][0]</param><param>HARDWARE_ENCODER</param><param>[INPIN][0]</param>"
         "</action>",
         {}},
        {"connect to a missing pin",
         "<action><command>CONNECT_PIN</command><param>VIDEO_CAPTURE</param>"
         "<param>[OUTPIN][7]</param><param>HARDWARE_ENCODER</param><param>[INPIN][0]</param>"
         "</action>",
         {}},
        {"keywords are case-sensitive", "<action><command>add_crossbar</command></action>", {}},
        {"device found whatever its letter case, last match wins",
         "<action><command>ADD_CROSSBAR</command></action>",
         {"add avermedia usb analog crossbar #2 as avermedia usb analog CROSSBAR"}},
        {"device not present", "<action><command>ADD_TV_AUDIO</command></action>", {}},
        {"added device joins the roles",
         "<action><command>ADD_TV_TUNER</command></action>"
         "<action><command>CONNECT_PIN</command><param>TV_TUNER</param>"
         "<param>[OUTPIN][1]</param><param>VIDEO_CAPTURE</param><param>[INPIN][1]</param>"
         "</action>",
         {"add AVerMedia USB Analog TVTuner #0 as AVerMedia USB Analog TVTuner",
          "connect AVerMedia USB Analog TVTuner.Analog Audio -> "
          "AVerMedia USB Analog Capture.Analog Audio In"}},
        {"infinite tee",
         "<action><command>ADD_FILTER</command><param>DS</param><param>[INF_TEE]</param>"
         "</action>",
         {"add {F8388A40-D5BB-11D0-BE5A-0080C706568E} as INF TEE"}},
        {"other filter forms",
         "<action><command>ADD_FILTER</command><param>[INF_TEE]</param></action>"
         "<action><command>ADD_FILTER</command><param>XX</param><param>[INF_TEE]</param></action>"
         "<action><command>ADD_FILTER</command><param>DS</param><param>[INF_TEE]</param>"
         "<param>DS</param></action>",
         {}},
        {"dump writes the output file",
         "<action><command>ADD_DUMP</command></action>",
         {"add {24672300-3426-4853-9901-1E156FE2212D} as Quillmoor Dump",
          "file Quillmoor Dump = /rec/out.ts"}},
        {"a failed action does not stop the run",
         "<action><command>NOPE</command></action><action><command>SET_PIN</command></action>"
         "<action><command>ADD_DUMP</command></action>",
         {"add {24672300-3426-4853-9901-1E156FE2212D} as Quillmoor Dump",
          "file Quillmoor Dump = /rec/out.ts"}},
    };
    // Each case builds a fresh graph and context.
    for (const CommandCase& c : cases)
        EXPECT_EQ(RunMain(c.xmlActions), c.log) << c.what;
}

// SET_PIN takes a role, a pin spec and a slot name, exactly three params, and stores the resolved
// output pin in that slot; the capture's [OUTPIN][1], for example, is Output3. CROSSBAR, an
// unknown slot name or a pin that does not resolve leave both slots empty.
TEST(ActionCommands, SetPinFillsTheAnalogOutputs) {
    struct Case {
        const char* what;
        const char* params;
        const char* audio; // expected slot contents, "" for empty
        const char* video;
    };
    const Case cases[] = {
        {"demux audio",
         "<param>MPEG_DEMUX</param><param>[OUTPIN](Audio)</param>"
         "<param>ANALOG_AUDIO_OUT</param>",
         "Demux.Audio", ""},
        {"encoder video",
         "<param>HARDWARE_ENCODER</param><param>[OUTPIN][0]</param>"
         "<param>ANALOG_VIDEO_OUT</param>",
         "", "Enc.Output2"},
        {"capture device",
         "<param>VIDEO_CAPTURE</param><param>[OUTPIN][1]</param>"
         "<param>ANALOG_VIDEO_OUT</param>",
         "", "AVerMedia USB Analog Capture.Output3"},
        {"role not accepted",
         "<param>CROSSBAR</param><param>[OUTPIN][0]</param>"
         "<param>ANALOG_VIDEO_OUT</param>",
         "", ""},
        {"unknown target",
         "<param>MPEG_DEMUX</param><param>[OUTPIN][0]</param>"
         "<param>DIGITAL_OUT</param>",
         "", ""},
        {"missing pin",
         "<param>MPEG_DEMUX</param><param>[OUTPIN][9]</param>"
         "<param>ANALOG_VIDEO_OUT</param>",
         "", ""},
        {"four params",
         "<param>MPEG_DEMUX</param><param>[OUTPIN][0]</param>"
         "<param>ANALOG_VIDEO_OUT</param><param>x</param>",
         "", ""},
    };
    auto name = [](const TQMActionPinRef& pin) {
        return pin ? RecordingGraph::PinText(pin) : QString();
    };
    for (const Case& c : cases) {
        TQMActionContext ctx;
        const QString xml =
            QStringLiteral("<action><command>SET_PIN</command>%1</action>").arg(c.params);
        // SET_PIN makes no graph calls, so the log stays empty and only the slots change.
        EXPECT_TRUE(RunMain(xml.toLatin1().constData(), &ctx).isEmpty()) << c.what;
        EXPECT_EQ(name(ctx.AnalogAudioOut), QString::fromLatin1(c.audio)) << c.what;
        EXPECT_EQ(name(ctx.AnalogVideoOut), QString::fromLatin1(c.video)) << c.what;
    }
}

// The engine's decoder Mine is used over the profile's; otherwise the profile's decoder is used if
// InstalledFilters has it, else none. " Dec " counts as installed against DEC and is passed on
// with its spaces. A pin that does not resolve still adds the demultiplexer but skips setup, a
// refused demultiplexer logs nothing, and VIDEO_CAPTURE_DEVICE or a third param is rejected before
// any add.
TEST(ActionCommands, MpegDemuxSetUp) {
    struct Case {
        const char* what;
        const char* params;
        const char* engineDecoder;
        bool installed;
        bool demuxCreates;
        QStringList log;
    };
    // Each case that gets as far as the demultiplexer adds it by this CLSID under the name MPEG
    // Demultiplexer.
    const QString add = "add {AFB6C280-2C41-11D3-8A60-0000F81E0E4A} as MPEG Demultiplexer";
    const Case cases[] = {
        {"profile decoder when installed",
         "<param>HARDWARE_ENCODER</param>"
         "<param>[OUTPIN](Output2)</param>",
         "",
         true,
         true,
         {add, "demux MPEG Demultiplexer <- Enc.Output2 video[ Dec ] audio[MPA]"}},
        {"engine decoder first",
         "<param>VIDEO_CAPTURE</param><param>[OUTPIN][1]</param>",
         "Mine",
         true,
         true,
         {add, "demux MPEG Demultiplexer <- AVerMedia USB Analog Capture.Output3 "
               "video[Mine] audio[MPA]"}},
        {"profile decoder not installed",
         "<param>HARDWARE_ENCODER</param><param>[OUTPIN][0]</param>",
         "",
         false,
         true,
         {add, "demux MPEG Demultiplexer <- Enc.Output2 video[] audio[MPA]"}},
        {"no pin: demux added, nothing set up",
         "<param>HARDWARE_ENCODER</param><param>[OUTPIN](MPEG Out)</param>",
         "",
         true,
         true,
         {add}},
        {"demux cannot be created",
         "<param>HARDWARE_ENCODER</param><param>[OUTPIN][0]</param>",
         "",
         true,
         false,
         {}},
        {"role not accepted",
         "<param>VIDEO_CAPTURE_DEVICE</param><param>[OUTPIN][0]</param>",
         "",
         true,
         true,
         {}},
        {"three params",
         "<param>HARDWARE_ENCODER</param><param>[OUTPIN][0]</param><param>x</param>",
         "",
         true,
         true,
         {}},
    };
    for (const Case& c : cases) {
        RecordingGraph g;
        g.DemuxCreates = c.demuxCreates;
        TQMActionContext ctx;
        ctx.Graph = &g;
        ctx.VideoCapture = ProfileOneCapture(g);
        ctx.HardwareEncoder = g.Make("Enc", {{"Input0", Dir::Input}, {"Output2", Dir::Output}});
        ctx.MPEGVideoDecoder = QString::fromLatin1(c.engineDecoder);
        // The audio decoder is taken from the context and shows as audio[MPA].
        ctx.MPEGAudioDecoder = "MPA";
        TQMActionManager m;
        if (c.installed)
            m.InstalledFilters = QStringList{"SOMETHING", "DEC"};
        ASSERT_TRUE(m.LoadFromXML(
            QStringLiteral("<root><mpeg2_video_decoder> Dec </mpeg2_video_decoder><actions_main>"
                           "<action><command>MPEG_DEMUX_ADD_CONF_ANALOG</command>%1</action>"
                           "</actions_main></root>")
                .arg(c.params)));
        m.RunActions(ctx);
        EXPECT_EQ(g.Log, c.log) << c.what;
    }
}

// ---- the shipped profiles, as the engine runs them ----------------------------

TEST(DeviceProfiles, ShippedProfilesOnTheirDevices) {
    // QMRunDeviceProfiles runs the profile whose capture device equals the given name, with letter
    // case counting: main actions, then preview actions unless capturing. It returns 1 when a
    // profile ran and 0 when none matched, and it sets Capture only when one ran.
    const std::vector<TQMDeviceProfile> profiles = QMLoadDeviceProfiles();
    // Each device is added under the profile's header name; the crossbar comes from entry #2, the
    // lower-case listing.
    const QStringList profileOneMain = {
        "add avermedia usb analog crossbar #2 as AVerMedia USB Analog Crossbar",
        "add AVerMedia USB Analog TVTuner #0 as AVerMedia USB Analog TVTuner",
        "add AVerMedia USB Analog TVAudio #0 as AVerMedia USB Analog TVAudio",
        "add AVerMedia USB Analog Encoder #0 as AVerMedia USB Analog Encoder",
        "connect AVerMedia USB Analog TVTuner.Analog Video -> "
        "AVerMedia USB Analog Crossbar.0: Video Tuner In",
        "connect AVerMedia USB Analog TVTuner.Analog Audio -> "
        "AVerMedia USB Analog TVAudio.TVAudio In",
        "connect AVerMedia USB Analog TVAudio.TVAudio Out -> "
        "AVerMedia USB Analog Crossbar.3: Audio Tuner In",
        "connect AVerMedia USB Analog Crossbar.Video Decoder Out -> "
        "AVerMedia USB Analog Capture.Analog Video In",
        "connect AVerMedia USB Analog Crossbar.Audio Decoder Out -> "
        "AVerMedia USB Analog Capture.Analog Audio In",
        "connect AVerMedia USB Analog Capture.Output2 -> AVerMedia USB Analog Encoder.Input0",
        "connect AVerMedia USB Analog Capture.Output3 -> AVerMedia USB Analog Encoder.Input1",
    };
    struct Case {
        const char* what;
        const char* device;
        bool capture;
        int ran;
        QStringList log;
    };
    // Profile two's preview names VIDEO_CAPTURE_DEVICE, a role the demultiplexer setup rejects, so
    // only its three adds are logged; profile one's preview passes an empty audio decoder because
    // ctx sets none.
    const Case cases[] = {
        {"profile 1, preview", "AVerMedia USB Analog Capture", false, 1,
         profileOneMain +
             QStringList{"add {AFB6C280-2C41-11D3-8A60-0000F81E0E4A} as MPEG Demultiplexer",
                         "demux MPEG Demultiplexer <- AVerMedia USB Analog Encoder.Output2 "
                         "video[AverMedia MPEG Video Decoder] audio[]"}},
        {"profile 1, capture", "AVerMedia USB Analog Capture", true, 1, profileOneMain},
        {"device name matched case-sensitively", "AVERMEDIA USB Analog Capture", false, 0, {}},
        {"profile 2, preview",
         "V-One Bali Device",
         false,
         1,
         {"add V-One Bali Crossbar #3 as V-One Bali Crossbar",
          "add V-One Bali TvTuner #1 as V-One Bali TvTuner",
          "add V-One Bali TvAudio #1 as V-One Bali TvAudio"}},
    };
    for (const Case& c : cases) {
        RecordingGraph g;
        AddProfileOneDevices(g);
        // Appending puts the second profile's crossbar at #3 and its tuner and audio at #1.
        g.Devices[TQMDeviceCategory::Crossbar] << "V-One Bali Crossbar";
        g.Devices[TQMDeviceCategory::TVTuner] << "V-One Bali TvTuner";
        g.Devices[TQMDeviceCategory::TVAudio] << "V-One Bali TvAudio";
        TQMActionContext ctx;
        ctx.Graph = &g;
        // The second profile's capture device has a single output, MPEG Out.
        ctx.VideoCapture = QString::fromLatin1(c.device).startsWith("V-One")
                               ? g.Make(c.device, {{"MPEG Out", Dir::Output}})
                               : ProfileOneCapture(g);
        TQMActionManager m;
        // This name is upper-case, yet it still matches the profile's decoder name, which reaches
        // the demultiplexer in preview.
        m.InstalledFilters = {"AVERMEDIA MPEG VIDEO DECODER"};
        EXPECT_EQ(QMRunDeviceProfiles(m, profiles, c.device, c.capture, "/rec/a.mpg", ctx), c.ran)
            << c.what;
        EXPECT_EQ(g.Log, c.log) << c.what;
        EXPECT_EQ(m.Capture, c.ran ? c.capture : false) << c.what;
    }
}

} // namespace
