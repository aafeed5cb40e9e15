/*
 * Adapts the engine's filter graph to the action interpreter's abstract filter and pin handles.
 * EngineFilter and EnginePin carry an element or pin behind the interpreter's base types; Wrap
 * converts to them, and Element and PinOf convert back. Both directions turn a null or foreign
 * handle into a null or empty value. DeviceNames records each category's devices so that AddDevice
 * can create one by its index in the last listing. MPEG-2 demux set-up goes through a replaceable
 * callback that defaults to the engine's own set-up, with the context's slots copied in and back
 * out.
 */
#include "qm_action_graph.h"

#include "catalogue/DeviceCatalogue.h"
#include "catalogue/FilterCatalogue.h"
#include "qm_ds_adds_cap.h"

namespace {

using namespace tandrel;

// Recognised by dynamic_cast; a handle of any other subclass reads as empty.
struct EngineFilter : TQMActionFilter {
    gst::ElementRef Element;
};

struct EnginePin : TQMActionPin {
    gst::Pin Pin;
};

catalogue::DeviceCategory CategoryOf(TQMDeviceCategory category) {
    switch (category) {
    case TQMDeviceCategory::Encoder:
        return catalogue::DeviceCategory::Encoder;
    case TQMDeviceCategory::Crossbar:
        return catalogue::DeviceCategory::Crossbar;
    case TQMDeviceCategory::TVTuner:
        return catalogue::DeviceCategory::TvTuner;
    case TQMDeviceCategory::TVAudio:
        return catalogue::DeviceCategory::TvAudio;
    }
    // Reached only by a value outside the enumerators.
    return catalogue::DeviceCategory::Encoder;
}

// MPEG demultiplexer set-up code for a source left unconnected.
constexpr int kDemuxNotConnected = 118;

// The engine's set-up, with the interpreter's slots as its in/out slots.
int EngineSetupMPEG2Demux(gst::FilterGraph& graph, TQMActionContext& context, GstElement* demux,
                          gst::Pin& source, const QString& videoDecoder,
                          const QString& audioDecoder) {
    // The slots are copied in from the context and copied back after the call, so any pins and
    // elements the set-up replaced or created become visible to the interpreter. Empty ones come
    // back as null handles.
    TQMMpeg2DemuxSlots demuxSlots;
    demuxSlots.VideoPin = TQMEngineActionGraph::PinOf(context.AnalogVideoOut);
    demuxSlots.AudioPin = TQMEngineActionGraph::PinOf(context.AnalogAudioOut);
    demuxSlots.VideoDecoder = TQMEngineActionGraph::Element(context.VideoDecoder);
    demuxSlots.AudioDecoder = TQMEngineActionGraph::Element(context.AudioDecoder);
    demuxSlots.AVIDecompressor = TQMEngineActionGraph::Element(context.AVIDecompressor);
    demuxSlots.VIHConverter = TQMEngineActionGraph::Element(context.VIHConverter);
    const int code = SetupMPEG2Demux(graph, demux, source, videoDecoder, audioDecoder, demuxSlots);
    context.AnalogVideoOut = TQMEngineActionGraph::Wrap(demuxSlots.VideoPin);
    context.AnalogAudioOut = TQMEngineActionGraph::Wrap(demuxSlots.AudioPin);
    context.VideoDecoder = TQMEngineActionGraph::Wrap(demuxSlots.VideoDecoder);
    context.AudioDecoder = TQMEngineActionGraph::Wrap(demuxSlots.AudioDecoder);
    context.AVIDecompressor = TQMEngineActionGraph::Wrap(demuxSlots.AVIDecompressor);
    context.VIHConverter = TQMEngineActionGraph::Wrap(demuxSlots.VIHConverter);
    return code;
}

} // namespace

TQMEngineActionGraph::TQMEngineActionGraph(gst::FilterGraph& graph,
                                           TSetupMPEG2Demux setupMPEG2Demux)
    : graph_(graph), setupMPEG2Demux_(std::move(setupMPEG2Demux)) {
    // The default callback captures this and uses this object's graph_.
    if (!setupMPEG2Demux_)
        setupMPEG2Demux_ = [this](TQMActionContext& context, GstElement* demux, gst::Pin& source,
                                  const QString& videoDecoder, const QString& audioDecoder) {
            return EngineSetupMPEG2Demux(graph_, context, demux, source, videoDecoder,
                                         audioDecoder);
        };
}

