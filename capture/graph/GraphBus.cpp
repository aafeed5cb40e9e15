/*
 * Reads every message of a pipeline's bus in a sync handler on the streaming thread that posts it.
 * It records what the synchronous waits need (sink ends, error texts, failed objects, recent
 * messages) in a mutex-guarded Shared and wakes waiters through its condition variable. It then
 * forwards a GraphMessage as a queued call to a receiver QObject. The handler and each side-branch
 * probe hold their own shared_ptr to Shared or to a branch flag, so these outlive the GraphBus
 * until GStreamer drops them. A stop calls BeginFinish with its sinks, then FinishState or
 * WaitSinks; ResetEnds clears that bookkeeping before a new run.
 */
#include "graph/GraphBus.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace tandrel::gst {

namespace {

// Holds what a probe or handler needs beyond the object that installed it.
template <typename T> void DeleteShared(gpointer p) {
    // Destroy-notify for the heap shared_ptr given to GStreamer as user data: deleting it drops
    // that copy's share, so the pointee lives exactly as long as the probe or handler.
    delete static_cast<std::shared_ptr<T>*>(p);
}

// Every element fed by `srcPad`, through ghost pads into and out of bins.
void CollectDownstream(GstPad* srcPad, std::vector<Ref<GstObject>>& out, int depth = 0) {
    // Bounds the walk at 64 levels of pads and bins.
    if (!srcPad || depth > 64)
        return;
    auto peer = PadRef::adopt(gst_pad_get_peer(srcPad));
    if (!peer)
        return;
    if (!GST_IS_GHOST_PAD(peer.get()) && GST_IS_PROXY_PAD(peer.get())) {
        // The inside of a bin's output: carry on from the bin's pad.
        auto ghost = PadRef::adopt(GST_PAD(gst_proxy_pad_get_internal(GST_PROXY_PAD(peer.get()))));
        // The internal pad's counterpart is the bin's output ghost pad, so the recursion goes on
        // from that pad's peer outside the bin.
        CollectDownstream(ghost.get(), out, depth + 1);
        return;
    }
    PadRef pad = peer;
    // A ghost pad entering a bin is followed to its target, again for nested bins, down to a real
    // pad; a ghost pad without a target ends the walk.
    while (pad && GST_IS_GHOST_PAD(pad.get()))
        pad = PadRef::adopt(gst_ghost_pad_get_target(GST_GHOST_PAD(pad.get())));
    if (!pad)
        return;
    auto element = Ref<GstObject>::adopt(GST_OBJECT(gst_pad_get_parent_element(pad.get())));
    if (!element)
        return;
    // An element reached twice, for example a muxer fed by two paths, is collected and walked only
    // once.
    if (std::find(out.begin(), out.end(), element) != out.end())
        return;
    out.push_back(element);
    std::vector<PadRef> outputs;
    // Output pads are copied with their own references under the object lock, and the recursion
    // runs after unlocking, so no lock is held across the walk.
    GST_OBJECT_LOCK(element.get());
    for (GList* l = GST_ELEMENT(element.get())->srcpads; l; l = l->next)
        outputs.push_back(PadRef::retain(GST_PAD(l->data)));
    GST_OBJECT_UNLOCK(element.get());
    for (const PadRef& p : outputs)
        CollectDownstream(p.get(), out, depth + 1);
}

// True when `object` is one of the elements or anything nested in one, such as its pad or a child
// of a bin.
bool IsWithin(GstObject* object, const std::vector<Ref<GstObject>>& elements) {
    for (const auto& e : elements) {
        if (object == e.get() || gst_object_has_as_ancestor(object, e.get()))
            return true;
    }
    return false;
}

// Runs on the streaming thread for each buffer or buffer list leaving the tee output. The acquire
// load pairs with the release store in Handle.
GstPadProbeReturn DropWhenDead(GstPad*, GstPadProbeInfo* info, gpointer data) {
    const auto& dead = **static_cast<std::shared_ptr<std::atomic<bool>>*>(data);
    if (dead.load(std::memory_order_acquire) &&
        (GST_PAD_PROBE_INFO_TYPE(info) &
         (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)))
        return GST_PAD_PROBE_DROP;
    return GST_PAD_PROBE_OK;
}

// Only the latest 512 recorded messages are kept, so Wait never sees older ones.
constexpr std::size_t kRecordedLimit = 512;

} // namespace

