#pragma once
// The action interpreter's view of an engine graph: devices come from the
// device catalogue, filters by class identifier from the filter catalogue,
// pins and connections from the graph layer.

#include "graph/FilterGraph.h"
#include "qm_action_manager.h"

#include <functional>
#include <map>

class TQMEngineActionGraph : public IQMActionGraph {
public:
    // The engine's MPEG-2 demultiplexer set-up; returns 0 or an error table code.
    using TSetupMPEG2Demux =
        std::function<int(TQMActionContext& context, GstElement* demux, tandrel::gst::Pin& source,
                          const QString& videoDecoder, const QString& audioDecoder)>;

    // Without a set-up of its own the engine's SetupMPEG2Demux is used.
    explicit TQMEngineActionGraph(tandrel::gst::FilterGraph& graph,
                                  TSetupMPEG2Demux setupMPEG2Demux = {});

    // The engine's filters and pins in the interpreter's slots, and back.
    static TQMActionFilterRef Wrap(const tandrel::gst::ElementRef& filter);
    static TQMActionPinRef Wrap(const tandrel::gst::Pin& pin);
    static tandrel::gst::ElementRef Element(const TQMActionFilterRef& filter);
    static tandrel::gst::Pin PinOf(const TQMActionPinRef& pin);

    QStringList DeviceNames(TQMDeviceCategory category) override;
    TQMActionFilterRef AddDevice(TQMDeviceCategory category, int index,
                                 const QString& name) override;
    TQMActionFilterRef AddFilter(const QString& clsid, const QString& name) override;
    std::vector<TQMActionPinInfo> Pins(const TQMActionFilterRef& filter) override;
    bool Connect(const TQMActionPinRef& output, const TQMActionPinRef& input) override;
    bool SetFileName(const TQMActionFilterRef& filter, const QString& fileName) override;
    int SetupMPEG2Demux(TQMActionContext& context, const TQMActionFilterRef& demux,
                        const TQMActionPinRef& source, const QString& videoDecoder,
                        const QString& audioDecoder) override;

private:
    TQMActionFilterRef Add(const tandrel::gst::ElementRef& element, const QString& name);

    tandrel::gst::FilterGraph& graph_;
    TSetupMPEG2Demux setupMPEG2Demux_;
    // The devices last listed per category, so an index picks what was listed.
    std::map<TQMDeviceCategory, std::vector<tandrel::gst::DeviceRef>> listed_;
};

// Upper-case, trimmed names of the filters the engine can make, as the
// interpreter matches a profile's preferred decoder against them.
QStringList QMInstalledFilterNames();