TQMActionFilterRef TQMEngineActionGraph::Wrap(const gst::ElementRef& filter) {
    if (!filter)
        return nullptr;
    auto wrapped = std::make_shared<EngineFilter>();
    wrapped->Element = filter;
    return wrapped;
}

TQMActionPinRef TQMEngineActionGraph::Wrap(const gst::Pin& pin) {
    if (!pin)
        return nullptr;
    auto wrapped = std::make_shared<EnginePin>();
    wrapped->Pin = pin;
    return wrapped;
}

gst::ElementRef TQMEngineActionGraph::Element(const TQMActionFilterRef& filter) {
    // A null handle or one of another subclass gives an empty ElementRef.
    const auto* engine = dynamic_cast<const EngineFilter*>(filter.get());
    return engine ? engine->Element : gst::ElementRef();
}

gst::Pin TQMEngineActionGraph::PinOf(const TQMActionPinRef& pin) {
    const auto* engine = dynamic_cast<const EnginePin*>(pin.get());
    return engine ? engine->Pin : gst::Pin();
}

TQMActionFilterRef TQMEngineActionGraph::Add(const gst::ElementRef& element, const QString& name) {
    // An empty name from AddFilter counts as failure.
    if (!element || graph_.AddFilter(element, name).isEmpty())
        return nullptr;
    return Wrap(element);
}

QStringList TQMEngineActionGraph::DeviceNames(TQMDeviceCategory category) {
    QStringList names;
    std::vector<gst::DeviceRef>& devices = listed_[category];
    // Cleared on every call, so devices[i] always matches names[i] of the latest listing.
    devices.clear();
    for (catalogue::DeviceEntry& entry : catalogue::EnumDevices(CategoryOf(category))) {
        names << entry.friendlyName;
        devices.push_back(std::move(entry.device));
    }
    return names;
}

TQMActionFilterRef TQMEngineActionGraph::AddDevice(TQMDeviceCategory category, int index,
                                                   const QString& name) {
    // operator[] inserts an empty list for a category never listed, so any index is then out of
    // range and null is returned.
    const std::vector<gst::DeviceRef>& devices = listed_[category];
    if (index < 0 || index >= static_cast<int>(devices.size()))
        return nullptr;
    return Add(gst::ElementRef::sink(gst_device_create_element(devices[index].get(), nullptr)),
               name);
}

TQMActionFilterRef TQMEngineActionGraph::AddFilter(const QString& clsid, const QString& name) {
    return Add(catalogue::CreateFilterByClsid(clsid), name);
}

std::vector<TQMActionPinInfo> TQMEngineActionGraph::Pins(const TQMActionFilterRef& filter) {
    std::vector<TQMActionPinInfo> pins;
    const gst::ElementRef element = Element(filter);
    if (!element)
        return pins;
    for (const gst::Pin& pin : gst::EnumPins(element.get()))
        pins.push_back({Wrap(pin), pin.name(),
                        pin.direction() == gst::PinDirection::Output ? TQMPinDirection::Output
                                                                     : TQMPinDirection::Input});
    return pins;
}

bool TQMEngineActionGraph::Connect(const TQMActionPinRef& output, const TQMActionPinRef& input) {
    auto* out = dynamic_cast<EnginePin*>(output.get());
    auto* in = dynamic_cast<EnginePin*>(input.get());
    // Both handles must be engine pins; otherwise nothing is connected.
    return out && in && graph_.Connect(out->Pin, in->Pin);
}

bool TQMEngineActionGraph::SetFileName(const TQMActionFilterRef& filter, const QString& fileName) {
    return gst::SetFileName(Element(filter).get(), fileName);
}

int TQMEngineActionGraph::SetupMPEG2Demux(TQMActionContext& context,
                                          const TQMActionFilterRef& demux,
                                          const TQMActionPinRef& source,
                                          const QString& videoDecoder,
                                          const QString& audioDecoder) {
    auto* pin = dynamic_cast<EnginePin*>(source.get());
    const gst::ElementRef element = Element(demux);
    // A missing callback, a non-engine pin or an empty demux all give the not-connected code.
    if (!setupMPEG2Demux_ || !pin || !element)
        return kDemuxNotConnected;
    return setupMPEG2Demux_(context, element.get(), pin->Pin, videoDecoder, audioDecoder);
}

// Names are trimmed and upper-cased, so " Foo " becomes "FOO".
QStringList QMInstalledFilterNames() {
    QStringList names;
    for (const QString& name : catalogue::FilterNames())
        names << name.trimmed().toUpper();
    return names;
}
