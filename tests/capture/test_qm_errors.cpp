/*
 * Checks the capture error table and its report texts, the debug file paths and writers, and the
 * text form of the graph log. Table tests look texts up by code, both through the accessor and
 * through the table itself, and check that codes out of range give empty text. Path tests show
 * where doubled separators are reduced and where they are kept. Log tests feed hand-built graph
 * descriptions, and a FilterGraph of real GStreamer elements, into QMFormatGraphLog. File tests
 * check CRLF line endings and that a second write replaces the file. They also check that writes
 * into a missing folder fail without creating it.
 */
#include "qm_errors_cap.h"

#include "graph/FilterGraph.h"
#include "graph/GstInit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Lets gtest print QString values in failure messages as quoted text.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// One expected lookup: a table code and the exact Latin-1 text stored under it.
struct TableCase {
    int code;
    const char* text;
};

// Samples across the whole table: both ends, texts that repeat under several
// codes, the entries with special report forms, and the empty tail. A shifted
// or merged entry moves at least one of them.
const TableCase kTableCases[] = {
    {0, "Unable to read TV formats"},
    {8, "Unable to add DV Splitter"},
    {16, "Unable to add DV Splitter"},
    {25, "Unable to add DV Splitter"},
    {33, "Bad video capture format"},
    {34, "Bad video capture format"},
    {38, "Quillmoor Screen Capture filter not found!"},
    {73, " filter not found"},
    {84, "Warning: Muxer audio input pin not recognized. Trying second pin."},
    {97, "Unknown error (Capture)"},
    {105, "You must stop capturing before applying crossbar parameters. Also you can use "
          "Video_CaptureDevice_CrossBar_ClearConnections if needed."},
    {129, "Unable to connect Sample Grabber to video source"},
    {137, "Unable to create Standard MPEG filter"},
    {139, "Unable co connect Sample Grabber to SG Inf Tee"},
    {147, "Unable to load plugin"},
    {148, "Unable to call plugin method"},
    {151, "VMR-9 is requered for PIP"},
    {156, "Unable to set DV Video Decoder resolution"},
    {157, ""},
    {159, ""},
};

// The size is asserted first so that every at() call below stays in range. The accessor and direct
// indexing must agree at each sampled code.
TEST(ErrorTable, TextsStayAtTheirCodes) {
    ASSERT_EQ(QMErrorTable().size(), QM_ERROR_COUNT);
    for (const TableCase& c : kTableCases) {
        EXPECT_EQ(QMErrorTableText(c.code), QString::fromLatin1(c.text)) << "code " << c.code;
        EXPECT_EQ(QMErrorTable().at(c.code), QString::fromLatin1(c.text)) << "code " << c.code;
    }
}

// Codes below zero, at QM_ERROR_COUNT or beyond all give empty text instead of failing.
TEST(ErrorTable, CodesOutsideTheTableHaveNoText) {
    for (int code : {-1, QM_ERROR_COUNT, 1000})
        EXPECT_TRUE(QMErrorTableText(code).isEmpty()) << "code " << code;
}

