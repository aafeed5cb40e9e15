/*
 * Google Test cases for the GStreamer-backed filter graph. They cover naming of added filters, pin
 * order with request pads, caps-to-major-type mapping, direct versus converting connects, stops
 * that must finish an AVI file, bus messages handled on the test thread, side branches, branch
 * queues, the record gate and floating-reference handling. The anonymous helpers build elements
 * from a factory name plus key=value properties, pick the first pin of a direction, count buffers
 * with a pad probe and collect graph messages. Most tests add elements to a FilterGraph, link
 * pins, Run, wait with SpinUntil for a condition, then Stop and inspect the graph or the file.
 */
#include "EventLoop.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "catalogue/FilterCatalogue.h"
#include "graph/FilterGraph.h"
#include "graph/GstInit.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>

using namespace tandrel::gst;

namespace {

// Creates an element by factory name and takes its floating reference into an ElementRef. props is
// split on spaces and each piece on '=', so every piece must be key=value and values cannot
// contain spaces; "num-buffers=3" sets num-buffers to 3. If the factory is unknown the ref is null
// and props are ignored.
ElementRef Make(const char* factory, const char* props = nullptr) {
    EnsureInit();
    // EnsureInit has already run above because factory lookup needs GStreamer initialised.
    auto e = ElementRef::sink(gst_element_factory_make(factory, nullptr));
    if (e && props) {
        const QStringList pairs = QString::fromUtf8(props).split(QLatin1Char(' '));
        for (const QString& kv : pairs) {
            const auto parts = kv.split(QLatin1Char('='));
            // gst_util_set_object_arg converts the text value to the property's own type, so
            // numbers and booleans can be written as plain text.
            gst_util_set_object_arg(G_OBJECT(e.get()), parts[0].toUtf8().constData(),
                                    parts[1].toUtf8().constData());
        }
    }
    return e;
}

// Walks pins in EnumPins order and returns the first one with the wanted direction, or a default
// Pin when there is none.
Pin First(const ElementRef& e, PinDirection dir) {
    for (const Pin& p : EnumPins(e.get()))
        if (p.direction() == dir)
            return p;
    return {};
}

// Counts the buffers that pass a pad, and keeps their timestamps.
struct BufferLog {
    std::mutex lock;
    std::vector<GstClockTime> times;
    std::atomic<int> count{0};

