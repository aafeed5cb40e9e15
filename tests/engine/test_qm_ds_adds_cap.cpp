/*
 * Exercises the graph helper routines on real GStreamer elements: looking up pins by direction and
 * number, free pins and media types, capture pins, deinterlace flag text, frame comparison, small
 * file and encoder helpers, and MPEG-2 demultiplexer setup. Sources are built from launch lines
 * wrapped in bins. Ghost pads give each bin named outputs in a fixed order, which the routines'
 * pin numbering then follows. The MPEG cases add a source and a demultiplexer to a FilterGraph and
 * call SetupMPEG2Demux. They then check its returned code and the video and audio pins it fills
 * in, and run the graph where setup succeeds.
 */
#include "catalogue/FilterCatalogue.h"
#include "graph/GstInit.h"
#include "qm_ds_adds_cap.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

using namespace tandrel;
using namespace tandrel::gst;

// gtest uses this to print QString values in failure messages, quoted so that empty strings stay
// visible.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// GStreamer must be initialised before any factory lookup. The new element's floating reference is
// taken over by sink.
ElementRef Make(const char* factory) {
    EnsureInit();
    return ElementRef::sink(gst_element_factory_make(factory, nullptr));
}

// A bin from a launch line with named pads ghosted in order.
ElementRef Bin(const char* description, std::vector<std::pair<const char*, const char*>> ghosts) {
    EnsureInit();
    // With FALSE, unlinked pads are not ghosted on their own, so only the listed pads become
    // outputs. They are added in list order, which decides the numbers GetPin gives them.
    auto bin = ElementRef::sink(gst_parse_bin_from_description(description, FALSE, nullptr));
    for (const auto& [element, pin] : ghosts) {
        // gst_bin_get_by_name returns a new reference, adopted here so it is released once the pad
        // has been ghosted.
        auto child = ElementRef::adopt(gst_bin_get_by_name(GST_BIN(bin.get()), element));
        auto pad = PadRef::adopt(gst_element_get_static_pad(child.get(), "src"));
        // Each ghost pad gets the listed name, which is what pin.name() reports in the tests.
        gst_element_add_pad(bin.get(), gst_ghost_pad_new(pin, pad.get()));
    }
    return bin;
}

} // namespace

TEST(GraphRoutines, GetPinCountsFromOnePerDirection) {
    ElementRef src = Make("videotestsrc");
    ElementRef mux = Make("avimux");
    struct Case {
        GstElement* filter;
        PinDirection dir;
        int n;
        const char* expected; // nullptr: no pin
    } cases[] = {
        {src.get(), PinDirection::Output, 1, "src"},
        {src.get(), PinDirection::Output, 2, nullptr},
        {src.get(), PinDirection::Input, 1, nullptr},
        {src.get(), PinDirection::Output, 0, nullptr},
        {mux.get(), PinDirection::Output, 1, "src"},
        {mux.get(), PinDirection::Input, 1, "audio_%u"},
        {mux.get(), PinDirection::Input, 2, "video_%u"},
        {mux.get(), PinDirection::Input, 3, nullptr},
        {nullptr, PinDirection::Output, 1, nullptr},
    };
    // Pins are numbered from 1 within each direction. Number 0, a number past the last pin, the
    // wrong direction and a null element all give an empty pin. avimux's inputs show up under
    // their request template names, audio first.
    for (const Case& c : cases) {
        Pin p = GetPin(c.filter, c.dir, c.n);
        if (c.expected)
            EXPECT_EQ(p.name(), c.expected) << c.n;
        else
            EXPECT_FALSE(p) << c.n;
    }
}

