// The engine's filter graph over a GStreamer pipeline: filters added under
// unique names, pins in a stable order, media types, connections, run/pause/stop.
#pragma once

#include "graph/GraphBus.h"
#include "graph/GstRef.h"
#include "graph/RecordGate.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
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
// Whether SetFileName has somewhere to put the name.
bool HasFileSink(GstElement* filter);

// How the output of a tee is buffered when a branch is connected to it.
enum class BranchPolicy {
    // A recording branch: seconds of data, so a slow encoder never makes the
    // sources drop pictures; never leaky.
    Record,
    // A preview branch: two buffers, the oldest dropped, so a slow or hidden
    // preview never holds up a recording.
    Preview,
};

// The queue a branch of that policy starts with.
ElementRef MakeBranchQueue(BranchPolicy policy);

enum class StopResult {
    Finished, // every file writer got its end-of-stream
    TimedOut, // the deadline passed first; files hold what was written
    Failed,   // a writer failed while finishing
};

// Threads: a FilterGraph belongs to the thread that made it (the engine's UI
// thread). Its bus messages are delivered there, queued, through that
// thread's event loop; timers of StopAsync run there too. Streaming threads
// only touch the bus's sync handler, the side-branch probes and the gates.
class FilterGraph {
public:
    FilterGraph();
    // Stops the pipeline (NULL) without finishing files.
    ~FilterGraph();
    FilterGraph(const FilterGraph&) = delete;
    FilterGraph& operator=(const FilterGraph&) = delete;

    GstElement* pipeline() const { return pipeline_.get(); }

    // Adds a filter under `name`, made unique by appending " 0001", " 0002", ...
    // Returns the name it got, or an empty text on failure. A filter added to a
    // running graph starts once it is connected.
    QString AddFilter(const ElementRef& filter, const QString& name);
    bool RemoveFilter(const ElementRef& filter);
    ElementRef FindFilterByName(const QString& name) const;
    // Filters in the order they were added.
    std::vector<ElementRef> Filters() const;

    // Links two pins, inserting converters when their media types need them;
    // a tee output gets a queue of the given policy first. New elements are
    // linked downstream first, then brought to the graph's state.
    bool Connect(Pin& out, Pin& in, BranchPolicy policy = BranchPolicy::Record);
    // Links two pins with nothing in between.
    bool ConnectDirect(Pin& out, Pin& in);
    // Unlinks a pin from its peer.
    bool Disconnect(Pin& pin);

    // The branch fed by this tee output (or by the tee output upstream of this
    // pin) may fail alone: its errors are flagged as side-branch errors, the
    // tee stops feeding it, and stops do not wait for its sinks.
    bool AddSideBranch(const Pin& branch);

    // A gate on this pin for the recording behind it (see RecordGate).
    RecordGate* AddRecordGate(const Pin& pin, bool video);
    const std::vector<std::unique_ptr<RecordGate>>& RecordGates() const { return gates_; }
    // Closes and opens the gates at the pipeline's running time now.
    void PauseRecording();
    void ResumeRecording();
    bool RecordingPaused() const;
    // Running time now less the paused spans: how much has been recorded.
    GstClockTime RecordedTime() const;

    bool Run();
    bool Pause();
    // The pipeline's running time now; 0 before it runs.
    GstClockTime RunningTime() const;

    // Finishing: an end-of-stream goes into every source's outputs (also
    // sources that failed), the graph waits for every connected sink outside
    // the side branches, then goes to NULL.
    //
    // Blocks the calling thread; for short probe graphs and teardown.
    StopResult Stop(int timeoutMs = 5000);
    // Returns at once; `done` runs on `context`'s thread, queued, when the
    // graph is NULL. The calling thread's event loop must run meanwhile.
    void StopAsync(int timeoutMs, QObject* context, std::function<void(StopResult)> done);
    bool Stopping() const { return static_cast<bool>(stopping_); }
    GstState State() const;

    // Bus messages, delivered on the graph's thread (see GraphBus).
    void SetMessageHandler(GraphBus::Handler handler);
    // Waits up to `timeoutMs` for a recorded message of `types` (for probes).
    MessagePtr WaitMessage(GstMessageType types, int timeoutMs);
    // Error texts seen on the bus so far, oldest first; clears them.
    QStringList TakeErrors();

private:
    struct StopState;
    bool LinkChain(const std::vector<GstPad*>& pads);
    void SyncNew(const std::vector<GstElement*>& downstreamFirst);
    std::vector<GstElement*> BeginFinish();
    void OnBusMessage(const GraphMessage& message);
    void FinishStop(StopResult result);

    ElementRef pipeline_;
    std::unique_ptr<GraphBus> bus_;
    std::shared_ptr<SharedPauseTimeline> timeline_;
    std::vector<std::unique_ptr<RecordGate>> gates_;
    std::unique_ptr<StopState> stopping_;
};

} // namespace tandrel::gst