    // The probe runs on the streaming thread while the test thread polls. times is therefore
    // guarded by lock, and count is atomic so it can be read without the lock. The log is passed
    // as raw user data with no destroy notify, so it must outlive the probe.
    void Watch(GstPad* pad) {
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer self) {
                auto* log = static_cast<BufferLog*>(self);
                std::lock_guard g(log->lock);
                log->times.push_back(GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
                ++log->count;
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
    }
    // Adopts the reference that gst_element_get_static_pad returns. The probe stays on the pad
    // after p drops that reference.
    void Watch(const ElementRef& e, const char* pad) {
        auto p = PadRef::adopt(gst_element_get_static_pad(e.get(), pad));
        Watch(p.get());
    }
};

// Messages the graph's thread receives.
struct MessageLog {
    std::vector<GraphMessage> messages;
    std::vector<QThread*> threads;
    // Stores every message together with the thread that delivered it, so tests can check that
    // delivery happens on the thread that owns the graph.
    void Attach(FilterGraph& g) {
        g.SetMessageHandler([this](const GraphMessage& m) {
            messages.push_back(m);
            threads.push_back(QThread::currentThread());
        });
    }
    // Returns the earliest message of that type, or null. The pointer points into messages and
    // goes stale once a later push reallocates it.
    const GraphMessage* First(GstMessageType type) const {
        for (const GraphMessage& m : messages)
            if (m.type == type)
                return &m;
        return nullptr;
    }
};

// Formats pins as "in:name" or "out:name" so their order can be compared as one list; a fresh tee
// gives in:sink, out:src_%u.
QStringList Names(const std::vector<Pin>& pins) {
    QStringList out;
    for (const Pin& p : pins)
        out << QStringLiteral("%1:%2").arg(p.direction() == PinDirection::Input ? "in" : "out",
                                           p.name());
    return out;
}

} // namespace

// A repeated name gets a space and a four-digit counter starting at 0001, while the first copy
// keeps the bare name. An element that already has a graph is refused with an empty name and is
// not added, so three filters remain, in the order they were added.
TEST(FilterGraph, AddFilterMakesNamesUniqueTheWayDirectShowDoes) {
    FilterGraph g;
    EXPECT_EQ(g.AddFilter(Make("identity"), "Sample Grabber"), "Sample Grabber");
    EXPECT_EQ(g.AddFilter(Make("identity"), "Sample Grabber"), "Sample Grabber 0001");
    EXPECT_EQ(g.AddFilter(Make("identity"), "Sample Grabber"), "Sample Grabber 0002");
    // A filter already in a graph cannot be added again.
    ElementRef first = g.FindFilterByName("Sample Grabber");
    ASSERT_TRUE(first);
    EXPECT_TRUE(g.AddFilter(first, "again").isEmpty());
    const auto all = g.Filters();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(FilterName(all[2].get()), "Sample Grabber 0002");
}

// A tee lists its static sink pad, then the request pads already made, then one free pin for its
// src_%u template. Linking the free pin turns it into src_0 and a new free pin appears at the end.
// Connect also adds a queue element to the graph, which ConnectDirect does not.
TEST(FilterGraph, PinOrderAlwaysPadsThenMadeRequestPadsThenOneFreePin) {
    FilterGraph g;
    ElementRef tee = Make("tee");
    ElementRef sinkA = Make("fakesink"), sinkB = Make("fakesink");
    g.AddFilter(tee, "Tee");
    g.AddFilter(sinkA, "A");
    g.AddFilter(sinkB, "B");
    EXPECT_EQ(Names(EnumPins(tee.get())), QStringList({"in:sink", "out:src_%u"}));
    Pin free = EnumPins(tee.get())[1];
    EXPECT_TRUE(free.isFreeRequestPin());
    Pin a = EnumPins(sinkA.get())[0];
    ASSERT_TRUE(g.ConnectDirect(free, a));
    EXPECT_EQ(Names(EnumPins(tee.get())), QStringList({"in:sink", "out:src_0", "out:src_%u"}));
    Pin b = EnumPins(sinkB.get())[0];
    Pin next = EnumPins(tee.get())[2];
    ASSERT_TRUE(g.Connect(next, b)); // through a queue
    EXPECT_EQ(Names(EnumPins(tee.get())),
              QStringList({"in:sink", "out:src_0", "out:src_1", "out:src_%u"}));
    EXPECT_TRUE(g.FindFilterByName("queue"));
}

// flvmux has request templates with fixed names. Once the audio pad is made it moves ahead of the
// still-free video pin, and no second audio pin is offered, so the count stays at three.
TEST(FilterGraph, FixedNameRequestTemplateOffersOnePinOnly) {
    ElementRef flv = Make("flvmux");
    const QStringList before = Names(EnumPins(flv.get()));
    EXPECT_EQ(before, QStringList({"out:src", "in:video", "in:audio"}));
    Pin audio = EnumPins(flv.get())[2];
    ASSERT_TRUE(audio.materialise());
    const auto after = EnumPins(flv.get());
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].pad(), audio.pad());
    EXPECT_FALSE(after[1].isFreeRequestPin());
    EXPECT_EQ(after[2].name(), "video");
    EXPECT_TRUE(after[2].isFreeRequestPin());
}