TEST(GraphRoutines, GetFreePinSkipsConnectedPinOfTheRightType) {
    FilterGraph g;
    ElementRef two = Bin("videotestsrc name=a audiotestsrc name=s videotestsrc name=b",
                         {{"a", "First"}, {"s", "Sound"}, {"b", "Second"}});
    ElementRef sink = Make("fakesink");
    g.AddFilter(two, "Two");
    g.AddFilter(sink, "Sink");
    EXPECT_EQ(GetFreePin(two.get(), PinDirection::Output, MajorType::Video).name(), "First");
    Pin first = GetPin(two.get(), PinDirection::Output, 1);
    Pin in = GetPin(sink.get(), PinDirection::Input, 1);
    // Connecting First takes it out of the running, so the next free video output is Second. The
    // audio pin stays free but is passed over when video is asked for.
    ASSERT_TRUE(g.ConnectDirect(first, in));
    EXPECT_EQ(GetFreePin(two.get(), PinDirection::Output, MajorType::Video).name(), "Second");
    EXPECT_EQ(GetFreePin(two.get(), PinDirection::Output, MajorType::Audio).name(), "Sound");
    // The bin has only ghosted outputs, so no input pin of any type is found.
    EXPECT_FALSE(GetFreePin(two.get(), PinDirection::Input, MajorType::Video));
    // Output 2 is the ghosted audiotestsrc pad, so it reports audio and not video.
    EXPECT_TRUE(PinHasMajorType(GetPin(two.get(), PinDirection::Output, 2), MajorType::Audio));
    EXPECT_FALSE(PinHasMajorType(GetPin(two.get(), PinDirection::Output, 2), MajorType::Video));
    EXPECT_FALSE(PinHasMajorType(Pin(), MajorType::Video));
}

TEST(GraphRoutines, FindCapturePinPassesOverAudioOnlyPin) {
    ElementRef dv = Bin("audiotestsrc name=a capsfilter name=d caps=video/x-dv,systemstream=true",
                        {{"a", "Audio"}, {"d", "DV"}});
    Pin pin;
    // The first output carries only audio and is passed over, so the DV pin is returned.
    ASSERT_TRUE(FindCapturePin(dv.get(), pin));
    EXPECT_EQ(pin.name(), "DV");
    ElementRef audioOnly = Make("audiotestsrc");
    Pin none;
    // With no capture pin the call returns false and leaves the out pin empty.
    EXPECT_FALSE(FindCapturePin(audioOnly.get(), none));
    EXPECT_FALSE(none);
    // A pin that takes anything counts as the null type.
    ElementRef identity = Make("identity");
    EXPECT_TRUE(FindCapturePin(identity.get(), pin));
}

TEST(GraphRoutines, DeinterlaceTechText) {
    const struct {
        std::uint32_t flags;
        const char* text;
    } cases[] = {
        {0x00, "Unknown/Proprietary"},
        {0x30, "Field Adaptive, Edge Filtering"},
        {0x41, "Pixel Adaptive, BOB Line Replicate"},
        {0x80, "Motion Vector Steered"},
        {0x07, "Median Filtering, BOB Vertical Stretch, BOB Line Replicate"},
        {0x08, ""},
        {0x0D, ""},
        {0x18, "Edge Filtering"},
        {0xFF, "Motion Vector Steered, Pixel Adaptive, Field Adaptive, Edge Filtering"},
        {0x101, ""},
    };
    // Each flag word is checked against its full text. Some words, such as 0x08 and 0x101, give an
    // empty string rather than a partial list.
    for (const auto& c : cases)
        EXPECT_EQ(DeinterlaceTechText(c.flags), c.text) << c.flags;
}

namespace {

// A uniform grey frame, 10 by 10 unless a size is given, so each pixel is 1% of the frame.
QImage Frame(QImage::Format format, int w = 10, int h = 10) {
    QImage img(w, h, format);
    img.fill(QColor(100, 100, 100));
    return img;
}

// Raises the red channel of a rectangle by `delta`.
QImage Changed(QImage img, QRect box, int delta) {
    // QRect's right and bottom are inclusive, so {2, 3, 4, 5} covers x 2..5 and y 3..7, which is
    // 20 pixels.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            QColor c = img.pixelColor(x, y);
            c.setRed(c.red() + delta);
            img.setPixelColor(x, y, c);
        }
    return img;
}

} // namespace

