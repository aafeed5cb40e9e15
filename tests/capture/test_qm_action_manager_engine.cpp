/*
 * Runs the shipped device profiles against the test devices on a graph backed by the engine, then
 * checks which filters, links and context outputs result. ProfileRun binds a named video input
 * device and adds it to its own FilterGraph. It points the action context at an action graph over
 * that same FilterGraph and runs every matching profile. Connections and FilterNames then read the
 * graph back through QMDescribeGraph. Each case builds a fresh ProfileRun, so no graph or context
 * state carries from one case to the next.
 */
#include "catalogue/DeviceCatalogue.h"
#include "catalogue/FilterCatalogue.h"
#include "graph/GstInit.h"
#include "qm_action_graph.h"
#include "qm_errors_cap.h"

#include <gtest/gtest.h>

#include <ostream>

// Lets gtest print QString values in failure messages as quoted text.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace tandrel;

// The device part of a graph, built by the shipped profiles from the test
// devices, read back through the graph log.
struct ProfileRun {
    // Runs every matching profile on a graph holding the named video device.
    int Run(const QString& device, bool capture) {
        gst::ElementRef element =
            catalogue::BindDevice(catalogue::DeviceCategory::VideoInput, device);
        // EXPECT rather than ASSERT, because this helper returns an int: a failed bind is
        // reported, and the run still goes on with the empty element.
        EXPECT_TRUE(element) << device.toStdString();
        graph_.AddFilter(element, device);
        // The context must name the action graph and the wrapped capture element before the
        // profiles run.
        context_.Graph = &actions_;
        context_.VideoCapture = TQMEngineActionGraph::Wrap(element);
        // The manager gets the installed filter names before the profiles are loaded and run.
        manager_.InstalledFilters = QMInstalledFilterNames();
        // The count returned here is what each case compares with its ran field.
        return QMRunDeviceProfiles(manager_, QMLoadDeviceProfiles(), device, capture,
                                   QStringLiteral("/tmp/unused.mpg"), context_);
    }

    // "filter.pin -> filter.pin" for every connected output pin, in graph order.
    QStringList Connections() {
        QStringList out;
        // Only output pins with a peer are listed, so each link appears once, seen from its output
        // side.
        for (const TQMGraphLogFilter& f : QMDescribeGraph(graph_))
            for (const TQMGraphLogPin& p : f.Pins)
                if (p.Output && p.ConnectedTo)
                    out << QStringLiteral("%1.%2 -> %3.%4")
                               .arg(f.Name, p.Name, p.ConnectedTo->FilterName,
                                    p.ConnectedTo->PinName);
        return out;
    }

    // Filter names in the order QMDescribeGraph gives them, including filters the profiles added.
    QStringList FilterNames() {
        QStringList out;
        for (const TQMGraphLogFilter& f : QMDescribeGraph(graph_))
            out << f.Name;
        return out;
    }

    gst::FilterGraph graph_;
    // Declared after graph_, so graph_ is already constructed when actions_ binds to it.
    TQMEngineActionGraph actions_{graph_};
    TQMActionContext context_;
    TQMActionManager manager_;
};

// The variable is set before EnsureInit so the device provider lists the test devices. Success
// means at least one crossbar name is listed.
bool TvCapturePartsListed() {
    qputenv("TANDREL_TEST_DEVICES", "1");
    gst::EnsureInit();
    return !catalogue::DeviceNames(catalogue::DeviceCategory::Crossbar).isEmpty();
}

// The filters profile 1 leaves behind, listed in the order they were added.
const QStringList kProfileOneFilters = {
    "AVerMedia USB Analog Capture", "AVerMedia USB Analog Crossbar", "AVerMedia USB Analog TVTuner",
    "AVerMedia USB Analog TVAudio", "AVerMedia USB Analog Encoder",
};

// Graph order: by filter as added, then by output pin.
const QStringList kProfileOneConnections = {
    "AVerMedia USB Analog Capture.Output2 -> AVerMedia USB Analog Encoder.Input0",
    "AVerMedia USB Analog Capture.Output3 -> AVerMedia USB Analog Encoder.Input1",
    "AVerMedia USB Analog Crossbar.Video Decoder Out -> AVerMedia USB Analog Capture.Video In",
    "AVerMedia USB Analog Crossbar.Audio Decoder Out -> AVerMedia USB Analog Capture.Audio In",
    "AVerMedia USB Analog TVTuner.Analog Video -> AVerMedia USB Analog Crossbar.Video Tuner In",
    "AVerMedia USB Analog TVTuner.Analog Audio -> AVerMedia USB Analog TVAudio.TVAudio In",
    "AVerMedia USB Analog TVAudio.TVAudio Out -> AVerMedia USB Analog Crossbar.Audio Tuner In",
};

TEST(DeviceProfilesOnEngineGraph, ShippedProfilesOnTheTestDevices) {
    ASSERT_TRUE(TvCapturePartsListed())
        << "the test device provider lists no crossbar, tuner or encoder (TANDREL_TEST_DEVICES=1)";
    struct Case {
        const char* what;
        const char* device;
        bool capture;
        int ran;
        QStringList filters;
        QStringList connections;
        bool demux;
    };
    // Each case expects exactly one profile to run. Only profile 1 in preview adds the
    // demultiplexer and decompressor, together with their two extra links.
    const Case cases[] = {
        {"profile 1, preview: the demultiplexer goes behind the encoder's Output2",
         "AVerMedia USB Analog Capture", false, 1,
         kProfileOneFilters + QStringList{"MPEG Demultiplexer", "AVI Decompressor"},
         kProfileOneConnections +
             QStringList{"AVerMedia USB Analog Encoder.Output2 -> MPEG Demultiplexer.MPEG-2 Stream",
                         "MPEG Demultiplexer.Video -> AVI Decompressor.XForm In"},
         true},
        {"profile 1, capture: no demultiplexer", "AVerMedia USB Analog Capture", true, 1,
         kProfileOneFilters, kProfileOneConnections, false},
        {"profile 2, preview: its role name is not accepted, so only the main actions",
         "V-One Bali Device",
         false,
         1,
         {"V-One Bali Device", "V-One Bali Crossbar", "V-One Bali TvTuner", "V-One Bali TvAudio"},
         {},
         false},
    };
    // A new ProfileRun per case starts from an empty graph and a fresh context.
    for (const Case& c : cases) {
        ProfileRun run;
        EXPECT_EQ(run.Run(QString::fromLatin1(c.device), c.capture), c.ran) << c.what;
        EXPECT_EQ(run.FilterNames(), c.filters) << c.what;
        EXPECT_EQ(run.Connections(), c.connections) << c.what;
        // MPEGDemux, AnalogVideoOut and AnalogAudioOut are all expected to be set only in the one
        // case that adds the demultiplexer.
        EXPECT_EQ(static_cast<bool>(run.context_.MPEGDemux), c.demux) << c.what;
        // The demultiplexer's set-up leaves the engine its analog outputs.
        EXPECT_EQ(static_cast<bool>(run.context_.AnalogVideoOut), c.demux) << c.what;
        EXPECT_EQ(static_cast<bool>(run.context_.AnalogAudioOut), c.demux) << c.what;
    }
}

} // namespace
