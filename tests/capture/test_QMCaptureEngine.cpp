/*
 * Tests TQMCaptureEngine, a component whose public fields hold its properties and whose Start,
 * Stop, Pause and Resume report through the OnStart, OnStop and OnError callbacks. The tests cover
 * defaults, enumeration values, mode groups and the order of events. They also check that
 * exceptions thrown inside Start, by handlers or by the enumerator do not escape the tested calls.
 * Finally, they check how list accessors read through a TQMEnumerator passed in at construction.
 * Each case builds a fresh engine and assigns its handlers before calling any operation.
 */
#include "QMCaptureEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>

// gtest picks these up for QString and QStringList values in failure messages: text is printed in
// quotes, and a list is joined by | inside braces.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{' << l.join(QStringLiteral("|")).toStdString() << '}';
}

namespace {

// A default-constructed engine, given no enumerator, starts FREE in video capture mode with AVI
// output, and has no video devices or audio codecs.
TEST(QMCaptureEngine, DefaultsAfterConstruction) {
    TQMCaptureEngine c;
    EXPECT_EQ(c.Status(), Status_FREE);
    EXPECT_EQ(c.Mode, Mode_Video_Capture);
    EXPECT_EQ(c.OutputFormat, Format_AVI);
    EXPECT_EQ(c.Control_Version, "3.58");
    EXPECT_EQ(c.Audio_SampleRate, 44100);
    EXPECT_EQ(c.Audio_BPS, 16);
    EXPECT_EQ(c.Audio_Channels, 2);
    EXPECT_FALSE(c.Audio_RecordAudio);
    EXPECT_TRUE(c.Audio_Use_Compression);
    EXPECT_TRUE(c.Audio_OutputDevice_ShowOnlyDirectSound_Devices);
    EXPECT_TRUE(c.Video_Use_Compression);
    EXPECT_TRUE(c.Video_Use_Compression_DecodeUncompressedToRGB);
    EXPECT_EQ(c.Video_AVI_Interleaving, Int_None);
    EXPECT_EQ(c.Video_Renderer, VR_VideoRenderer);
    EXPECT_EQ(c.Video_Resize_Mode, rm_NearestNeighbor);
    EXPECT_EQ(c.Deinterlace_InterpolationMode, im_Blend);
    EXPECT_EQ(c.DV_Capture_Video_Format, DVF_PAL);
    EXPECT_EQ(c.DV_Decoder_Video_Resolution, DVR_FULL);
    EXPECT_EQ(c.Audio_LAME_Channels_Mode, CH_Standard_Stereo);
    EXPECT_TRUE(c.Frame_Grabber_Enabled);
    EXPECT_EQ(c.Frame_Save_ZoomRatio, 1.0);
    EXPECT_EQ(c.MotionDetection_Matrix_Width, 8);
    EXPECT_EQ(c.MotionDetection_Matrix_Height, 8);
    EXPECT_FALSE(c.Network_Streaming_Enabled);
    EXPECT_EQ(c.Network_Streaming_Maximum_Clients, 10);
    EXPECT_EQ(c.Network_Streaming_Network_Port, 100);
    EXPECT_EQ(c.TVTuner_FM_Tuning_Step, 50000);
    EXPECT_EQ(c.TVTuner_FM_Tuning_StartFrequency, 80000000);
    EXPECT_EQ(c.TVTuner_FM_Tuning_StopFrequency, 160000000);
    EXPECT_FALSE(c.Startup_UseGDIPlus);
    EXPECT_FALSE(c.Debug_Mode);
    EXPECT_EQ(c.Screen_Capture_FrameRate, 0);
    EXPECT_EQ(c.AudioVolume(), 700);
    EXPECT_EQ(c.AudioBalance(), 0);
    // The TV format list is filled even without an enumerator: 20 entries, from Current at 0 to
    // PAL N COMBO at 19.
    const QStringList& tv = c.Lists().TVFormats;
    EXPECT_EQ(tv.size(), 20);
    EXPECT_EQ(tv.value(0), "Current");
    EXPECT_EQ(tv.value(10), "PAL 60");
    EXPECT_EQ(tv.value(19), "PAL N COMBO");
    EXPECT_EQ(c.Video_CaptureDevices_GetCount(), 0);
    EXPECT_EQ(c.Audio_Codecs_GetCount(), 0);
}

// Ordinals that filters and multiplexers receive unchanged.
TEST(QMCaptureEngine, EnumerationOrdinals) {
    // These pin exact values, not just their order; Status_FREE is 1, so that enumeration does not
    // start at 0.
    EXPECT_EQ(int(Status_FREE), 1);
    EXPECT_EQ(int(Mode_Screen_Preview), 5);
    EXPECT_EQ(int(Format_FLV), 4);
    EXPECT_EQ(int(Format_IndStr_Standard_MPEG), 11);
    EXPECT_EQ(int(VR_NONE), 3);
    EXPECT_EQ(int(Int_None_Buffered), 3);
    EXPECT_EQ(int(rm_Bicubic_HQ), 5);
    EXPECT_EQ(int(im_Cubic), 2);
    EXPECT_EQ(int(CH_Mono), 3);
    EXPECT_EQ(int(DVF_NTSC), 1);
    EXPECT_EQ(int(DVR_DC), 3);
}

// Each mode is exactly one of screen, audio or video, and capture is true only for the three
// capture modes.
TEST(QMCaptureEngine, ModeGroups) {
    const struct {
        TQMMode mode;
        bool screen, audio, video, capture;
    } cases[] = {
        {Mode_Video_Capture, false, false, true, true},
        {Mode_Video_Preview, false, false, true, false},
        {Mode_Audio_Capture, false, true, false, true},
        {Mode_Audio_Preview, false, true, false, false},
        {Mode_Screen_Capture, true, false, false, true},
        {Mode_Screen_Preview, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(IsScreenMode(c.mode), c.screen);
        EXPECT_EQ(IsAudioMode(c.mode), c.audio);
        EXPECT_EQ(IsVideoMode(c.mode), c.video);
        EXPECT_EQ(IsCaptureMode(c.mode), c.capture);
    }
}

// Records the events in the order they arrive.
struct EventLog {
    QStringList events;
    void attach(TQMCaptureEngine& c) {
        // The handlers capture this, so the log must stay in place for as long as the engine can
        // call them.
        c.OnStart = [this] { events << "start"; };
        c.OnStop = [this] { events << "stop"; };
        c.OnError = [this](int code, const QString& text) {
            events << QString("error %1 %2").arg(code).arg(text);
        };
    }
};

// A fresh component records from a video device it has not been given: the
// build reports that and stops, all within Start.
TEST(QMCaptureEngine, OperationsRaiseTheirEventsInOrder) {
    using Op = std::function<void(TQMCaptureEngine&)>;
    // This is what a start without a device reports. In every case that holds it, Start raises
    // start, this error and then stop before it returns, so a later Stop raises stop once more.
    const QString kNoDevice = QStringLiteral("error 97 Unknown error (Capture)");
    const Op start = [](TQMCaptureEngine& c) { c.Start(); };
    const Op stop = [](TQMCaptureEngine& c) { c.Stop(); };
    const Op pause = [](TQMCaptureEngine& c) { c.Pause(); };
    const Op resume = [](TQMCaptureEngine& c) { c.Resume(); };
    const struct {
        const char* name;
        std::vector<Op> ops;
        QStringList events;
    } cases[] = {
        {"start without a device", {start}, {"start", kNoDevice, "stop"}},
        {"stop without a graph", {stop}, {"stop"}},
        {"start then stop", {start, stop}, {"start", kNoDevice, "stop", "stop"}},
        {"pause and resume without a graph", {pause, resume}, {}},
        {"start, pause, resume, stop",
         {start, pause, resume, stop},
         {"start", kNoDevice, "stop", "stop"}},
        {"stop twice", {stop, stop}, {"stop", "stop"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TQMCaptureEngine c;
        EventLog log;
        log.attach(c);
        // Pause and Resume raise no events in any case here, and every case ends with the status
        // back at FREE.
        for (const Op& op : k.ops)
            op(c);
        EXPECT_EQ(log.events, k.events);
        EXPECT_EQ(c.Status(), Status_FREE);
    }
}

// Every operation and RaiseError runs with no handler assigned, and any of them throwing would
// fail this test.
TEST(QMCaptureEngine, UnassignedEventsAreSkipped) {
    TQMCaptureEngine c;
    c.Start();
    c.Pause();
    c.Resume();
    c.Stop();
    c.RaiseError(5, "x");
    EXPECT_EQ(c.Status(), Status_FREE);
}

TEST(QMCaptureEngine, FailuresInsideStartAreReportedNotThrown) {
    TQMCaptureEngine c;
    EventLog log;
    log.attach(c);
    // Replaces the start handler that attach set; it still logs to the same list before it throws.
    c.OnStart = [&] {
        log.events << "start";
        throw std::runtime_error("host failed");
    };
    EXPECT_NO_THROW(c.Start());
    // The exception is reported as error 97 and the engine stops, the same sequence as a start
    // without a device.
    EXPECT_EQ(log.events, QStringList({"start", "error 97 Unknown error (Capture)", "stop"}));

    // A throwing handler of OnStop or OnError does not escape either.
    c.OnStop = [] { throw 1; };
    c.OnError = [](int, const QString&) { throw 2; };
    // Even with throwing stop and error handlers, Stop and a failing Start return normally.
    EXPECT_NO_THROW(c.Stop());
    EXPECT_NO_THROW(c.Start());
}

// A system with one microphone whose lines the refresh reads.
struct OneMicrophone : TQMEnumerator {
    int refreshes = 0;
    bool failLines = false;
    // Fills the lists through Lists(), which the engine's accessors then read.
    void Enumerate(TQMCaptureEngine& c) override {
        c.Lists().AudioCaptureDevices = {"Mic"};
        c.Lists().VideoCodecs = {"Microsoft Video 1"};
    }
    void RefreshAudioCaptureDeviceLines(TQMCaptureEngine& c) override {
        ++refreshes;
        c.Lists().AudioCaptureDeviceLines.clear();
        // A blank name, after trimming, leaves the list empty and returns before any error.
        if (c.Audio_CaptureDevice.trimmed().isEmpty())
            return;
        c.Lists().AudioCaptureDeviceLines << "Line In";
        // Raises error 15 and throws after Line In is added, so the test sees what the engine
        // keeps of a half-finished refresh.
        if (failLines) {
            c.RaiseError(15, "lines");
            throw std::runtime_error("device gone");
        }
        c.Lists().AudioCaptureDeviceLines << "Microphone";
    }
    void RefreshAudioCaptureDeviceFormats(TQMCaptureEngine&) override {}
    void RefreshVideoCaptureDeviceFormats(TQMCaptureEngine& c) override {
        c.Lists().VideoCaptureFormats = {{"RGB 640x480", 640, 480, "video/x-raw"}};
    }
    void RefreshVideoCaptureDeviceFrameRates(TQMCaptureEngine& c) override {
        c.Lists().VideoFrameRates = {"29", "29.97", "30"};
    }
};

TEST(QMCaptureEngine, ListsReadThroughTheEnumerator) {
    // The reference is taken before ownership moves into the engine, so the test can still set
    // failLines later.
    auto owned = std::make_unique<OneMicrophone>();
    OneMicrophone& system = *owned;
    TQMCaptureEngine c(std::move(owned));
    QStringList errors;
    c.OnError = [&](int code, const QString&) { errors << QString::number(code); };

    // The lists are filled before any refresh call, so the engine has run Enumerate by the first
    // read.
    EXPECT_EQ(c.Audio_CaptureDevices_GetCount(), 1);
    EXPECT_EQ(c.Audio_CaptureDevices(0), "Mic");
    EXPECT_EQ(c.Video_Codecs(0), "Microsoft Video 1");

    // An empty device gives an empty line list without an error.
    c.Audio_CaptureDevice_Lines_Refresh();
    EXPECT_EQ(c.Audio_CaptureDevice_Lines_GetCount(), 0);
    c.Audio_CaptureDevice = "Mic";
    c.Audio_CaptureDevice_Lines_Refresh();
    EXPECT_EQ(c.Lists().AudioCaptureDeviceLines, QStringList({"Line In", "Microphone"}));
    EXPECT_TRUE(errors.isEmpty());

    // A failing refresh reports, keeps what it had read, and does not throw.
    system.failLines = true;
    EXPECT_NO_THROW(c.Audio_CaptureDevice_Lines_Refresh());
    // Only Line In remains, because the entries written before the throw are not rolled back, and
    // OnError receives code 15 once.
    EXPECT_EQ(c.Lists().AudioCaptureDeviceLines, QStringList{"Line In"});
    EXPECT_EQ(errors, QStringList{"15"});
    // The selection is the host's: a refresh never changes it.
    EXPECT_EQ(c.Audio_CaptureDevice, "Mic");

    // Each refresh replaces the list in one assignment; a format is read back as the text of its
    // first field.
    c.Video_CaptureDevice_Formats_Refresh();
    c.Video_CaptureDevice_FrameRates_Refresh();
    EXPECT_EQ(c.Video_CaptureDevice_Formats(0), "RGB 640x480");
    EXPECT_EQ(c.Video_CaptureDevice_FrameRates(1), "29.97");
}

// This engine has no enumerator, so the lists are set directly. Both -1 and an index equal to the
// count give empty text, for full and empty lists alike.
TEST(QMCaptureEngine, IndexOutsideAListGivesEmptyText) {
    TQMCaptureEngine c;
    c.Lists().VideoCaptureDevices = {"Cam"};
    c.Lists().VideoCaptureFormats = {{"F", 1, 1, {}}};
    const struct {
        const char* name;
        std::function<QString(int)> get;
        int count;
    } lists[] = {
        {"devices", [&](int i) { return c.Video_CaptureDevices(i); }, 1},
        {"formats", [&](int i) { return c.Video_CaptureDevice_Formats(i); }, 1},
        {"codecs", [&](int i) { return c.Audio_Codecs(i); }, 0},
        {"lines", [&](int i) { return c.Audio_CaptureDevice_Lines(i); }, 0},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(l.get(-1), "");
        EXPECT_EQ(l.get(l.count), "");
        if (l.count > 0) {
            EXPECT_FALSE(l.get(0).isEmpty());
        }
    }
    // Without an enumerator a refresh keeps the lists as they are.
    c.Video_CaptureDevice_Formats_Refresh();
    EXPECT_EQ(c.Video_CaptureDevice_Formats_GetCount(), 1);
}

} // namespace