TEST(GraphRoutines, CompareFramesCountsAsTheFrameGrabberExpects) {
    const QImage rgb24 = Frame(QImage::Format_RGB888);
    const QImage rgb32 = Frame(QImage::Format_RGB32);
    // A 4 by 5 box raised by 50 is 20 of 100 pixels, or 20%, so threshold 20 gives true and 19
    // gives false. In 24-bit frames a red rise of 6 counts as a change and 5 does not; in 32-bit
    // frames a rise of 1 counts. Frames of different size, 8-bit frames and empty frames all give
    // true with 0%.
    struct Case {
        const char* what;
        QImage first, second;
        int threshold;
        bool box;
        bool unchanged;
        int changedPercent;
    } cases[] = {
        {"identical, box", rgb24, rgb24, 5, true, true, 0},
        {"red +6 is a change", rgb24, Changed(rgb24, {3, 4, 1, 1}, 6), 0, true, false, 1},
        {"red +5 is none", rgb24, Changed(rgb24, {3, 4, 1, 1}, 5), 0, true, true, 0},
        {"box: 20% against 20", rgb24, Changed(rgb24, {2, 3, 4, 5}, 50), 20, true, true, 20},
        {"box: 20% against 19", rgb24, Changed(rgb24, {2, 3, 4, 5}, 50), 19, true, false, 20},
        // Without the box the scan stops once the unchanged share is below the threshold.
        {"no box: 60% changed, 50", rgb24, Changed(rgb24, {0, 4, 10, 6}, 50), 50, false, false, -1},
        {"no box: 60% changed, 30", rgb24, Changed(rgb24, {0, 4, 10, 6}, 50), 30, false, true, 60},
        {"32-bit: +1 counts", rgb32, Changed(rgb32, {0, 0, 10, 1}, 1), 0, false, true, 10},
        {"32-bit checks with box too", rgb32, Changed(rgb32, {0, 5, 10, 5}, 9), 60, true, false,
         -1},
        {"sizes differ", rgb24, Frame(QImage::Format_RGB888, 10, 11), 0, true, true, 0},
        {"8-bit not scanned", Frame(QImage::Format_Grayscale8),
         Changed(Frame(QImage::Format_Grayscale8), {0, 0, 10, 10}, 50), 0, true, true, 0},
        {"second in another layout", rgb32,
         Changed(rgb32, {0, 0, 10, 2}, 50).convertToFormat(QImage::Format_RGB888), 0, false, true,
         20},
        {"empty frames", QImage(), QImage(), 0, true, true, 0},
    };
    for (const Case& c : cases) {
        TQMFrameDifference out;
        // -1 marks a percentage that CompareFrames never wrote, which the early-stopping cases
        // expect to stay.
        out.ChangedPercent = -1;
        QImage diff;
        EXPECT_EQ(CompareFrames(c.first, c.second, static_cast<std::uint8_t>(c.threshold), c.box,
                                &diff, out),
                  c.unchanged)
            << c.what;
        EXPECT_EQ(out.ChangedPercent, c.changedPercent) << c.what;
    }
}

TEST(GraphRoutines, CompareFramesCopiesTheChangedBox) {
    const QImage a = Frame(QImage::Format_RGB888);
    const QImage b = Changed(a, {2, 3, 4, 5}, 50); // x 2..5, y 3..7
    TQMFrameDifference out;
    QImage diff;
    // With threshold 0 any change makes the call return false and fills in the box fields.
    ASSERT_FALSE(CompareFrames(a, b, 0, true, &diff, out));
    EXPECT_EQ(out.Left, 2);
    EXPECT_EQ(out.Top, 3);
    // The box spans right - left by bottom - top, one short of the pixels.
    EXPECT_EQ(diff.size(), QSize(3, 4));
    // The 3 by 4 box covers 12 pixels, which is 12% of the 100-pixel frame.
    EXPECT_DOUBLE_EQ(out.AreaPercent, 12.0);
    // The copy starts at the box corner, so its first pixel is the second frame's pixel at (2, 3).
    EXPECT_EQ(diff.pixelColor(0, 0), b.pixelColor(2, 3));
}