// Enumerating the same pin twice must give the same text. A fakesink, whose sink caps are ANY,
// yields exactly one entry, of the Null major type.
TEST(FilterGraph, MediaTypesCarryMajorTypeAndStableText) {
    ElementRef src = Make("audiotestsrc");
    auto types = EnumMediaTypes(EnumPins(src.get())[0]);
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types[0].major, MajorType::Audio);
    EXPECT_EQ(types[0].text, EnumMediaTypes(EnumPins(src.get())[0])[0].text);
    ElementRef fake = Make("fakesink");
    types = EnumMediaTypes(EnumPins(fake.get())[0]);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0].major, MajorType::Null);

    // systemstream=true marks muxed DV and MPEG streams, and mpegversion picks between the two
    // MPEG system types. The same names with systemstream=false map to plain Video.
    struct Case {
        const char* caps;
        MajorType major;
    } cases[] = {
        {"video/x-raw", MajorType::Video},
        {"image/jpeg", MajorType::Video},
        {"video/x-dv, systemstream=(boolean)true", MajorType::Interleaved},
        {"video/x-dv, systemstream=(boolean)false", MajorType::Video},
        {"video/mpeg, systemstream=(boolean)true, mpegversion=(int)2", MajorType::Mpeg2Pack},
        {"video/mpeg, systemstream=(boolean)true, mpegversion=(int)1",
         MajorType::Mpeg1SystemStream},
        {"video/mpeg, systemstream=(boolean)false, mpegversion=(int)2", MajorType::Video},
        {"video/mpegts", MajorType::Stream},
        {"audio/mpeg", MajorType::Audio},
        {"text/x-raw", MajorType::Other},
    };
    for (const Case& c : cases) {
        CapsRef caps = CapsRef::adopt(gst_caps_from_string(c.caps));
        // Only the first structure of each caps is classified. The caps string is streamed into
        // the failure message so a failing case names itself.
        EXPECT_EQ(MajorTypeOf(gst_caps_get_structure(caps.get(), 0)), c.major) << c.caps;
    }
}

// Connect only succeeds when a converter can bridge the two pins. Video to audio fails and leaves
// no videoconvert in the graph. An I420-to-RGB link that ConnectDirect refuses is made by Connect
// by adding videoconvert, and running three buffers to EOS shows that the negotiated path really
// works.
TEST(FilterGraph, IntelligentConnectInsertsConvertersDirectConnectDoesNot) {
    FilterGraph g;
    // A source that offers only I420, and a sink side that takes only RGB.
    ElementRef src = Make("videotestsrc", "num-buffers=3");
    ElementRef yuvOnly = Make("capsfilter");
    ElementRef rgbOnly = Make("capsfilter");
    ElementRef sink = Make("fakesink");
    CapsRef yuv = CapsRef::adopt(gst_caps_from_string("video/x-raw, format=I420"));
    CapsRef rgb = CapsRef::adopt(gst_caps_from_string("video/x-raw, format=RGB"));
    g_object_set(yuvOnly.get(), "caps", yuv.get(), nullptr);
    g_object_set(rgbOnly.get(), "caps", rgb.get(), nullptr);
    ElementRef audio = Make("audioconvert");
    for (auto [e, name] : {std::pair{src, "Source"},
                           {yuvOnly, "YUV"},
                           {rgbOnly, "RGB"},
                           {sink, "Sink"},
                           {audio, "Audio"}})
        g.AddFilter(e, name);
    Pin srcOut = EnumPins(src.get())[0];
    Pin yuvIn = First(yuvOnly, PinDirection::Input);
    ASSERT_TRUE(g.ConnectDirect(srcOut, yuvIn));
    Pin out = First(yuvOnly, PinDirection::Output);
    Pin toAudio = First(audio, PinDirection::Input);
    EXPECT_FALSE(g.Connect(out, toAudio)); // no converter turns video into audio
    EXPECT_FALSE(g.FindFilterByName("videoconvert"));
    Pin in = First(rgbOnly, PinDirection::Input);
    EXPECT_FALSE(g.ConnectDirect(out, in));
    ASSERT_TRUE(g.Connect(out, in));
    ElementRef converter = g.FindFilterByName("videoconvert");
    ASSERT_TRUE(converter);
    // The pad linked to out belongs to the added converter, so the converter sits directly after
    // the YUV capsfilter.
    PadRef peer = out.peer();
    EXPECT_EQ(ElementRef::adopt(gst_pad_get_parent_element(peer.get())), converter);
    Pin rgbOut = First(rgbOnly, PinDirection::Output);
    Pin sinkIn = First(sink, PinDirection::Input);
    ASSERT_TRUE(g.ConnectDirect(rgbOut, sinkIn));
    // The inserted converter really turns the pictures into RGB.
    ASSERT_TRUE(g.Run());
    // Waiting for EOS and ERROR together, then requiring EOS, makes a negotiation failure fail
    // fast instead of waiting out the 5000 ms.
    MessagePtr end =
        g.WaitMessage(static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR), 5000);
    ASSERT_TRUE(end);
    EXPECT_EQ(GST_MESSAGE_TYPE(end.get()), GST_MESSAGE_EOS);
}

