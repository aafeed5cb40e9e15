// The engine's filter graph over a GStreamer pipeline: filters added under
// unique names, pins in a stable order, media types, connections, run/pause/stop.
#pragma once

#include "graph/GstRef.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tandrel::gst {

enum class PinDirection { Input = 0, Output = 1 };

// Major types of media, named as the engine knows them.
enum class MajorType {
    Null,              // any caps: nothing fixed yet
    Video,             // raw or compressed video, images
    Audio,             // raw or compressed audio
    Interleaved,       // DV with sound inside
    Stream,            // a byte stream (transport stream, octet stream)
    AnalogVideo,       // video as a tuner or crossbar carries it
    AnalogAudio,       // audio as a tuner or crossbar carries it
    Mpeg2Pack,         // MPEG-2 program stream
    Mpeg2Pes,          // MPEG-2 packetised elementary stream
    Mpeg2Sections,     // MPEG-2 table sections
    Mpeg1SystemStream, // MPEG-1 system stream
    Other,             // text, subtitles and anything else
};

// One media type of a pin: one structure of its caps.
struct MediaType {
    MajorType major = MajorType::Null;
    QString text; // stable; equal media types give equal texts
    CapsRef caps; // a single structure
};

MajorType MajorTypeOf(const GstStructure* s);
// The text of structure `index` of `caps` ("ANY" for any caps).
QString MediaTypeText(const GstCaps* caps, guint index);
// One media type per structure; ANY caps give a single Null type.
std::vector<MediaType> MediaTypesOf(const GstCaps* caps);

// A pin: a pad of a filter, or the free pin of a request template that is made
// when something connects to it.
class Pin {
public:
    Pin() = default;
    Pin(ElementRef filter, PadRef pad, Ref<GstPadTemplate> templ);

    explicit operator bool() const { return static_cast<bool>(filter_); }
    const ElementRef& filter() const { return filter_; }
    const PadRef& pad() const { return pad_; }
    const Ref<GstPadTemplate>& padTemplate() const { return templ_; }
    PinDirection direction() const;
    QString name() const;
    bool isConnected() const;
    // True for the free pin of a request template not made yet.
    bool isFreeRequestPin() const { return !pad_ && templ_; }
    // The pin's current peer pad, if connected.
    PadRef peer() const;
    // Makes the pad of a free request pin; returns it (or the existing pad).
    PadRef materialise();
    // Gives a request pad made by materialise() back to its filter.
    void releaseRequested();

private:
    ElementRef filter_;
    PadRef pad_;
    Ref<GstPadTemplate> templ_;
    bool requestedHere_ = false;
};

// Pins in enumeration order: pads in template order, then request pads already
// made, then one free pin per request template.
std::vector<Pin> EnumPins(GstElement* filter);
// Media types of a pin in enumeration order.
std::vector<MediaType> EnumMediaTypes(const Pin& pin);
// The name of a filter as the graph knows it.
QString FilterName(GstElement* filter);
// Gives a writer its output file: its own "location", or that of the file sink
// inside it. False when it has neither.
bool SetFileName(GstElement* filter, const QString& fileName);

class FilterGraph {
public:
    FilterGraph();
    ~FilterGraph();
    FilterGraph(const FilterGraph&) = delete;
    FilterGraph& operator=(const FilterGraph&) = delete;

    GstElement* pipeline() const { return pipeline_.get(); }

    // Adds a filter under `name`, made unique by appending " 0001", " 0002", ...
    // Returns the name it got, or an empty text on failure.
    QString AddFilter(const ElementRef& filter, const QString& name);
    bool RemoveFilter(const ElementRef& filter);
    ElementRef FindFilterByName(const QString& name) const;
    // Filters in the order they were added.
    std::vector<ElementRef> Filters() const;

    // Links two pins, inserting converters when their media types need them.
    bool Connect(Pin& out, Pin& in);
    // Links two pins with nothing in between.
    bool ConnectDirect(Pin& out, Pin& in);
    // Unlinks a pin from its peer.
    bool Disconnect(Pin& pin);

    bool Run();
    bool Pause();
    // Sends end-of-stream so writers finish their files, waits at most
    // `timeoutMs` for it, then stops the pipeline. False when the wait timed out.
    bool Stop(int timeoutMs = 5000);
    GstState State() const;

    // Waits up to `timeoutMs` for a message of `types` on the pipeline's bus.
    MessagePtr WaitMessage(GstMessageType types, int timeoutMs);
    // Error texts seen on the bus so far, oldest first; clears them.
    QStringList TakeErrors();

private:
    void CollectErrors();
    bool LinkChain(const std::vector<GstPad*>& pads);

    ElementRef pipeline_;
    BusRef bus_;
    QStringList errors_;
};

} // namespace tandrel::gst