TEST(GraphRoutines, SmallFileRoutines) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.prx");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("profile");
    f.close();
    QByteArray stream("x");
    // The file's bytes are appended to what the stream already holds, giving "xprofile".
    EXPECT_TRUE(LoadFileToStream(path, &stream));
    EXPECT_EQ(stream, "xprofile");
    // A null stream and a missing file both give false.
    EXPECT_FALSE(LoadFileToStream(path, nullptr));
    EXPECT_FALSE(LoadFileToStream(dir.filePath("missing"), &stream));

    FilterGraph g;
    g.AddFilter(Make("videotestsrc"), "Source");
    // Besides the given name, a .dot file with the same base name is written, holding a Graphviz
    // digraph.
    EXPECT_EQ(SaveGraphFile(g.pipeline(), dir.filePath("grf_last.grf")), S_OK);
    QFile dot(dir.filePath("grf_last.dot"));
    ASSERT_TRUE(dot.open(QIODevice::ReadOnly));
    EXPECT_TRUE(dot.readAll().contains("digraph"));
    // A directory that does not exist makes the save fail.
    EXPECT_NE(SaveGraphFile(g.pipeline(), dir.filePath("no/such/dir/g.grf")), S_OK);

    QByteArray format;
    // The result is an index into QImageWriter's MIME type list, and the format out-parameter
    // receives the short name. Matching is case-sensitive, so "IMAGE/PNG" is not found.
    const int png = GetEncoderClsid("image/png", &format);
    EXPECT_GE(png, 0);
    EXPECT_EQ(format, "png");
    EXPECT_EQ(QImageWriter::supportedMimeTypes().value(png), "image/png");
    EXPECT_EQ(GetEncoderClsid("IMAGE/PNG", &format), -1);
    EXPECT_EQ(GetEncoderClsid("image/none", &format), -1);
}

namespace {

// One demultiplexer case. The source launch line must name an element "out", whose src pad becomes
// the bin's only output; code is the value SetupMPEG2Demux must return.
struct Mpeg2Case {
    const char* what;
    const char* source; // launch line of the source bin; its element "out" feeds the demux
    const char* videoDecoder;
    int code;
};

} // namespace

TEST(GraphRoutines, SetupMpeg2DemuxOnProgramStreams) {
    // Both successful cases feed 15 MPEG-2 frames through a program stream mux, and an empty
    // decoder name still succeeds. The third case names a decoder the catalogue lacks, and the
    // last feeds raw video.
    const Mpeg2Case cases[] = {
        {"decoded to raw video",
         "videotestsrc num-buffers=15 ! "
         "video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! mpeg2enc ! "
         "mpegpsmux name=out",
         "MPEG-2 Video Decoder", 0},
        {"no decoder: the decompressor decodes",
         "videotestsrc num-buffers=15 ! "
         "video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! mpeg2enc ! "
         "mpegpsmux name=out",
         "", 0},
        {"unknown decoder",
         "videotestsrc num-buffers=15 ! video/x-raw,format=I420,framerate=25/1 ! mpeg2enc ! "
         "mpegpsmux name=out",
         "No Such Decoder", 126},
        {"raw video is no MPEG stream", "videotestsrc name=out", "", 118},
    };
    for (const Mpeg2Case& c : cases) {
        FilterGraph g;
        ElementRef source = Bin(c.source, {{"out", "MPEG Out"}});
        ElementRef demux = catalogue::CreateFilter("MPEG-2 Demultiplexer");
        ASSERT_TRUE(demux);
        g.AddFilter(source, "Encoder");
        g.AddFilter(demux, "MPEG Demultiplexer");
        TQMMpeg2DemuxSlots s;
        const int code = SetupMPEG2Demux(
            g, demux.get(), GetPin(source.get(), PinDirection::Output, 1), c.videoDecoder, "", s);
        EXPECT_EQ(code, c.code) << c.what;
        // For this code neither slot may be filled.
        if (code == 118) {
            EXPECT_FALSE(s.VideoPin) << c.what;
            EXPECT_FALSE(s.AudioPin) << c.what;
        }
        if (code != 0)
            continue;
        // On success the video pin comes from the decompressor even when a decoder is named, while
        // the audio pin stays on the demultiplexer.
        ASSERT_TRUE(s.VideoPin) << c.what;
        EXPECT_EQ(FilterName(s.VideoPin.filter().get()), "AVI Decompressor") << c.what;
        EXPECT_EQ(FilterName(s.AudioPin.filter().get()), "MPEG Demultiplexer") << c.what;
        // Pictures really come out of the video pin.
        ElementRef sink = Make("fakesink");
        g.AddFilter(sink, "Sink");
        Pin in = GetPin(sink.get(), PinDirection::Input, 1);
        ASSERT_TRUE(g.Connect(s.VideoPin, in)) << c.what;
        guint frames = 0;
        // With signal-handoffs on, the sink emits handoff once for each buffer it receives, and
        // the callback counts them.
        g_object_set(sink.get(), "signal-handoffs", TRUE, nullptr);
        g_signal_connect(sink.get(), "handoff",
                         G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer n) {
                             ++*static_cast<guint*>(n);
                         }),
                         &frames);
        ASSERT_TRUE(g.Run());
        // The run must end in EOS within 10 seconds; an error message here fails the case.
        MessagePtr end =
            g.WaitMessage(static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR), 10000);
        ASSERT_TRUE(end);
        EXPECT_EQ(GST_MESSAGE_TYPE(end.get()), GST_MESSAGE_EOS) << c.what;
        g.Stop(1000);
        // More than 10 of the 15 encoded frames must come out of the video pin.
        EXPECT_GT(frames, 10u) << c.what;
    }
}