// Stop must return Finished and leave the pipeline in NULL even with an unlinked fakesink
// (async=false) that never gets data. The file must hold the idx1 chunk, which shows the AVI muxer
// completed its file.
TEST(FilterGraph, StopFinishesTheFileEvenWithAnIdleSinkInTheGraph) {
    QTemporaryDir dir;
    const QString file = dir.filePath("out.avi");
    FilterGraph g;
    ElementRef src = Make("videotestsrc", "is-live=true");
    ElementRef mux = Make("avimux");
    ElementRef writer = Make("filesink");
    ElementRef idle = Make("fakesink", "async=false");
    g.AddFilter(src, "Source");
    g.AddFilter(mux, "AVI Mux");
    g.AddFilter(writer, "File Writer");
    g.AddFilter(idle, "Null Renderer");
    ASSERT_TRUE(SetFileName(writer.get(), file));
    Pin srcOut = EnumPins(src.get())[0];
    Pin muxIn = EnumPins(mux.get())[2]; // src, audio_%u, video_%u
    ASSERT_EQ(muxIn.name(), "video_%u");
    ASSERT_TRUE(g.Connect(srcOut, muxIn));
    Pin muxOut = EnumPins(mux.get())[0];
    Pin wIn = EnumPins(writer.get())[0];
    ASSERT_TRUE(g.ConnectDirect(muxOut, wIn));
    BufferLog written;
    written.Watch(writer, "sink");
    ASSERT_TRUE(g.Run());
    // More than five buffers must have reached the file sink, so the muxer has written output
    // before the stop begins.
    ASSERT_TRUE(SpinUntil([&] { return written.count > 5; }, 5000));
    EXPECT_EQ(g.Stop(5000), StopResult::Finished);
    EXPECT_EQ(g.State(), GST_STATE_NULL);
    EXPECT_TRUE(g.TakeErrors().isEmpty());
    // A finished AVI carries its index.
    EXPECT_TRUE(readBytes(file).contains("idx1"));
}

namespace {

// A live source recorded into an AVI file through `middle` (a launch line of
// one element named "m"), with an unconnected idle sink beside it.
struct Recording {
    // Members are destroyed in reverse order of declaration, so dir outlives the graph and the
    // output path stays valid while the graph is torn down.
    QTemporaryDir dir;
    QString file;
    FilterGraph g;
    ElementRef src, middle, mux, writer;
    BufferLog written;

    // Builds source, then middle, then avimux, then filesink. Source to middle and middle to mux
    // use Connect, and mux to writer uses ConnectDirect. Link failures are EXPECTs, so the fixture
    // still finishes construction and each test reports them. Mux pin 2 is video_%u, as in the
    // test above.
    explicit Recording(const char* middleLine = "identity name=m") {
        file = dir.filePath("out.avi");
        src = Make("videotestsrc", "is-live=true");
        // With ghost_unlinked_pads TRUE, the bin gets ghost pads for its open ends, which is why
        // First finds an input and an output on middle.
        middle = ElementRef::sink(gst_parse_bin_from_description(middleLine, TRUE, nullptr));
        mux = Make("avimux");
        writer = Make("filesink");
        g.AddFilter(src, "Source");
        g.AddFilter(middle, "Middle");
        g.AddFilter(mux, "AVI Mux");
        g.AddFilter(writer, "File Writer");
        SetFileName(writer.get(), file);
        Pin srcOut = EnumPins(src.get())[0];
        Pin in = First(middle, PinDirection::Input);
        EXPECT_TRUE(g.Connect(srcOut, in));
        Pin out = First(middle, PinDirection::Output);
        Pin muxIn = EnumPins(mux.get())[2];
        EXPECT_TRUE(g.Connect(out, muxIn));
        Pin muxOut = EnumPins(mux.get())[0];
        Pin wIn = EnumPins(writer.get())[0];
        EXPECT_TRUE(g.ConnectDirect(muxOut, wIn));
        written.Watch(writer, "sink");
    }
};

} // namespace