// State shared by the sync handler on streaming threads, the queued deliveries, and GraphBus's own
// methods; the mutex guards everything except the two handlers.
struct GraphBus::Shared {
    GstElement* pipeline = nullptr; // compared only; the graph outlives deliveries

    std::mutex lock;
    std::condition_variable changed;
    QObject* receiver = nullptr; // null once the bus is going away
    std::deque<MessagePtr> recorded;
    // Sinks whose own end-of-stream arrived through a forwarded message, compared by pointer.
    std::vector<GstElement*> ended;
    // Every object that posted an error, with its parents (compared only).
    std::vector<GstObject*> failed;
    // The sinks a stop waits for, and whether one of them failed meanwhile.
    std::vector<GstElement*> finishing;
    bool finishFailed = false;
    QStringList errors;

    struct Branch {
        PadRef pad;
        // Shared with that branch's probe; set once an error comes from inside the branch.
        std::shared_ptr<std::atomic<bool>> dead;
    };
    std::vector<Branch> branches;

    // Only touched on the graph's thread.
    Handler first;
    Handler handler;

    // The branch list is copied under the lock, and the graph is walked afterwards without it. The
    // walk is redone on each call, so elements linked after AddSideBranch are found. `hit` gathers
    // the flag of every branch containing the object, and a null object is in none.
    bool InSideBranch(GstObject* object, std::vector<std::shared_ptr<std::atomic<bool>>>* hit) {
        std::vector<Branch> copy;
        {
            std::lock_guard g(lock);
            copy = branches;
        }
        bool inside = false;
        for (const Branch& b : copy) {
            std::vector<Ref<GstObject>> elements;
            CollectDownstream(b.pad.get(), elements);
            if (object && IsWithin(object, elements)) {
                inside = true;
                if (hit)
                    hit->push_back(b.dead);
            }
        }
        return inside;
    }

    // The lock is held while queuing, so after the destructor nulls `receiver` nothing new is
    // queued. The lambda keeps Shared alive until it runs, and `first` runs before `handler`.
    void Deliver(std::shared_ptr<Shared> self, GraphMessage message) {
        std::lock_guard g(lock);
        if (!receiver)
            return;
        QMetaObject::invokeMethod(
            receiver,
            [self = std::move(self), m = std::move(message)] {
                if (self->first)
                    self->first(m);
                if (self->handler)
                    self->handler(m);
            },
            Qt::QueuedConnection);
    }

    void Record(GstMessage* msg) {
        std::lock_guard g(lock);
        // Takes its own reference, because OnSyncMessage unrefs the message after Handle returns.
        recorded.emplace_back(gst_message_ref(msg));
        while (recorded.size() > kRecordedLimit)
            recorded.pop_front();
    }

    void Handle(const std::shared_ptr<Shared>& self, GstMessage* msg) {
        GraphMessage m;
        m.type = GST_MESSAGE_TYPE(msg);
        GstObject* src = GST_MESSAGE_SRC(msg);

        // Only a wrapped end-of-stream is used here, and it is not put into `recorded`, so Wait
        // never returns it; sinkEos marks it for deliveries.
        if (m.type == GST_MESSAGE_ELEMENT && gst_message_has_name(msg, "GstBinForwarded")) {
            GstMessage* raw = nullptr;
            gst_structure_get(gst_message_get_structure(msg), "message", GST_TYPE_MESSAGE, &raw,
                              nullptr);
            MessagePtr inner(raw);
            // Everything else a child says reaches the bus unwrapped as well.
            if (!inner || GST_MESSAGE_TYPE(inner.get()) != GST_MESSAGE_EOS)
                return;
            GstObject* sink = GST_MESSAGE_SRC(inner.get());
            {
                std::lock_guard g(lock);
                if (GST_IS_ELEMENT(sink))
                    ended.push_back(GST_ELEMENT(sink));
            }
            changed.notify_all();
            m.type = GST_MESSAGE_EOS;
            m.sinkEos = true;
            m.source = Ref<GstObject>::retain(sink);
            m.sourceName = QString::fromUtf8(GST_OBJECT_NAME(sink));
            Deliver(self, std::move(m));
            return;
        }

        m = Describe(msg);
        // Decides what is delivered: errors, warnings, end-of-stream, element messages, the
        // pipeline's own state changes, latency, clock-lost and request-state. Every other type
        // returns before Deliver.
        switch (m.type) {
        case GST_MESSAGE_ERROR:
        case GST_MESSAGE_WARNING: {
            std::vector<std::shared_ptr<std::atomic<bool>>> hit;
            // Warnings are flagged too, but only errors set the branch flags.
            m.sideBranch = InSideBranch(src, &hit);
            if (m.type == GST_MESSAGE_ERROR) {
                // The branch stops being fed before the failure travels back
                // up to the tee and from there to the sources.
                for (const auto& dead : hit)
                    dead->store(true, std::memory_order_release);
                std::lock_guard g(lock);
                errors << m.text;
                // Walks from the source up through every parent, so a failure inside a bin also
                // marks the bin and its ancestors as failed.
                for (auto o = Ref<GstObject>::retain(src); o;
                     o = Ref<GstObject>::adopt(gst_object_get_parent(o.get())))
                    failed.push_back(o.get());
                // An error from a finishing sink, or from anything inside one, makes the stop
                // fail.
                for (GstElement* sink : finishing) {
                    if (src == GST_OBJECT(sink) ||
                        gst_object_has_as_ancestor(src, GST_OBJECT(sink)))
                        finishFailed = true;
                }
            }
            Record(msg);
            changed.notify_all();
            break;
        }
        case GST_MESSAGE_EOS:
        case GST_MESSAGE_ELEMENT:
            Record(msg);
            changed.notify_all();
            break;
        case GST_MESSAGE_STATE_CHANGED:
            // State changes of child elements are dropped here.
            if (src != GST_OBJECT(pipeline))
                return;
            break;
        case GST_MESSAGE_LATENCY:
        case GST_MESSAGE_CLOCK_LOST:
        case GST_MESSAGE_REQUEST_STATE:
            break;
        default:
            return;
        }
        Deliver(self, std::move(m));
    }
};