namespace {

// A transport stream file read into an "MPEG-2 Demultiplexer".
struct TransportStreamGraph {
    FilterGraph g;
    ElementRef source, demux;
    TQMMpeg2DemuxSlots s;
    explicit TransportStreamGraph(const QString& file) {
        // The capsfilter states the stream type and its 188-byte packets, so the demultiplexer
        // gets typed caps from a plain file source.
        const QByteArray src = "filesrc location=" + file.toUtf8() +
                               " ! capsfilter name=out caps=video/mpegts,systemstream=true,"
                               "packetsize=188";
        source = Bin(src.constData(), {{"out", "Stream"}});
        demux = catalogue::CreateFilter("MPEG-2 Demultiplexer");
        g.AddFilter(source, "Tuner");
        g.AddFilter(demux, "MPEG Demultiplexer");
    }
    // Passes 4000 as the last argument; the tests expect the call to return well within it.
    int Setup() {
        return SetupMPEG2Demux(g, demux.get(), GetPin(source.get(), PinDirection::Output, 1), "",
                               "", s, 4000);
    }
};

} // namespace

TEST(GraphRoutines, SetupMpeg2DemuxWaitsForTheTransportStreamProgram) {
    QTemporaryDir dir;
    const QString ts = dir.filePath("in.ts");
    EnsureInit();
    // Writes a transport stream that holds only MP2 audio, and waits up to 10 seconds for it to
    // finish before reading it back.
    const QByteArray line =
        "audiotestsrc num-buffers=20 ! avenc_mp2 ! mpegtsmux ! filesink location=" + ts.toUtf8();
    auto writer = ElementRef::sink(gst_parse_launch(line.constData(), nullptr));
    ASSERT_TRUE(writer);
    gst_element_set_state(writer.get(), GST_STATE_PLAYING);
    auto bus = BusRef::adopt(gst_element_get_bus(writer.get()));
    MessagePtr(gst_bus_timed_pop_filtered(
        bus.get(), 10 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    // Going to NULL state closes the file so it is complete on disk before the demultiplexer reads
    // it.
    gst_element_set_state(writer.get(), GST_STATE_NULL);

    TransportStreamGraph t(ts);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(t.Setup(), 0);
    FilterGraph& g = t.g;
    TQMMpeg2DemuxSlots& s = t.s;
    // Setup must finish within 3 seconds and leave the graph in NULL state with both pins filled.
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(g.State(), GST_STATE_NULL);
    EXPECT_TRUE(s.VideoPin);
    EXPECT_TRUE(s.AudioPin);
}

TEST(GraphRoutines, SetupMpeg2DemuxReportsATransportStreamItCannotRead) {
    // Bytes that are no transport stream: the demultiplexer fails at once.
    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.ts");
    // 200 packets' worth of 'x' bytes: the size fits the packet length, but no byte is the
    // transport stream sync byte.
    ASSERT_TRUE(writeBytes(junk, QByteArray(188 * 200, 'x')));
    TransportStreamGraph t(junk);
    EXPECT_EQ(t.Setup(), 118);
    // Even on failure the graph is left in NULL state.
    EXPECT_EQ(t.g.State(), GST_STATE_NULL);
}