// identity with error-after=8 posts a core FAILED error from the element named m. The handler must
// run on the test's own thread and leave nothing pending on the bus, and the first entry from
// TakeErrors must match that message's text.
TEST(FilterGraph, BusMessagesReachTheGraphsThreadWithTheirErrorDetails) {
    Recording r("identity name=m error-after=8");
    MessageLog log;
    log.Attach(r.g);
    ASSERT_TRUE(r.g.Run());
    // Eight frames at 30 per second, then well within a second.
    ASSERT_TRUE(SpinUntil([&] { return log.First(GST_MESSAGE_ERROR); }, 1300));
    const GraphMessage* error = log.First(GST_MESSAGE_ERROR);
    EXPECT_EQ(error->domain, GST_CORE_ERROR);
    EXPECT_EQ(error->code, GST_CORE_ERROR_FAILED);
    EXPECT_EQ(error->sourceName, "m");
    EXPECT_TRUE(error->source);
    // sideBranch is false because AddSideBranch was never called on this graph.
    EXPECT_FALSE(error->sideBranch);
    for (QThread* t : log.threads)
        EXPECT_EQ(t, QThread::currentThread());
    // Nothing is left on the bus for another reader to pop.
    auto bus = BusRef::adopt(gst_element_get_bus(r.g.pipeline()));
    EXPECT_FALSE(gst_bus_have_pending(bus.get()));
    // The failing element first; the source then says why it stopped.
    const QStringList errors = r.g.TakeErrors();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors[0], error->text);
}

// sleep-time is in microseconds, so each buffer takes 40 ms in identity and the unbounded queue
// ahead of it builds a backlog. StopAsync must return at once with Stopping set, keep timers
// firing while the backlog drains, then report Finished with an indexed AVI.
TEST(FilterGraph, StopAsyncKeepsTheThreadRunningUntilTheFileIsFinished) {
    // A slow element behind a queue leaves a backlog for the stop to drain.
    Recording r("queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 ! "
                "identity name=m sleep-time=40000");
    ASSERT_TRUE(r.g.Run());
    ASSERT_TRUE(SpinUntil([&] { return r.written.count > 3; }, 5000));
    // The extra 400 ms lets the backlog grow before the stop begins.
    Spin(400);
    int ticks = 0;
    // Each 5 ms tick is one turn of the event loop, so a tick count above five shows the thread
    // was not blocked during the drain.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    std::optional<StopResult> result;
    QObject context;
    r.g.StopAsync(10000, &context, [&](StopResult res) { result = res; });
    EXPECT_TRUE(r.g.Stopping());
    ASSERT_TRUE(SpinUntil([&] { return result.has_value(); }, 10000));
    EXPECT_GT(ticks, 5); // the thread went on while the backlog drained
    EXPECT_EQ(*result, StopResult::Finished);
    EXPECT_FALSE(r.g.Stopping());
    EXPECT_EQ(r.g.State(), GST_STATE_NULL);
    EXPECT_TRUE(readBytes(r.file).contains("idx1"));
}