// Fills the source, its name and the type-specific fields: GError domain, code and message plus
// the debug text for errors and warnings, both states for state changes, and the structure name
// for element messages.
GraphMessage GraphBus::Describe(GstMessage* msg) {
    GraphMessage m;
    m.type = GST_MESSAGE_TYPE(msg);
    GstObject* src = GST_MESSAGE_SRC(msg);
    m.source = Ref<GstObject>::retain(src);
    if (src)
        m.sourceName = QString::fromUtf8(GST_OBJECT_NAME(src));
    if (m.type == GST_MESSAGE_ERROR || m.type == GST_MESSAGE_WARNING) {
        GError* raw = nullptr;
        gchar* debug = nullptr;
        if (m.type == GST_MESSAGE_ERROR)
            gst_message_parse_error(msg, &raw, &debug);
        else
            gst_message_parse_warning(msg, &raw, &debug);
        ErrorPtr err(raw);
        GCharPtr debugText(debug);
        if (err) {
            m.domain = err->domain;
            m.code = err->code;
            m.text = QString::fromUtf8(err->message);
        }
        m.debug = QString::fromUtf8(debugText.get());
    } else if (m.type == GST_MESSAGE_STATE_CHANGED) {
        gst_message_parse_state_changed(msg, &m.oldState, &m.newState, nullptr);
    } else if (m.type == GST_MESSAGE_ELEMENT) {
        if (const GstStructure* s = gst_message_get_structure(msg))
            m.structureName = QString::fromUtf8(gst_structure_get_name(s));
    }
    return m;
}

namespace {

GstBusSyncReply OnSyncMessage(GstBus*, GstMessage* msg, gpointer data) {
    const auto& shared = *static_cast<std::shared_ptr<GraphBus::Shared>*>(data);
    // Returning GST_BUS_DROP keeps every message out of the bus's own queue, so nothing piles up
    // there.
    shared->Handle(shared, msg);
    // A dropped message is the handler's to free.
    gst_message_unref(msg);
    return GST_BUS_DROP;
}

} // namespace

// The receiver QObject is made on the constructing thread, which is where the queued deliveries
// run. The sync handler holds its own shared_ptr copy of Shared.
GraphBus::GraphBus(GstElement* pipeline)
    : bus_(BusRef::adopt(gst_element_get_bus(pipeline))), shared_(std::make_shared<Shared>()),
      receiver_(std::make_unique<QObject>()) {
    shared_->pipeline = pipeline;
    shared_->receiver = receiver_.get();
    gst_bus_set_sync_handler(bus_.get(), OnSyncMessage, new std::shared_ptr<Shared>(shared_),
                             DeleteShared<Shared>);
}