// Each report form wraps the table text differently. Code 137 is prefixed with "Standard MPEG" and
// no space. The plug-in forms append ": name (path, method)". The device type form gives
// "Devicetype = " and the number.
TEST(ErrorReport, FormsByCode) {
    struct Case {
        const char* what;
        QString text;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", QMErrorText(38), "Quillmoor Screen Capture filter not found!"},
        {"plain code 0", QMErrorText(0), "Unable to read TV formats"},
        {"name in front", QMErrorTextFilterNotFound(QStringLiteral("My Mux")),
         "My Mux filter not found"},
        {"prefix", QMErrorText(137), "Standard MPEGUnable to create Standard MPEG filter"},
        {"plug-in library",
         QMErrorTextPlugin(147, QStringLiteral("Video Renderer"),
                           QStringLiteral("/opt/p/libhook.so"), QStringLiteral("Attach")),
         "Unable to load plugin: Video Renderer (/opt/p/libhook.so, Attach)"},
        {"plug-in entry point",
         QMErrorTextPlugin(148, QStringLiteral("Mic"), QStringLiteral("h.so"),
                           QStringLiteral("Go")),
         "Unable to call plugin method: Mic (h.so, Go)"},
        {"device type", QMErrorTextDeviceType(5), "Devicetype = 5"},
        {"constructor", QM_TEXT_CONSTRUCTOR_EXCEPTION, "Constructor exception!"},
        {"dv thread", QM_TEXT_DV_EVENTS_THREAD, "Can't create DV Events thread"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, QString::fromLatin1(c.expected)) << c.what;
}

// For "/tmp/logs/", the profile and grabber paths keep the doubled slash ("/tmp/logs//_prof.dot"),
// while the last-run paths come out as "/tmp/logs/grf_last.dot". An empty folder yields paths that
// start with a bare slash.
TEST(DebugFiles, PathsAtTheirMoments) {
    struct Case {
        const char* dir;
        const char* profile;
        const char* grabber;
        const char* lastGraph;
        const char* lastLog;
    };
    const Case cases[] = {
        {"/tmp/logs", "/tmp/logs/_prof.dot", "/tmp/logs/connect_video_output_to_sg.dot",
         "/tmp/logs/grf_last.dot", "/tmp/logs/log_last.txt"},
        // Only the last-run files lose the doubled separator.
        {"/tmp/logs/", "/tmp/logs//_prof.dot", "/tmp/logs//connect_video_output_to_sg.dot",
         "/tmp/logs/grf_last.dot", "/tmp/logs/log_last.txt"},
        // Every doubled separator in the folder is reduced too.
        {"//srv//logs", "//srv//logs/_prof.dot", "//srv//logs/connect_video_output_to_sg.dot",
         "/srv/logs/grf_last.dot", "/srv/logs/log_last.txt"},
        {"", "/_prof.dot", "/connect_video_output_to_sg.dot", "/grf_last.dot", "/log_last.txt"},
    };
    for (const Case& c : cases) {
        const QString dir = QString::fromLatin1(c.dir);
        EXPECT_EQ(QMDebugProfileGraphPath(dir), QString::fromLatin1(c.profile)) << c.dir;
        EXPECT_EQ(QMDebugGrabberGraphPath(dir), QString::fromLatin1(c.grabber)) << c.dir;
        EXPECT_EQ(QMDebugLastGraphPath(dir), QString::fromLatin1(c.lastGraph)) << c.dir;
        EXPECT_EQ(QMDebugLastLogPath(dir), QString::fromLatin1(c.lastLog)) << c.dir;
    }
}

// Traced on "a///b": the first pair "//" becomes "/", and the scan goes on after it. The third
// slash is left as it is, so the result is "a//b". "a////b" holds two pairs, each reduced once,
// giving "a//b" as well.
TEST(DebugFiles, DoubledSeparatorReduction) {
    const std::pair<const char*, const char*> cases[] = {
        {"a//b", "a/b"},
        {"a/b", "a/b"},
        // One pass, left to right: a run of three keeps two.
        {"a///b", "a//b"},
        {"a////b", "a//b"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(QMReduceDoubledSeparators(QString::fromLatin1(in)), QString::fromLatin1(out))
            << in;
}

// Builds a QStringList from Latin-1 literals, for comparing log lines.
QStringList Lines(std::initializer_list<const char*> texts) {
    QStringList lines;
    for (const char* t : texts)
        lines << QString::fromLatin1(t);
    return lines;
}

// The log starts with a count line and a blank line. Each filter gives its name line, then one
// line per pin with index, direction and name, then two blank lines.
TEST(GraphLog, OneFilterWithOneUnconnectedOutputPin) {
    // A pin here is name, output flag, optional peer and media type texts. An unconnected pin with
    // no types prints only its pin line.
    const std::vector<TQMGraphLogFilter> graph = {
        {QStringLiteral("Source"), {{QStringLiteral("Capture"), true, std::nullopt, {}}}},
    };
    EXPECT_EQ(QMFormatGraphLog(graph), Lines({"Filters count: 1", "", "Filter name: Source",
                                              "  Pin 0 - Output - Capture", "", ""}));
}

// Each pin prints "Connected to" only when it has a peer, and the "Mediatypes:" block only when it
// has types. A filter with no pins keeps just its name and the two closing blank lines.
TEST(GraphLog, ConnectionsAndMediaTypes) {
    const TQMGraphLogPeer teeIn{QStringLiteral("Video Smart Tee"), QStringLiteral("Input")};
    const TQMGraphLogPeer srcOut{QStringLiteral("Cam"), QStringLiteral("Capture")};
    const std::vector<TQMGraphLogFilter> graph = {
        {QStringLiteral("Cam"),
         {{QStringLiteral("Capture"),
           true,
           teeIn,
           {QStringLiteral("video/x-raw, width=(int)320"),
            QStringLiteral("video/x-raw, width=(int)640")}},
          {QStringLiteral("Still"), true, std::nullopt, {}}}},
        {QStringLiteral("Video Smart Tee"),
         {{QStringLiteral("Input"), false, srcOut, {}},
          // A pin whose connection query failed shows neither peer nor error.
          {QStringLiteral("Capture"), true, std::nullopt, {QStringLiteral("video/x-raw")}}}},
        {QStringLiteral("Empty"), {}},
    };
    EXPECT_EQ(QMFormatGraphLog(graph), Lines({
                                           "Filters count: 3",
                                           "",
                                           "Filter name: Cam",
                                           "  Pin 0 - Output - Capture",
                                           "    Connected to: Video Smart Tee, Input",
                                           "    Mediatypes:",
                                           "      video/x-raw, width=(int)320",
                                           "      video/x-raw, width=(int)640",
                                           "  Pin 1 - Output - Still",
                                           "",
                                           "",
                                           "Filter name: Video Smart Tee",
                                           "  Pin 0 - Input - Input",
                                           "    Connected to: Cam, Capture",
                                           "  Pin 1 - Output - Capture",
                                           "    Mediatypes:",
                                           "      video/x-raw",
                                           "",
                                           "",
                                           "Filter name: Empty",
                                           "",
                                           "",
                                       }));
}

// With no filters only the count header and its blank line remain.
TEST(GraphLog, EmptyGraph) {
    EXPECT_EQ(QMFormatGraphLog({}), Lines({"Filters count: 0", ""}));
}

// Returns a marker on open failure, so a missing file fails the comparison instead of reading as
// empty.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The second, shorter write must replace the first and not append. Every line ends in CRLF, blank
// lines too, which gives "Filters count: 0\r\n\r\n".
TEST(DebugFiles, LinesEndWithCrLfAndReplaceTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A trailing separator on the folder still yields a single slash in the last-log path.
    const QString path = QMDebugLastLogPath(dir.path() + QStringLiteral("/"));
    ASSERT_TRUE(QMWriteDebugLines(path, Lines({"first run, long line", "", "x"})));
    ASSERT_TRUE(QMWriteDebugLines(path, Lines({"Filters count: 0", ""})));
    EXPECT_EQ(ReadAll(path), QByteArray("Filters count: 0\r\n\r\n"));
}

// Both writers return false for a path inside a missing folder, and neither creates that folder.
TEST(DebugFiles, UnwritablePlaceFailsQuietly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.path() + QStringLiteral("/no/such/folder");
    EXPECT_FALSE(QMWriteDebugLines(QMDebugLastLogPath(missing), Lines({"x"})));
    EXPECT_FALSE(QMWriteDebugFile(QMDebugLastGraphPath(missing), QByteArray("digraph {}")));
    EXPECT_FALSE(QDir(missing).exists());
}

// gst_object_ref_sink claims the floating reference from gst_parse_launch, and the unique_ptr
// releases it with gst_object_unref. The dump must produce exactly two files, a dot graph naming
// both elements and the CRLF log of the description. Saving a dot file into a missing subfolder
// must return false.
TEST(DebugFiles, LastRunDumpsWithTrailingSeparator) {
    gst_init(nullptr, nullptr);
    const std::unique_ptr<GstElement, decltype(&gst_object_unref)> pipeline(
        GST_ELEMENT(gst_object_ref_sink(
            gst_parse_launch("videotestsrc name=Cam ! fakesink name=Sink", nullptr))),
        &gst_object_unref);
    ASSERT_TRUE(pipeline);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<TQMGraphLogFilter> description = {
        {QStringLiteral("Cam"), {{QStringLiteral("src"), true, std::nullopt, {}}}}};
    QMWriteLastRunDebugFiles(GST_BIN(pipeline.get()), description,
                             dir.path() + QStringLiteral("/"));
    const QByteArray dot = ReadAll(dir.filePath(QStringLiteral("grf_last.dot")));
    EXPECT_TRUE(dot.startsWith("digraph")) << dot.left(40).constData();
    EXPECT_TRUE(dot.contains("Cam")) << "source missing from the dump";
    EXPECT_TRUE(dot.contains("Sink")) << "sink missing from the dump";
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("log_last.txt"))),
              QByteArray("Filters count: 1\r\n\r\nFilter name: Cam\r\n  Pin 0 - Output - src\r\n"
                         "\r\n\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(QMSaveGraphDot(GST_BIN(pipeline.get()), dir.path() + QStringLiteral("/no/x.dot")));
}

// Ensures GStreamer is initialised, then sinks the new element's floating reference into an
// ElementRef.
tandrel::gst::ElementRef MakeElement(const char* factory) {
    tandrel::gst::EnsureInit();
    return tandrel::gst::ElementRef::sink(gst_element_factory_make(factory, nullptr));
}

// A graph of the engine, as the log shows it: a source into a caps filter
// into a sink, two filters of the same name, and a funnel whose
// free request input is listed though nothing is connected to it.
TEST(GraphLog, RealGraphOfSeveralFilters) {
    using namespace tandrel::gst;
    FilterGraph graph;
    ElementRef source = MakeElement("appsrc");
    ElementRef pass = MakeElement("capsfilter");
    const CapsRef caps = CapsRef::adopt(
        gst_caps_from_string("video/x-raw, format=RGB, width=320, height=240, framerate=30/1"));
    g_object_set(pass.get(), "caps", caps.get(), nullptr);
    ElementRef sink = MakeElement("fakesink");
    ElementRef spare = MakeElement("fakesink");
    ElementRef funnel = MakeElement("funnel");
    // AddFilter returns the name actually given. A repeated "Sink" becomes "Sink 0001", and the
    // log shows that name.
    ASSERT_EQ(graph.AddFilter(source, QStringLiteral("Source")), QStringLiteral("Source"));
    ASSERT_EQ(graph.AddFilter(pass, QStringLiteral("Pass")), QStringLiteral("Pass"));
    ASSERT_EQ(graph.AddFilter(sink, QStringLiteral("Sink")), QStringLiteral("Sink"));
    ASSERT_EQ(graph.AddFilter(spare, QStringLiteral("Sink")), QStringLiteral("Sink 0001"));
    ASSERT_EQ(graph.AddFilter(funnel, QStringLiteral("Funnel")), QStringLiteral("Funnel"));
    // Returns the first pin enumerated with the wanted direction, or a default Pin when none
    // exists.
    auto pin = [](const ElementRef& e, PinDirection direction) {
        for (const Pin& p : EnumPins(e.get()))
            if (p.direction() == direction)
                return p;
        return Pin();
    };
    Pin sourceOut = pin(source, PinDirection::Output);
    Pin passIn = pin(pass, PinDirection::Input);
    Pin passOut = pin(pass, PinDirection::Output);
    Pin sinkIn = pin(sink, PinDirection::Input);
    // Only two links are made, so the spare sink and the funnel stay unconnected in the log.
    ASSERT_TRUE(graph.ConnectDirect(sourceOut, passIn));
    ASSERT_TRUE(graph.ConnectDirect(passOut, sinkIn));

    // Caps on the capsfilter pins are printed in their serialized form with types, such as
    // "(int)320", not as written above.
    const char* rgb = "      video/x-raw, format=(string)RGB, width=(int)320, height=(int)240, "
                      "framerate=(fraction)30/1";
    // Pins follow enumeration order, so the capsfilter lists src before sink. Pins without
    // specific caps show "ANY". The funnel's request template "sink_%u" is listed although nothing
    // is connected to it.
    EXPECT_EQ(QMFormatGraphLog(QMDescribeGraph(graph)), Lines({
                                                            "Filters count: 5",
                                                            "",
                                                            "Filter name: Source",
                                                            "  Pin 0 - Output - src",
                                                            "    Connected to: Pass, sink",
                                                            "    Mediatypes:",
                                                            "      ANY",
                                                            "",
                                                            "",
                                                            "Filter name: Pass",
                                                            "  Pin 0 - Output - src",
                                                            "    Connected to: Sink, sink",
                                                            "    Mediatypes:",
                                                            rgb,
                                                            "  Pin 1 - Input - sink",
                                                            "    Connected to: Source, src",
                                                            "    Mediatypes:",
                                                            rgb,
                                                            "",
                                                            "",
                                                            "Filter name: Sink",
                                                            "  Pin 0 - Input - sink",
                                                            "    Connected to: Pass, src",
                                                            "    Mediatypes:",
                                                            "      ANY",
                                                            "",
                                                            "",
                                                            "Filter name: Sink 0001",
                                                            "  Pin 0 - Input - sink",
                                                            "    Mediatypes:",
                                                            "      ANY",
                                                            "",
                                                            "",
                                                            "Filter name: Funnel",
                                                            "  Pin 0 - Output - src",
                                                            "    Mediatypes:",
                                                            "      ANY",
                                                            "  Pin 1 - Input - sink_%u",
                                                            "    Mediatypes:",
                                                            "      ANY",
                                                            "",
                                                            "",
                                                        }));
}

} // namespace
