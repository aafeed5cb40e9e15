// The one reader of a graph's bus. A sync handler takes every message on the
// streaming thread that posts it, notes what must be known at once (a side
// branch failing, a sink reaching its end), and hands the message as a queued
// call to the thread that made the graph. Nothing else pops the bus.
#pragma once

#include "graph/GstRef.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace tandrel::gst {

// One bus message as the graph's own thread receives it.
struct GraphMessage {
    GstMessageType type = GST_MESSAGE_UNKNOWN;
    // The element that posted it; for a sink's end-of-stream, that sink.
    Ref<GstObject> source;
    QString sourceName;
    // Errors and warnings keep what GStreamer said, so they can be mapped.
    GQuark domain = 0;
    int code = 0;
    QString text;
    QString debug;
    // The source lies in a side branch (a preview) that may fail alone.
    bool sideBranch = false;
    // A sink's own end-of-stream (the pipeline's is `source` == pipeline).
    bool sinkEos = false;
    // State changes of the pipeline itself.
    GstState oldState = GST_STATE_VOID_PENDING;
    GstState newState = GST_STATE_VOID_PENDING;
    // The structure name of element messages.
    QString structureName;
};

class GraphBus {
public:
    // Installs the sync handler on the pipeline's bus. Deliveries go to the
    // thread that calls this, through its event loop.
    explicit GraphBus(GstElement* pipeline);
    // Removes the handler; deliveries still queued are dropped.
    ~GraphBus();
    GraphBus(const GraphBus&) = delete;
    GraphBus& operator=(const GraphBus&) = delete;

    using Handler = std::function<void(const GraphMessage&)>;
    // Called on the graph's thread for every delivered message, in bus order.
    // `first` runs before `handler` (the graph's own bookkeeping).
    void SetHandlers(Handler first, Handler handler);

    // The object deliveries run on; timers of the graph may use it.
    QObject* Context() const;

    // The branch that starts at this tee output may fail alone: once an
    // element at or behind it posts an error, the tee stops feeding it.
    void AddSideBranch(const PadRef& teeOutput);
    bool InSideBranch(GstObject* object) const;

    // Synchronous waits, for short probe graphs and teardown only: the first
    // recorded error, warning, end-of-stream or element message of `types`
    // (earlier ones are dropped); empty on timeout.
    MessagePtr Wait(GstMessageType types, int timeoutMs);
    // A stop is finishing these sinks: an error of one of them from now on
    // means the stop failed.
    void BeginFinish(const std::vector<GstElement*>& sinks);
    // 1 when every sink of the list has reached its end, -1 when one failed
    // since BeginFinish, else 0.
    int FinishState(const std::vector<GstElement*>& sinks) const;
    // Waits until FinishState is not 0 or the time runs out (then 0).
    int WaitSinks(const std::vector<GstElement*>& sinks, int timeoutMs);
    bool SinkEnded(GstElement* sink) const;
    // Forget ends and errors seen so far (before a new run of the graph).
    void ResetEnds();

    // Error texts seen so far, oldest first; clears them.
    QStringList TakeErrors();

    // A message as deliveries describe it (without the side-branch flag).
    static GraphMessage Describe(GstMessage* msg);

    struct Shared;

private:
    BusRef bus_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<QObject> receiver_;
};

} // namespace tandrel::gst