// The probe drops EOS before the file sink, so the drain can never complete. StopAsync with a 300
// ms deadline must then report TimedOut and still bring the pipeline to NULL. The elapsed check
// allows 50 ms of timer slack.
TEST(FilterGraph, StopAsyncGivesUpAtItsDeadline) {
    Recording r;
    // The writer never sees its end-of-stream.
    auto sinkPad = PadRef::adopt(gst_element_get_static_pad(r.writer.get(), "sink"));
    gst_pad_add_probe(
        sinkPad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer) {
            return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS
                       ? GST_PAD_PROBE_DROP
                       : GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
    ASSERT_TRUE(r.g.Run());
    ASSERT_TRUE(SpinUntil([&] { return r.written.count > 3; }, 5000));
    std::optional<StopResult> result;
    QObject context;
    QElapsedTimer clock;
    clock.start();
    r.g.StopAsync(300, &context, [&](StopResult res) { result = res; });
    ASSERT_TRUE(SpinUntil([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(*result, StopResult::TimedOut);
    EXPECT_GE(clock.elapsed(), 250); // it waited for its deadline
    EXPECT_EQ(r.g.State(), GST_STATE_NULL);
}

// The catalogue's Smart Tee splits the source into a capture pin (index 1) and a "Preview" pin
// (index 2). The preview path runs through an identity that fails after five buffers.
// AddSideBranch on previewOut makes that error arrive flagged as sideBranch, while capture keeps
// feeding the mux and the stop still finishes the file.
TEST(FilterGraph, AFailingSideBranchLeavesTheRecordingRunningAndFinished) {
    QTemporaryDir dir;
    const QString file = dir.filePath("out.avi");
    FilterGraph g;
    MessageLog log;
    log.Attach(g);
    ElementRef src = Make("videotestsrc", "is-live=true");
    ElementRef tee = tandrel::catalogue::CreateFilter("Smart Tee");
    ElementRef failing = Make("identity", "error-after=5");
    ElementRef preview = Make("fakesink");
    ElementRef mux = Make("avimux");
    ElementRef writer = Make("filesink");
    for (auto [e, name] : {std::pair{src, "Source"},
                           {tee, "Video Smart Tee"},
                           {failing, "Failing Preview"},
                           {preview, "Preview Sink"},
                           {mux, "AVI Mux"},
                           {writer, "File Writer"}})
        g.AddFilter(e, name);
    SetFileName(writer.get(), file);
    Pin srcOut = EnumPins(src.get())[0];
    Pin teeIn = First(tee, PinDirection::Input);
    ASSERT_TRUE(g.ConnectDirect(srcOut, teeIn));
    Pin capture = EnumPins(tee.get())[1];
    Pin previewOut = EnumPins(tee.get())[2];
    ASSERT_EQ(previewOut.name(), "Preview");
    Pin failIn = First(failing, PinDirection::Input);
    ASSERT_TRUE(g.ConnectDirect(previewOut, failIn));
    Pin failOut = First(failing, PinDirection::Output);
    Pin previewIn = First(preview, PinDirection::Input);
    ASSERT_TRUE(g.ConnectDirect(failOut, previewIn));
    ASSERT_TRUE(g.AddSideBranch(previewOut));
    Pin muxIn = EnumPins(mux.get())[2];
    ASSERT_TRUE(g.Connect(capture, muxIn));
    Pin muxOut = EnumPins(mux.get())[0];
    Pin wIn = EnumPins(writer.get())[0];
    ASSERT_TRUE(g.ConnectDirect(muxOut, wIn));
    BufferLog recorded;
    // Counts buffers at the mux's video_0 pad, the pad that exists once the video_%u pin has been
    // connected.
    recorded.Watch(PadRef::adopt(gst_element_get_static_pad(mux.get(), "video_0")).get());

    ASSERT_TRUE(g.Run());
    ASSERT_TRUE(SpinUntil([&] { return log.First(GST_MESSAGE_ERROR); }, 3000));
    EXPECT_TRUE(log.First(GST_MESSAGE_ERROR)->sideBranch);
    // The count is taken when the error is first seen, so only frames recorded after the failure
    // are compared.
    const int atFailure = recorded.count;
    Spin(700);
    EXPECT_GT(recorded.count - atFailure, 12); // about 21 more frames at 30 per second
    std::optional<StopResult> result;
    QObject context;
    g.StopAsync(5000, &context, [&](StopResult res) { result = res; });
    ASSERT_TRUE(SpinUntil([&] { return result.has_value(); }, 6000));
    EXPECT_EQ(*result, StopResult::Finished);
    EXPECT_TRUE(readBytes(file).contains("idx1"));
}

// Record queues are bounded only by two seconds of data and do not leak. Preview queues hold two
// buffers, with no byte or time bound, and use leaky value 2, which drops the oldest buffers.
TEST(FilterGraph, BranchQueuesFollowTheirPolicy) {
    struct Case {
        BranchPolicy policy;
        guint buffers, bytes;
        guint64 time;
        int leaky;
    } cases[] = {
        {BranchPolicy::Record, 0, 0, 2 * GST_SECOND, 0},
        {BranchPolicy::Preview, 2, 0, 0, 2},
    };
    for (const Case& c : cases) {
        ElementRef q = MakeBranchQueue(c.policy);
        ASSERT_TRUE(q);
        // The start values differ from every expected value, so a property that g_object_get left
        // unfilled would show up as a mismatch.
        guint buffers = 1, bytes = 1;
        guint64 time = 1;
        int leaky = -1;
        g_object_get(q.get(), "max-size-buffers", &buffers, "max-size-bytes", &bytes,
                     "max-size-time", &time, "leaky", &leaky, nullptr);
        EXPECT_EQ(buffers, c.buffers);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(time, c.time);
        EXPECT_EQ(leaky, c.leaky);
    }
}

// allow-not-linked=true keeps the tee streaming while some src pads are unlinked. A branch
// connected after Run, with the Preview policy, must start receiving buffers and post no error,
// and the graph must still stop as Finished.
TEST(FilterGraph, ABranchAddedToARunningTeeStartsLinked) {
    FilterGraph g;
    ElementRef src = Make("videotestsrc", "is-live=true");
    ElementRef tee = Make("tee", "allow-not-linked=true");
    ElementRef first = Make("fakesink");
    g.AddFilter(src, "Source");
    g.AddFilter(tee, "Tee");
    g.AddFilter(first, "First");
    Pin srcOut = EnumPins(src.get())[0];
    Pin teeIn = First(tee, PinDirection::Input);
    ASSERT_TRUE(g.ConnectDirect(srcOut, teeIn));
    Pin out1 = EnumPins(tee.get())[1];
    Pin in1 = First(first, PinDirection::Input);
    ASSERT_TRUE(g.Connect(out1, in1));
    ASSERT_TRUE(g.Run());
    Spin(200);
    ElementRef second = Make("fakesink");
    g.AddFilter(second, "Second");
    BufferLog log;
    log.Watch(second, "sink");
    // back() is the free request pin, which EnumPins lists last.
    Pin out2 = EnumPins(tee.get()).back();
    Pin in2 = First(second, PinDirection::Input);
    ASSERT_TRUE(g.Connect(out2, in2, BranchPolicy::Preview));
    EXPECT_TRUE(SpinUntil([&] { return log.count > 5; }, 3000));
    EXPECT_EQ(g.TakeErrors(), QStringList());
    EXPECT_EQ(g.Stop(3000), StopResult::Finished);
}

// A record gate on the capsfilter output is paused. No buffers may reach the sink while it is
// paused, and after resuming, consecutive timestamps must still step by one frame. The paused span
// is therefore cut out of the timeline rather than left as a gap.
TEST(FilterGraph, PausedRecordingLeavesNeitherFramesNorAHole) {
    FilterGraph g;
    ElementRef src = Make("videotestsrc", "is-live=true");
    ElementRef caps = Make("capsfilter");
    CapsRef rate = CapsRef::adopt(gst_caps_from_string("video/x-raw,framerate=30/1"));
    g_object_set(caps.get(), "caps", rate.get(), nullptr);
    ElementRef sink = Make("fakesink");
    g.AddFilter(src, "Source");
    g.AddFilter(caps, "Rate");
    g.AddFilter(sink, "Writer");
    Pin srcOut = EnumPins(src.get())[0];
    Pin capsIn = First(caps, PinDirection::Input);
    ASSERT_TRUE(g.ConnectDirect(srcOut, capsIn));
    Pin gated = First(caps, PinDirection::Output);
    Pin sinkIn = First(sink, PinDirection::Input);
    ASSERT_TRUE(g.ConnectDirect(gated, sinkIn));
    RecordGate* gate = g.AddRecordGate(gated, true);
    ASSERT_TRUE(gate);
    BufferLog log;
    log.Watch(sink, "sink");
    ASSERT_TRUE(g.Run());
    ASSERT_TRUE(SpinUntil([&] { return log.count > 10; }, 3000));
    g.PauseRecording();
    EXPECT_TRUE(g.RecordingPaused());
    Spin(600);
    // The first 600 ms lets buffers already in flight arrive, and the next 300 ms must add none.
    const int duringPause = log.count;
    Spin(300);
    EXPECT_LE(log.count - duringPause, 0);
    g.ResumeRecording();
    ASSERT_TRUE(SpinUntil([&] { return log.count > duringPause + 10; }, 3000));
    g.Stop(2000);
    EXPECT_GT(gate->Held(), 20u); // 0.9 s at 30 frames per second
    // Holding the log's lock keeps the probe from appending to times while the loop reads it.
    std::lock_guard lock(log.lock);
    const GstClockTime frame = GST_SECOND / 30;
    for (std::size_t i = 1; i < log.times.size(); ++i) {
        // GST_SECOND / 30 is 33333333 ns, so each step must lie within 2 ns of that. Timestamps
        // are expected to rise, because the subtraction is unsigned.
        const GstClockTime step = log.times[i] - log.times[i - 1];
        // Frame times are rounded to whole nanoseconds.
        EXPECT_NEAR(double(step), double(frame), 2.0) << "between frames " << i - 1 << " and " << i;
    }
}

TEST(FilterGraph, AStreamThatCannotBeLinkedIsReported) {
    // Sound decoded inside a video decompressor has nowhere to go.
    FilterGraph g;
    ElementRef src = Make("audiotestsrc", "num-buffers=20");
    ElementRef wav = Make("wavenc");
    ElementRef decompressor = tandrel::catalogue::CreateFilter("AVI Decompressor");
    ElementRef sink = Make("fakesink");
    g.AddFilter(src, "Source");
    g.AddFilter(wav, "WAV");
    g.AddFilter(decompressor, "AVI Decompressor");
    g.AddFilter(sink, "Sink");
    Pin srcOut = EnumPins(src.get())[0];
    Pin wavIn = First(wav, PinDirection::Input);
    ASSERT_TRUE(g.ConnectDirect(srcOut, wavIn));
    Pin wavOut = First(wav, PinDirection::Output);
    Pin in = First(decompressor, PinDirection::Input);
    ASSERT_TRUE(g.ConnectDirect(wavOut, in));
    Pin out = First(decompressor, PinDirection::Output);
    Pin sinkIn = First(sink, PinDirection::Input);
    ASSERT_TRUE(g.ConnectDirect(out, sinkIn));
    ASSERT_TRUE(g.Run());
    MessagePtr error = g.WaitMessage(GST_MESSAGE_ERROR, 5000);
    ASSERT_TRUE(error);
    // The error's source must carry the name given to AddFilter, which is how the message
    // identifies the failing filter.
    EXPECT_STREQ(GST_OBJECT_NAME(GST_MESSAGE_SRC(error.get())), "AVI Decompressor");
    GError* raw = nullptr;
    gst_message_parse_error(error.get(), &raw, nullptr);
    // ErrorPtr takes ownership of the GError that gst_message_parse_error filled in, so it is
    // freed when the test ends.
    ErrorPtr err(raw);
    EXPECT_TRUE(QString::fromUtf8(err->message).startsWith("Could not connect the new stream"))
        << err->message;
    g.Stop(1000);
}

// ElementRef::sink on an element that is already sunk must return null, leave the refcount
// unchanged and log exactly one critical containing "not floating". Narrowing always-fatal to
// G_LOG_FATAL_MASK keeps that critical from aborting. A handler captures it, and both settings are
// restored before the checks.
TEST(FilterGraph, SinkingAnObjectThatIsNotFloatingIsRefused) {
    EnsureInit();
    ElementRef owned = Make("fakesink"); // sunk already
    std::vector<std::string> logged;
    const GLogLevelFlags fatal = g_log_set_always_fatal(GLogLevelFlags(G_LOG_FATAL_MASK));
    const guint handler = g_log_set_handler(
        nullptr, G_LOG_LEVEL_CRITICAL,
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer out) {
            static_cast<std::vector<std::string>*>(out)->push_back(message);
        },
        &logged);
    // Taking or dropping a reference inside sink would change this count.
    const int before = GST_OBJECT_REFCOUNT_VALUE(owned.get());
    ElementRef again = ElementRef::sink(owned.get());
    g_log_remove_handler(nullptr, handler);
    g_log_set_always_fatal(fatal);
    EXPECT_FALSE(again);
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(owned.get()), before);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("not floating"), std::string::npos);
}
