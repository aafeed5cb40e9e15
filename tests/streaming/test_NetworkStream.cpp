// The network writer's stream as players see it: started by a live graph,
// joined mid-way by ffprobe, GStreamer's playbin and a raw client, ended by
// disconnecting the clients before the file is finished.
#include "MediaProbe.h"
#include "StreamClient.h"
#include "catalogue/FilterCatalogue.h"
#include "graph/FilterGraph.h"
#include "graph/GstInit.h"
#include "graph/GstRef.h"
#include "streaming/NetworkWriter.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tandrel;
using namespace tandrel::streaming;
using gst::ElementRef;

namespace {

// A live graph of a test picture and tone into the network writer.
struct LiveWriterGraph {
    // `writer` holds the network writer element. `control` is its network interface, which is null
    // until Build succeeds.
    ElementRef pipeline;
    ElementRef writer;
    IQMNetworkWriter* control = nullptr;

    // Build returns false as soon as any step fails. The pipeline may then be partly built, and
    // the destructor still stops it.
    bool Build(const QString& file) {
        gst::EnsureInit();
        pipeline = ElementRef::sink(gst_pipeline_new(nullptr));
        writer = catalogue::CreateFilter(QStringLiteral("Network WMV Writer"));
        if (!writer)
            return false;
        control = QueryFilterInterface<IQMNetworkWriter>(writer.get());
        GError* raw = nullptr;
        auto sources = ElementRef::sink(gst_parse_bin_from_description(
            "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=30/1 ! "
            "identity name=v audiotestsrc is-live=true ! "
            "audio/x-raw,rate=44100,channels=2 ! identity name=a",
            FALSE, &raw));
        // The parse error is taken over here so that it is freed. Only the null check on `sources`
        // decides failure.
        gst::ErrorPtr err(raw);
        if (!sources || !control)
            return false;
        g_object_set(writer.get(), "name", "Network WMV Writer", nullptr);
        gst_bin_add_many(GST_BIN(pipeline.get()), sources.get(), writer.get(), nullptr);
        // The identity elements are looked up by the names given in the description. Their src
        // pads are exposed as ghost pads "v" and "a", so that the bin can be linked to the
        // writer's "Video" and "Audio" pads.
        auto child = [&](const char* name) {
            return ElementRef::adopt(gst_bin_get_by_name(GST_BIN(sources.get()), name));
        };
        ElementRef v = child("v");
        ElementRef a = child("a");
        auto vs = gst::PadRef::adopt(gst_element_get_static_pad(v.get(), "src"));
        auto as = gst::PadRef::adopt(gst_element_get_static_pad(a.get(), "src"));
        gst_element_add_pad(sources.get(), gst_ghost_pad_new("v", vs.get()));
        gst_element_add_pad(sources.get(), gst_ghost_pad_new("a", as.get()));
        if (!gst::SetFileName(writer.get(), file))
            return false;
        return gst_element_link_pads(sources.get(), "v", writer.get(), "Video") &&
               gst_element_link_pads(sources.get(), "a", writer.get(), "Audio");
    }
    // Ends the stream and waits for the file to be finished.
    bool Finish() {
        // Finish returns true only if EOS arrives within 20 s. An ERROR message or a timeout
        // returns false. Either way the pipeline is stopped.
        gst_element_send_event(pipeline.get(), gst_event_new_eos());
        auto bus = gst::BusRef::adopt(gst_element_get_bus(pipeline.get()));
        gst::MessagePtr msg(gst_bus_timed_pop_filtered(
            bus.get(), 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        const bool eos = msg && GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_EOS;
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        return eos;
    }
    // Setting the state to NULL again after Finish does nothing more.
    ~LiveWriterGraph() {
        if (pipeline)
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
};

// Frames playbin decodes from `url` before `wanted` or 30 s.
int FramesPlaybinDecodes(const std::string& url, int wanted) {
    auto playbin = ElementRef::sink(gst_element_factory_make("playbin", nullptr));
    auto video = ElementRef::sink(gst_element_factory_make("fakesink", nullptr));
    auto audio = ElementRef::sink(gst_element_factory_make("fakesink", nullptr));
    // The handoff signal fires on the streaming thread while this thread polls the bus, so the
    // counter is atomic.
    std::atomic<int> frames{0};
    // With sync off, frames are counted as fast as they are decoded rather than at playback speed.
    g_object_set(video.get(), "sync", FALSE, "signal-handoffs", TRUE, nullptr);
    g_object_set(audio.get(), "sync", FALSE, nullptr);
    // The unary + turns the captureless lambda into a plain function pointer, which G_CALLBACK
    // requires. Each buffer handed to the video sink counts as one frame.
    g_signal_connect(video.get(), "handoff",
                     G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer count) {
                         ++*static_cast<std::atomic<int>*>(count);
                     }),
                     &frames);
    // Pictures and sound only: playbin's own volume element outlives it.
    g_object_set(playbin.get(), "uri", url.c_str(), "video-sink", video.get(), "audio-sink",
                 audio.get(), "flags", 0x3, nullptr);
    gst_element_set_state(playbin.get(), GST_STATE_PLAYING);
    auto bus = gst::BusRef::adopt(gst_element_get_bus(playbin.get()));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The loop ends on the wanted count, after 30 s, or at the first error message. An error is
    // recorded as a test failure.
    while (frames < wanted && std::chrono::steady_clock::now() < end) {
        gst::MessagePtr msg(
            gst_bus_timed_pop_filtered(bus.get(), 100 * GST_MSECOND, GST_MESSAGE_ERROR));
        if (msg) {
            GError* error = nullptr;
            gst_message_parse_error(msg.get(), &error, nullptr);
            ADD_FAILURE() << "playbin: " << error->message;
            g_error_free(error);
            break;
        }
    }
    gst_element_set_state(playbin.get(), GST_STATE_NULL);
    return frames;
}

TEST(NetworkStream, PlayersJoinMidStreamAndStopEndsTheirConnections) {
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath("stream.wmv");
    LiveWriterGraph g;
    ASSERT_TRUE(g.Build(file));
    std::string error;
    ASSERT_TRUE(g.control->OpenNetworkSink(0, 3, &error)) << error;
    const std::string url = g.control->HostUrl();
    ASSERT_EQ(url.rfind("http://", 0), 0u) << url;
    // The port is read from after the URL's last colon. stoi stops at the first non-digit, such as
    // a trailing slash.
    const int port = std::stoi(url.substr(url.rfind(':') + 1));
    ASSERT_NE(gst_element_set_state(g.pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

    // A raw client from the start, then players well after the stream began.
    StreamClient raw(port);
    raw.Send("GET / HTTP/1.0\r\n\r\n");
    const std::string head = raw.ReadHead();
    EXPECT_NE(head.find("HTTP/1.0 200 OK\r\nContent-Type: video/x-ms-asf\r\n"), std::string::npos)
        << head;
    // The pause makes ffprobe and playbin join well after the stream has begun, not at its first
    // bytes.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const MediaFacts facts = ProbeMedia(QString::fromStdString(url));
    ASSERT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
    EXPECT_EQ(facts.formatName, "asf");
    EXPECT_EQ(facts.Types(), QStringList({"video", "audio"}));
    ASSERT_NE(facts.First("video"), nullptr);
    EXPECT_EQ(facts.First("video")->codec, "wmv2");
    EXPECT_EQ(facts.First("video")->width, 320);
    EXPECT_EQ(facts.First("audio")->codec, "wmav2");
    EXPECT_EQ(facts.First("audio")->channels, 2);

    // At 30 frames per second this asks for about one second of decoded video.
    EXPECT_GE(FramesPlaybinDecodes(url, 30), 30);

    // What the raw client got is a stream ffprobe reads from its start.
    ASSERT_TRUE(raw.ReadUpTo(64 * 1024));
    const std::string asfHeader("\x30\x26\xb2\x75\x8e\x66\xcf\x11", 8);
    // The raw client must begin with the same eight bytes as every ASF file.
    EXPECT_EQ(raw.text.substr(0, 8), asfHeader);

    // A second raw client joining now starts with the header too.
    StreamClient late(port);
    late.Send("GET / HTTP/1.0\r\n\r\n");
    late.ReadHead();
    // ReadHead consumed the answer head, so these 8 bytes are the start of the stream.
    ASSERT_TRUE(late.ReadUpTo(8));
    EXPECT_EQ(late.text.substr(0, 8), asfHeader);

    g.control->DisconnectClients();
    // The count is already 0 when DisconnectClients returns.
    EXPECT_EQ(g.control->ClientCount(), 0);
    raw.ReadToEnd();
    late.ReadToEnd();
    EXPECT_TRUE(raw.closed);
    EXPECT_TRUE(late.closed);
    const QString received = QDir(dir.path()).filePath("received.wmv");
    {
        QFile out(received);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(raw.text.data(), qint64(raw.text.size()));
    }
    const MediaFacts got = ProbeMedia(received);
    EXPECT_EQ(got.Types(), QStringList({"video", "audio"})) << got.error.toStdString();

    // The file is still finished correctly after the network clients were cut off.
    ASSERT_TRUE(g.Finish());
    const MediaFacts written = ProbeMedia(file);
    EXPECT_EQ(written.formatName, "asf");
    EXPECT_EQ(written.Types(), QStringList({"video", "audio"})) << written.error.toStdString();
}

TEST(NetworkStream, WithoutItsFileSinkTheWriterServesOnly) {
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath("never.wmv");
    LiveWriterGraph g;
    ASSERT_TRUE(g.Build(file));
    std::string error;
    ASSERT_TRUE(g.control->OpenNetworkSink(0, 1, &error)) << error;
    // Once the file sink is removed, the writer only serves the network, so the file path is never
    // created.
    ASSERT_TRUE(g.control->RemoveFileSink());
    ASSERT_NE(gst_element_set_state(g.pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    const std::string url = g.control->HostUrl();
    const MediaFacts facts = ProbeMedia(QString::fromStdString(url));
    EXPECT_EQ(facts.Types(), QStringList({"video", "audio"})) << facts.error.toStdString();
    ASSERT_TRUE(g.Finish());
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace
