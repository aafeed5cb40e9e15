#include "graph/FilterGraph.h"
#include "graph/GstInit.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

using namespace tandrel::gst;

void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

ElementRef Make(const char* factory, const char* props = nullptr) {
    EnsureInit();
    auto e = ElementRef::sink(gst_element_factory_make(factory, nullptr));
    if (e && props) {
        const QStringList pairs = QString::fromUtf8(props).split(QLatin1Char(' '));
        for (const QString& kv : pairs) {
            const auto parts = kv.split(QLatin1Char('='));
            gst_util_set_object_arg(G_OBJECT(e.get()), parts[0].toUtf8().constData(),
                                    parts[1].toUtf8().constData());
        }
    }
    return e;
}

Pin First(const ElementRef& e, PinDirection dir) {
    for (const Pin& p : EnumPins(e.get()))
        if (p.direction() == dir)
            return p;
    return {};
}

QStringList Names(const std::vector<Pin>& pins) {
    QStringList out;
    for (const Pin& p : pins)
        out << QStringLiteral("%1:%2").arg(p.direction() == PinDirection::Input ? "in" : "out",
                                           p.name());
    return out;
}

} // namespace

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
        EXPECT_EQ(MajorTypeOf(gst_caps_get_structure(caps.get(), 0)), c.major) << c.caps;
    }
}

TEST(FilterGraph, IntelligentConnectInsertsConvertersDirectConnectDoesNot) {
    FilterGraph g;
    ElementRef src = Make("videotestsrc");
    ElementRef rgbOnly = Make("capsfilter");
    CapsRef caps = CapsRef::adopt(gst_caps_from_string("video/x-raw, format=RGB"));
    g_object_set(rgbOnly.get(), "caps", caps.get(), nullptr);
    ElementRef audio = Make("audioconvert");
    g.AddFilter(src, "Source");
    g.AddFilter(rgbOnly, "RGB");
    g.AddFilter(audio, "Audio");
    Pin out = EnumPins(src.get())[0];
    Pin toAudio = First(audio, PinDirection::Input);
    EXPECT_FALSE(g.ConnectDirect(out, toAudio));
    EXPECT_FALSE(g.Connect(out, toAudio)); // no converter turns video into audio
    EXPECT_FALSE(g.FindFilterByName("videoconvert"));
    Pin in = First(rgbOnly, PinDirection::Input);
    EXPECT_TRUE(g.Connect(out, in));
    EXPECT_TRUE(out.isConnected());
}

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
    ASSERT_TRUE(g.Run());
    g.WaitMessage(GST_MESSAGE_ERROR, 500);
    EXPECT_EQ(g.Stop(5000), StopResult::Finished);
    EXPECT_TRUE(g.TakeErrors().isEmpty());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    // A finished AVI carries its index.
    EXPECT_TRUE(data.contains("idx1"));
}