// Order matters: nulling the receiver stops new queuing first, removing the handler frees its
// shared_ptr, and deleting the receiver drops pending calls. Clearing `branches` then releases the
// tee pads; each probe keeps its own flag.
GraphBus::~GraphBus() {
    {
        std::lock_guard g(shared_->lock);
        shared_->receiver = nullptr;
    }
    gst_bus_set_sync_handler(bus_.get(), nullptr, nullptr, nullptr);
    // Deleting the receiver drops the deliveries still queued for it.
    receiver_.reset();
    std::lock_guard g(shared_->lock);
    shared_->branches.clear();
}

// Not locked; only the graph's thread may call this, since deliveries read the handlers there.
void GraphBus::SetHandlers(Handler first, Handler handler) {
    shared_->first = std::move(first);
    shared_->handler = std::move(handler);
}

QObject* GraphBus::Context() const {
    return receiver_.get();
}

void GraphBus::AddSideBranch(const PadRef& teeOutput) {
    if (!teeOutput)
        return;
    // The probe is installed before the branch is registered, so its flag exists before any error
    // can be matched to it.
    auto dead = std::make_shared<std::atomic<bool>>(false);
    gst_pad_add_probe(
        teeOutput.get(),
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        DropWhenDead, new std::shared_ptr<std::atomic<bool>>(dead),
        DeleteShared<std::atomic<bool>>);
    std::lock_guard g(shared_->lock);
    shared_->branches.push_back({teeOutput, dead});
}

bool GraphBus::InSideBranch(GstObject* object) const {
    return shared_->InSideBranch(object, nullptr);
}

// Recorded messages not matching `types` are popped and discarded. After a timeout the loop drains
// what arrived meanwhile and returns empty only when nothing is left. With `timeoutMs` at 0, the
// queue is checked once.
MessagePtr GraphBus::Wait(GstMessageType types, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock g(shared_->lock);
    for (;;) {
        while (!shared_->recorded.empty()) {
            MessagePtr m = std::move(shared_->recorded.front());
            shared_->recorded.pop_front();
            if (GST_MESSAGE_TYPE(m.get()) & types)
                return m;
        }
        if (shared_->changed.wait_until(g, deadline) == std::cv_status::timeout &&
            shared_->recorded.empty())
            return {};
    }
}

void GraphBus::BeginFinish(const std::vector<GstElement*>& sinks) {
    std::lock_guard g(shared_->lock);
    shared_->finishing = sinks;
    // A writer that failed already will not finish.
    shared_->finishFailed = std::any_of(sinks.begin(), sinks.end(), [&](GstElement* s) {
        const auto& f = shared_->failed;
        return std::find(f.begin(), f.end(), GST_OBJECT(s)) != f.end();
    });
}

int GraphBus::FinishState(const std::vector<GstElement*>& sinks) const {
    std::lock_guard g(shared_->lock);
    // A failure wins even when all sinks have ended; an empty list gives 1.
    if (shared_->finishFailed)
        return -1;
    const bool all = std::all_of(sinks.begin(), sinks.end(), [&](GstElement* s) {
        return std::find(shared_->ended.begin(), shared_->ended.end(), s) != shared_->ended.end();
    });
    return all ? 1 : 0;
}

// The same test as FinishState, rechecked on every wake-up from a new end or error; returns 0 as
// soon as the deadline passes while waiting.
int GraphBus::WaitSinks(const std::vector<GstElement*>& sinks, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock g(shared_->lock);
    for (;;) {
        if (shared_->finishFailed)
            return -1;
        const bool all = std::all_of(sinks.begin(), sinks.end(), [&](GstElement* s) {
            return std::find(shared_->ended.begin(), shared_->ended.end(), s) !=
                   shared_->ended.end();
        });
        if (all)
            return 1;
        if (shared_->changed.wait_until(g, deadline) == std::cv_status::timeout)
            return 0;
    }
}

bool GraphBus::SinkEnded(GstElement* sink) const {
    std::lock_guard g(shared_->lock);
    return std::find(shared_->ended.begin(), shared_->ended.end(), sink) != shared_->ended.end();
}

void GraphBus::ResetEnds() {
    std::lock_guard g(shared_->lock);
    shared_->ended.clear();
    shared_->failed.clear();
    shared_->finishing.clear();
    shared_->finishFailed = false;
}

QStringList GraphBus::TakeErrors() {
    std::lock_guard g(shared_->lock);
    // Swaps in an empty list, so each error text is returned once.
    return std::exchange(shared_->errors, {});
}

} // namespace tandrel::gst
