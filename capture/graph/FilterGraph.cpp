/*
 * Builds a GStreamer pipeline as a graph of named filters joined through pins, and runs, pauses
 * and finishes it. Caps are sorted into major types, and pins wrap either an existing pad or a
 * request template that only becomes a pad when a connection needs it. Connect first tries a plain
 * link and then adds converters, with a branch queue in front of each try when the output comes
 * from a tee. Record gates share one pause timeline, which PauseRecording and ResumeRecording feed
 * and RecordedTime reads. Stop and StopAsync push end-of-stream into the sources, wait through the
 * bus for the linked sinks outside side branches, and then set the pipeline to NULL.
 */
#include "graph/FilterGraph.h"

#include "graph/GstInit.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace tandrel::gst {

// ---- media types ----------------------------------------------------------

MajorType MajorTypeOf(const GstStructure* s) {
    // A null structure gives Null. The specific names are tested before the generic prefixes, so
    // video/x-dv with systemstream becomes Interleaved, while without it the code returns Video.
    if (!s)
        return MajorType::Null;
    const char* name = gst_structure_get_name(s);
    const QByteArray n(name);
    gboolean system = FALSE;
    // If the field is absent, `system` keeps its FALSE initialiser, so the structure is treated as
    // not a system stream.
    gst_structure_get_boolean(s, "systemstream", &system);
    if (n == "video/x-dv")
        return system ? MajorType::Interleaved : MajorType::Video;
    // video/mpeg without systemstream falls through to the video/ prefix and becomes Video. With
    // the flag, mpegversion 1 gives Mpeg1SystemStream, and any other value, including a missing
    // field read as 0, gives Mpeg2Pack.
    if (n == "video/mpeg" && system) {
        int version = 0;
        gst_structure_get_int(s, "mpegversion", &version);
        return version == 1 ? MajorType::Mpeg1SystemStream : MajorType::Mpeg2Pack;
    }
    if (n == "video/mpegts" || n == "application/octet-stream")
        return MajorType::Stream;
    if (n == "video/x-analog")
        return MajorType::AnalogVideo;
    if (n == "audio/x-analog")
        return MajorType::AnalogAudio;
    if (n == "application/x-mpeg2-pes")
        return MajorType::Mpeg2Pes;
    if (n == "application/x-mpegts-section")
        return MajorType::Mpeg2Sections;
    if (n.startsWith("video/") || n.startsWith("image/"))
        return MajorType::Video;
    if (n.startsWith("audio/"))
        return MajorType::Audio;
    return MajorType::Other;
}

// ANY caps give "ANY" whatever the index. A null caps or an index past the last structure gives an
// empty string.
QString MediaTypeText(const GstCaps* caps, guint index) {
    if (!caps)
        return {};
    if (gst_caps_is_any(caps))
        return QStringLiteral("ANY");
    if (index >= gst_caps_get_size(caps))
        return {};
    // Copying the one structure into its own caps makes the text show only that structure.
    CapsRef one = CapsRef::adopt(gst_caps_copy_nth(caps, index));
    GCharPtr text(gst_caps_to_string(one.get()));
    return QString::fromUtf8(text.get());
}

std::vector<MediaType> MediaTypesOf(const GstCaps* caps) {
    std::vector<MediaType> types;
    if (!caps)
        return types;
    // ANY caps become a single entry with a Null major type that holds a new reference to the
    // caller's caps, not to a copy.
    if (gst_caps_is_any(caps)) {
        types.push_back(
            {MajorType::Null, QStringLiteral("ANY"), CapsRef::retain(const_cast<GstCaps*>(caps))});
        return types;
    }
    const guint n = gst_caps_get_size(caps);
    types.reserve(n);
    // Each structure yields one entry, in caps order, and each entry owns its own single-structure
    // copy.
    for (guint i = 0; i < n; ++i) {
        MediaType t;
        t.major = MajorTypeOf(gst_caps_get_structure(caps, i));
        t.text = MediaTypeText(caps, i);
        t.caps = CapsRef::adopt(gst_caps_copy_nth(caps, i));
        types.push_back(std::move(t));
    }
    return types;
}

// ---- pins -----------------------------------------------------------------

Pin::Pin(ElementRef filter, PadRef pad, Ref<GstPadTemplate> templ)
    : filter_(std::move(filter)), pad_(std::move(pad)), templ_(std::move(templ)) {}

// A pin with neither a pad nor a template reads as UNKNOWN and so reports Input, because only SRC
// maps to Output.
PinDirection Pin::direction() const {
    GstPadDirection d = GST_PAD_UNKNOWN;
    if (pad_)
        d = GST_PAD_DIRECTION(pad_.get());
    else if (templ_)
        d = GST_PAD_TEMPLATE_DIRECTION(templ_.get());
    return d == GST_PAD_SRC ? PinDirection::Output : PinDirection::Input;
}

// An unmaterialised request pin reports its template name, which may still hold a % placeholder
// such as sink_%u.
QString Pin::name() const {
    if (pad_) {
        GCharPtr n(gst_pad_get_name(pad_.get()));
        return QString::fromUtf8(n.get());
    }
    if (templ_)
        return QString::fromUtf8(GST_PAD_TEMPLATE_NAME_TEMPLATE(templ_.get()));
    return {};
}

bool Pin::isConnected() const {
    return pad_ && gst_pad_is_linked(pad_.get());
}

// Returns null when the pin has no pad or its pad is unlinked. Otherwise it holds the new
// reference that gst_pad_get_peer returns.
PadRef Pin::peer() const {
    if (!pad_)
        return {};
    return PadRef::adopt(gst_pad_get_peer(pad_.get()));
}

// Returns the current pad unchanged, possibly null, when the pin already has one or lacks a filter
// or template. A template with a % passes a null name, so the element picks the number.
PadRef Pin::materialise() {
    if (pad_ || !filter_ || !templ_)
        return pad_;
    // A template of one fixed name gets that name; some muxers number it otherwise.
    const char* nameTemplate = GST_PAD_TEMPLATE_NAME_TEMPLATE(templ_.get());
    const char* name = strchr(nameTemplate, '%') ? nullptr : nameTemplate;
    pad_ = PadRef::adopt(gst_element_request_pad(filter_.get(), templ_.get(), name, nullptr));
    // Records that this pin made the request, so releaseRequested gives back only pads that this
    // pin asked for.
    requestedHere_ = static_cast<bool>(pad_);
    return pad_;
}

// Releases the pad only when this pin requested it and it is still unlinked. The flag is cleared
// in every case, so a second call does nothing.
void Pin::releaseRequested() {
    if (requestedHere_ && pad_ && !gst_pad_is_linked(pad_.get())) {
        gst_element_release_request_pad(filter_.get(), pad_.get());
        pad_.reset();
    }
    requestedHere_ = false;
}

// Pins come out as existing pads first, with non-request pads ahead of request-made ones, each
// group ordered by template position in the class list. After them comes one free pin per request
// template, except a fixed-name template that already made its pad.
std::vector<Pin> EnumPins(GstElement* filter) {
    std::vector<Pin> pins;
    if (!filter)
        return pins;
    // Every pin holds its own reference to the element.
    const ElementRef owner = ElementRef::retain(filter);
    std::vector<GstPadTemplate*> templates;
    for (GList* l = gst_element_class_get_pad_template_list(GST_ELEMENT_GET_CLASS(filter)); l;
         l = l->next)
        templates.push_back(GST_PAD_TEMPLATE(l->data));

    struct Entry {
        int group;
        std::size_t templateIndex;
        Pin pin;
    };
    std::vector<Entry> entries;
    std::vector<GstPadTemplate*> madeFrom;
    std::vector<PadRef> pads;
    // The pads are copied with retained references under the object lock, so the rest of the loop
    // works on a snapshot without holding the lock.
    GST_OBJECT_LOCK(filter);
    for (GList* l = GST_ELEMENT_PADS(filter); l; l = l->next)
        pads.push_back(PadRef::retain(GST_PAD(l->data)));
    GST_OBJECT_UNLOCK(filter);

    for (PadRef& pad : pads) {
        auto templ = Ref<GstPadTemplate>::adopt(gst_pad_get_pad_template(pad.get()));
        const auto it = std::find(templates.begin(), templates.end(), templ.get());
        // A pad whose template is not in the class list gets index templates.size(), which sorts
        // it after every template-made pad in its group.
        const std::size_t index = it == templates.end()
                                      ? templates.size()
                                      : static_cast<std::size_t>(it - templates.begin());
        const bool request =
            it != templates.end() && GST_PAD_TEMPLATE_PRESENCE(templ.get()) == GST_PAD_REQUEST;
        if (request)
            madeFrom.push_back(templ.get());
        entries.push_back({request ? 1 : 0, index, Pin(owner, std::move(pad), {})});
    }
    // The sort is stable, so pads sharing a group and template keep the element's own pad order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.group != b.group ? a.group < b.group : a.templateIndex < b.templateIndex;
    });
    for (Entry& e : entries)
        pins.push_back(std::move(e.pin));

    for (GstPadTemplate* t : templates) {
        if (GST_PAD_TEMPLATE_PRESENCE(t) != GST_PAD_REQUEST)
            continue;
        // A template of one fixed name makes one pad only.
        if (!strchr(GST_PAD_TEMPLATE_NAME_TEMPLATE(t), '%') &&
            std::find(madeFrom.begin(), madeFrom.end(), t) != madeFrom.end())
            continue;
        // A numbered template yields one free pin even when pads already exist. For example,
        // sink_%u with sink_0 made still yields one free sink_%u pin.
        pins.emplace_back(owner, PadRef(), Ref<GstPadTemplate>::retain(t));
    }
    return pins;
}

// A pin with a pad reports the caps queried from that pad. A pin without a pad that is not a free
// request pin reports nothing.
std::vector<MediaType> EnumMediaTypes(const Pin& pin) {
    if (pin.pad()) {
        CapsRef caps = CapsRef::adopt(gst_pad_query_caps(pin.pad().get(), nullptr));
        return MediaTypesOf(caps.get());
    }
    if (!pin.isFreeRequestPin())
        return {};
    // A free request pin offers what its template offers.
    CapsRef caps = CapsRef::adopt(gst_pad_template_get_caps(pin.padTemplate().get()));
    return MediaTypesOf(caps.get());
}

QString FilterName(GstElement* filter) {
    if (!filter)
        return {};
    GCharPtr n(gst_object_get_name(GST_OBJECT(filter)));
    return QString::fromUtf8(n.get());
}

namespace {

// The writer itself when it has a "location", else the first sink inside it
// that has one.
ElementRef FileSinkOf(GstElement* filter) {
    if (!filter)
        return {};
    // The search stops at the first match, testing the element itself before any child.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(filter), "location"))
        return ElementRef::retain(filter);
    if (!GST_IS_BIN(filter))
        return {};
    ElementRef found;
    IteratorPtr it(gst_bin_iterate_recurse(GST_BIN(filter)));
    GValue item = G_VALUE_INIT;
    // The loop also ends on any iterator result other than OK, such as a resync or an error,
    // without retrying.
    while (!found && gst_iterator_next(it.get(), &item) == GST_ITERATOR_OK) {
        auto* child = GST_ELEMENT(g_value_get_object(&item));
        if (GST_OBJECT_FLAG_IS_SET(child, GST_ELEMENT_FLAG_SINK) &&
            g_object_class_find_property(G_OBJECT_GET_CLASS(child), "location"))
            found = ElementRef::retain(child);
        // Resetting the value drops the child reference each step, so only `found` keeps one.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    return found;
}

} // namespace

bool HasFileSink(GstElement* filter) {
    return static_cast<bool>(FileSinkOf(filter));
}

// Returns false when there is no file sink. The name is handed to "location" in the local 8-bit
// encoding.
bool SetFileName(GstElement* filter, const QString& fileName) {
    ElementRef sink = FileSinkOf(filter);
    if (!sink)
        return false;
    g_object_set(sink.get(), "location", fileName.toLocal8Bit().constData(), nullptr);
    return true;
}

// ---- the graph ------------------------------------------------------------

ElementRef MakeBranchQueue(BranchPolicy policy) {
    // Returns null when no queue factory is available. Preview keeps at most two buffers and drops
    // the oldest, with no byte or time limit. Any other policy is bounded only by two seconds of
    // data.
    auto queue = ElementRef::sink(gst_element_factory_make("queue", nullptr));
    if (!queue)
        return {};
    if (policy == BranchPolicy::Preview)
        g_object_set(queue.get(), "leaky", 2 /* downstream */, "max-size-buffers", 2u,
                     "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
    else
        // Time, not bytes: the default 10 MiB holds barely two raw 1080p frames.
        g_object_set(queue.get(), "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                     guint64(2 * GST_SECOND), nullptr);
    return queue;
}

// The state of one asynchronous stop: the sinks awaited, the deadline timer, the object the result
// is delivered on, and the callback.
struct FilterGraph::StopState {
    std::vector<GstElement*> sinks;
    std::unique_ptr<QTimer> deadline;
    QObject* context = nullptr;
    std::function<void(StopResult)> done;
};

// The timeline is shared with every record gate this graph creates.
FilterGraph::FilterGraph() : timeline_(std::make_shared<SharedPauseTimeline>()) {
    EnsureInit();
    pipeline_ = ElementRef::sink(gst_pipeline_new(nullptr));
    // Every sink's own end-of-stream reaches us, so a stop can wait for the
    // writers that are connected and ignore sinks left unconnected.
    g_object_set(pipeline_.get(), "message-forward", TRUE, nullptr);
    // Until SetMessageHandler is called, only the graph's own handler receives bus messages.
    bus_ = std::make_unique<GraphBus>(pipeline_.get());
    bus_->SetHandlers([this](const GraphMessage& m) { OnBusMessage(m); }, {});
}

// Dropping stopping_ first discards any pending asynchronous stop, including its timer, without
// calling its callback. The pipeline then goes to NULL before the gates are destroyed.
FilterGraph::~FilterGraph() {
    stopping_.reset();
    if (pipeline_)
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    gates_.clear();
}

// OnBusMessage is registered again next to the host handler, so latency handling and asynchronous
// stops keep working.
void FilterGraph::SetMessageHandler(GraphBus::Handler handler) {
    bus_->SetHandlers([this](const GraphMessage& m) { OnBusMessage(m); }, std::move(handler));
}

// Picks a free name: the base first, then "base 0001", "base 0002" and so on. For example, a
// second "queue" becomes "queue 0001". Returns empty for a null filter, one that already has a
// parent, or a failed add.
QString FilterGraph::AddFilter(const ElementRef& filter, const QString& name) {
    if (!filter)
        return {};
    QString base = name.isEmpty() ? FilterName(filter.get()) : name;
    QString candidate = base;
    for (int n = 1; FindFilterByName(candidate); ++n)
        candidate = base + QStringLiteral(" %1").arg(n, 4, 10, QLatin1Char('0'));
    // This check comes before the rename, so a filter owned elsewhere keeps its name.
    if (GST_OBJECT_PARENT(filter.get()))
        return {};
    gst_object_set_name(GST_OBJECT(filter.get()), candidate.toUtf8().constData());
    // It stays NULL until connected, so it never pushes into an unlinked pad.
    if (!gst_bin_add(GST_BIN(pipeline_.get()), filter.get()))
        return {};
    return candidate;
}

// Only direct children of this pipeline are removed. Each is set to NULL before leaving the bin.
bool FilterGraph::RemoveFilter(const ElementRef& filter) {
    if (!filter || GST_OBJECT_PARENT(filter.get()) != GST_OBJECT(pipeline_.get()))
        return false;
    gst_element_set_state(filter.get(), GST_STATE_NULL);
    return gst_bin_remove(GST_BIN(pipeline_.get()), filter.get());
}

// Does nothing while the graph is NULL. Elements are synced in the given order, which callers give
// downstream first, and only while they are still children of this pipeline.
void FilterGraph::SyncNew(const std::vector<GstElement*>& downstreamFirst) {
    if (State() == GST_STATE_NULL)
        return;
    for (GstElement* e : downstreamFirst) {
        if (e && GST_OBJECT_PARENT(e) == GST_OBJECT(pipeline_.get()))
            gst_element_sync_state_with_parent(e);
    }
}

// Names are compared as UTF-8 bytes under the bin lock. The match comes back with a retained
// reference.
ElementRef FilterGraph::FindFilterByName(const QString& name) const {
    const QByteArray wanted = name.toUtf8();
    ElementRef found;
    GST_OBJECT_LOCK(pipeline_.get());
    for (GList* l = GST_BIN_CHILDREN(pipeline_.get()); l; l = l->next) {
        if (wanted == GST_OBJECT_NAME(l->data)) {
            found = ElementRef::retain(GST_ELEMENT(l->data));
            break;
        }
    }
    GST_OBJECT_UNLOCK(pipeline_.get());
    return found;
}

std::vector<ElementRef> FilterGraph::Filters() const {
    std::vector<ElementRef> out;
    GST_OBJECT_LOCK(pipeline_.get());
    for (GList* l = GST_BIN_CHILDREN(pipeline_.get()); l; l = l->next)
        out.push_back(ElementRef::retain(GST_ELEMENT(l->data)));
    GST_OBJECT_UNLOCK(pipeline_.get());
    // The bin keeps its newest child first.
    std::reverse(out.begin(), out.end());
    return out;
}

// Fails without touching either pin if one is null, the directions are wrong, or either is already
// connected. On a failed link it releases any pad it requested.
bool FilterGraph::ConnectDirect(Pin& out, Pin& in) {
    if (!out || !in || out.direction() != PinDirection::Output ||
        in.direction() != PinDirection::Input || out.isConnected() || in.isConnected())
        return false;
    PadRef src = out.materialise();
    PadRef sink = in.materialise();
    if (src && sink && GST_PAD_LINK_SUCCESSFUL(gst_pad_link(src.get(), sink.get()))) {
        // The input's element is synced before the output's, so the consumer is running before
        // data arrives.
        SyncNew({in.filter().get(), out.filter().get()});
        return true;
    }
    out.releaseRequested();
    in.releaseRequested();
    return false;
}

// Links pairs (0,1), (2,3) and so on, last pair first. For six pads, i runs 2, 1, 0. A failure
// returns at once and leaves the later pairs linked.
bool FilterGraph::LinkChain(const std::vector<GstPad*>& pads) {
    // Downstream first: data may flow from the upstream end the moment it is
    // linked, and must find the rest in place.
    for (std::size_t i = pads.size() / 2; i-- > 0;) {
        if (!GST_PAD_LINK_SUCCESSFUL(gst_pad_link(pads[2 * i], pads[2 * i + 1])))
            return false;
    }
    return true;
}

bool FilterGraph::Connect(Pin& out, Pin& in, BranchPolicy policy) {
    if (!out || !in || out.direction() != PinDirection::Output ||
        in.direction() != PinDirection::Input || out.isConnected() || in.isConnected())
        return false;
    PadRef src = out.materialise();
    PadRef sink = in.materialise();
    if (!src || !sink) {
        out.releaseRequested();
        in.releaseRequested();
        return false;
    }
    GstElementFactory* factory = gst_element_get_factory(out.filter().get());
    // Branches of a plain tee need a thread each, or one slow branch stalls all.
    const bool fromTee =
        factory && g_str_equal(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "tee");

    // Only the first video or audio type on the output counts. Any other output gets no converter
    // try.
    MajorType kind = MajorType::Null;
    for (const MediaType& t : EnumMediaTypes(out)) {
        if (t.major == MajorType::Video || t.major == MajorType::Audio) {
            kind = t.major;
            break;
        }
    }
    std::vector<const char*> converters;
    if (kind == MajorType::Video)
        converters = {"videoconvert", "videoscale"};
    else if (kind == MajorType::Audio)
        converters = {"audioconvert", "audioresample"};
    // Each try: whether a branch queue leads, then the converters.
    std::vector<std::pair<bool, std::vector<const char*>>> chains;
    // The first try is a plain link, or a queue alone after a tee. The second adds the two
    // converters for the kind found.
    chains.push_back({fromTee, {}});
    if (!converters.empty())
        chains.push_back({fromTee, converters});

    for (const auto& [queued, chain] : chains) {
        std::vector<ElementRef> added;
        bool ok = true;
        if (queued) {
            ElementRef q = MakeBranchQueue(policy);
            ok = q && !AddFilter(q, QStringLiteral("queue")).isEmpty();
            if (ok)
                added.push_back(q);
        }
        for (const char* factoryName : chain) {
            if (!ok)
                break;
            auto e = ElementRef::sink(gst_element_factory_make(factoryName, nullptr));
            if (!e || AddFilter(e, QString::fromUtf8(factoryName)).isEmpty()) {
                ok = false;
                break;
            }
            added.push_back(e);
        }
        std::vector<PadRef> held;
        // The list runs output pad, then each added element's sink and src, then the input pad. A
        // queue plus two converters gives eight pads in four pairs.
        std::vector<GstPad*> pads{src.get()};
        for (const ElementRef& e : added) {
            held.push_back(PadRef::adopt(gst_element_get_static_pad(e.get(), "sink")));
            held.push_back(PadRef::adopt(gst_element_get_static_pad(e.get(), "src")));
            pads.push_back(held[held.size() - 2].get());
            pads.push_back(held.back().get());
        }
        pads.push_back(sink.get());
        if (ok && LinkChain(pads)) {
            // Downstream first: the input's element, the added elements from last to first, then
            // the output's element.
            std::vector<GstElement*> order{in.filter().get()};
            for (auto it = added.rbegin(); it != added.rend(); ++it)
                order.push_back(it->get());
            order.push_back(out.filter().get());
            SyncNew(order);
            return true;
        }
        // Removing the elements of this try undoes every link it made.
        for (const ElementRef& e : added)
            RemoveFilter(e);
        // Whatever link the output pad still has after the removals is undone, so the next try
        // starts from an unlinked output.
        if (gst_pad_is_linked(src.get()))
            gst_pad_unlink(src.get(), PadRef::adopt(gst_pad_get_peer(src.get())).get());
    }
    out.releaseRequested();
    in.releaseRequested();
    return false;
}

// Returns false for a pin with no pad or no peer. The unlink always passes the source pad first.
bool FilterGraph::Disconnect(Pin& pin) {
    PadRef peer = pin.peer();
    if (!peer)
        return false;
    return pin.direction() == PinDirection::Output ? gst_pad_unlink(pin.pad().get(), peer.get())
                                                   : gst_pad_unlink(peer.get(), pin.pad().get());
}

// The bus end tracking is reset before each run. An asynchronous change counts as success; only
// FAILURE returns false.
bool FilterGraph::Run() {
    bus_->ResetEnds();
    return gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool FilterGraph::Pause() {
    return gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

// The zero timeout never blocks. An upward change still on its way reports its target, so NULL
// going to PLAYING reads as PLAYING, while a downward change reports the current state.
GstState FilterGraph::State() const {
    GstState current = GST_STATE_NULL;
    GstState pending = GST_STATE_VOID_PENDING;
    // A change that failed keeps its target as pending, but is not on its way.
    if (gst_element_get_state(pipeline_.get(), &current, &pending, 0) == GST_STATE_CHANGE_FAILURE)
        return current;
    return pending != GST_STATE_VOID_PENDING && pending > current ? pending : current;
}

// Returns 0 when the pipeline has no clock, and clamps to 0 when the clock is behind the base
// time.
GstClockTime FilterGraph::RunningTime() const {
    auto clock = Ref<GstClock>::adopt(gst_element_get_clock(pipeline_.get()));
    if (!clock)
        return 0;
    const GstClockTime now = gst_clock_get_time(clock.get());
    const GstClockTime base = gst_element_get_base_time(pipeline_.get());
    return now > base ? now - base : 0;
}

// ---- side branches and recording gates -----------------------------------

namespace {

bool IsMadeBy(GstElement* e, const char* factory) {
    GstElementFactory* f = e ? gst_element_get_factory(e) : nullptr;
    return f && g_str_equal(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)), factory);
}

bool IsTee(GstElement* e) {
    return IsMadeBy(e, "tee");
}

// Where the gate for a pin goes: in front of the branch queue the pin comes
// out of, if any. Behind it, the queue would take in the paused pictures
// while a multiplexer that waits for the paused sound (AVI) holds its output,
// and a pause longer than the queue holds would stall the source, which then
// drops pictures after Resume.
PadRef GatedPad(const PadRef& pad) {
    // A ghost pad is resolved to its target to find the real owner. Anything other than a queue
    // keeps the pin's own pad.
    PadRef out = GST_IS_GHOST_PAD(pad.get())
                     ? PadRef::adopt(gst_ghost_pad_get_target(GST_GHOST_PAD(pad.get())))
                     : pad;
    auto owner = out ? ElementRef::adopt(gst_pad_get_parent_element(out.get())) : ElementRef();
    if (!IsMadeBy(owner.get(), "queue"))
        return pad;
    auto in = PadRef::adopt(gst_element_get_static_pad(owner.get(), "sink"));
    return in ? in : pad;
}

// The tee output a branch starts at: the pad itself, or the nearest one
// upstream through single-input elements and bin edges.
PadRef TeeOutputOf(PadRef pad) {
    // Walks upstream at most 16 pads. It gives up on an element with no owner, with no sink pad or
    // several, or with an unlinked input.
    for (int step = 0; pad && step < 16; ++step) {
        if (GST_IS_GHOST_PAD(pad.get())) {
            pad = PadRef::adopt(gst_ghost_pad_get_target(GST_GHOST_PAD(pad.get())));
            continue;
        }
        auto owner = ElementRef::adopt(gst_pad_get_parent_element(pad.get()));
        if (!owner)
            return {};
        if (IsTee(owner.get()))
            return pad;
        GST_OBJECT_LOCK(owner.get());
        GList* inputs = owner->sinkpads;
        PadRef input = inputs && !inputs->next ? PadRef::retain(GST_PAD(inputs->data)) : PadRef();
        GST_OBJECT_UNLOCK(owner.get());
        if (!input)
            return {};
        pad = PadRef::adopt(gst_pad_get_peer(input.get()));
        // Coming out of a bin's input: the outside pad feeding it.
        if (pad && !GST_IS_GHOST_PAD(pad.get()) && GST_IS_PROXY_PAD(pad.get())) {
            auto ghost =
                PadRef::adopt(GST_PAD(gst_proxy_pad_get_internal(GST_PROXY_PAD(pad.get()))));
            pad = ghost ? PadRef::adopt(gst_pad_get_peer(ghost.get())) : PadRef();
        }
    }
    return {};
}

} // namespace

// Fails when no tee lies upstream of the pin. Sinks the bus counts as in a side branch are left
// out of the wait in BeginFinish.
bool FilterGraph::AddSideBranch(const Pin& branch) {
    PadRef tee = TeeOutputOf(branch.pad());
    if (!tee)
        return false;
    bus_->AddSideBranch(tee);
    return true;
}

// Returns null for a pin without a pad. The graph owns the gate, so the pointer stays valid until
// the graph is destroyed.
RecordGate* FilterGraph::AddRecordGate(const Pin& pin, bool video) {
    if (!pin.pad())
        return nullptr;
    gates_.push_back(std::make_unique<RecordGate>(GatedPad(pin.pad()), timeline_, video));
    return gates_.back().get();
}

// The clock is read before the lock is taken, so the pause is stamped with running time and not
// with time spent waiting.
void FilterGraph::PauseRecording() {
    const GstClockTime now = RunningTime();
    std::lock_guard g(timeline_->lock);
    timeline_->timeline.Pause(now);
}

void FilterGraph::ResumeRecording() {
    const GstClockTime now = RunningTime();
    std::lock_guard g(timeline_->lock);
    timeline_->timeline.Resume(now);
}

// Recorded time is running time minus all paused time, including an open pause. For example, now
// 10 s, closed pauses 2 s and paused since 7 s give 10 − 5 = 5 s. The min guards an OpenSince
// later than now.
GstClockTime FilterGraph::RecordedTime() const {
    const GstClockTime now = RunningTime();
    std::lock_guard g(timeline_->lock);
    GstClockTime paused = timeline_->timeline.PausedTotal();
    if (timeline_->timeline.Paused())
        paused += now - std::min(now, timeline_->timeline.OpenSince());
    return now > paused ? now - paused : 0;
}

bool FilterGraph::RecordingPaused() const {
    std::lock_guard g(timeline_->lock);
    return timeline_->timeline.Paused();
}

// ---- finishing ------------------------------------------------------------

namespace {

// Stops at the first linked pad of the given direction, reading the list under the element's lock.
bool HasLinkedPad(GstElement* e, GstPadDirection direction) {
    bool linked = false;
    GST_OBJECT_LOCK(e);
    for (GList* l = direction == GST_PAD_SINK ? e->sinkpads : e->srcpads; l && !linked; l = l->next)
        linked = gst_pad_is_linked(GST_PAD(l->data));
    GST_OBJECT_UNLOCK(e);
    return linked;
}

bool HasPads(GstElement* e, GstPadDirection direction) {
    GST_OBJECT_LOCK(e);
    const bool any = (direction == GST_PAD_SINK ? e->sinkpads : e->srcpads) != nullptr;
    GST_OBJECT_UNLOCK(e);
    return any;
}

// Sends an end-of-stream into whatever each source feeds. Done from a pool
// thread: a busy branch holds its stream lock until its buffer is through.
void SendEndIntoSources(GstElement* pipeline, gpointer) {
    // A source is any child with no sink pads. The end-of-stream goes to the peer of each of its
    // output pads, and unlinked outputs are skipped.
    std::vector<PadRef> targets;
    GST_OBJECT_LOCK(pipeline);
    for (GList* l = GST_BIN_CHILDREN(pipeline); l; l = l->next) {
        auto* e = GST_ELEMENT(l->data);
        if (HasPads(e, GST_PAD_SINK))
            continue;
        GST_OBJECT_LOCK(e);
        for (GList* p = e->srcpads; p; p = p->next)
            targets.push_back(PadRef::retain(GST_PAD(p->data)));
        GST_OBJECT_UNLOCK(e);
    }
    GST_OBJECT_UNLOCK(pipeline);
    for (const PadRef& out : targets) {
        // Past the source itself, so a source that failed or stalled still
        // lets its stream end.
        auto peer = PadRef::adopt(gst_pad_get_peer(out.get()));
        if (peer)
            gst_pad_send_event(peer.get(), gst_event_new_eos());
    }
}

} // namespace

// The awaited sinks are children flagged as sinks that have a linked input and are outside any
// side branch. With none, nothing is sent and the list comes back empty.
std::vector<GstElement*> FilterGraph::BeginFinish() {
    std::vector<GstElement*> sinks;
    for (const ElementRef& e : Filters()) {
        if (GST_OBJECT_FLAG_IS_SET(e.get(), GST_ELEMENT_FLAG_SINK) &&
            HasLinkedPad(e.get(), GST_PAD_SINK) && !bus_->InSideBranch(GST_OBJECT(e.get())))
            sinks.push_back(e.get());
    }
    if (sinks.empty())
        return sinks;
    bus_->BeginFinish(sinks);
    // A paused graph moves no data, so the end-of-stream would never arrive.
    if (State() == GST_STATE_PAUSED)
        gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    // The push runs on a pool thread, so this call returns without waiting for busy branches.
    gst_element_call_async(pipeline_.get(), SendEndIntoSources, nullptr, nullptr);
    return sinks;
}

// Any asynchronous stop is dropped first without calling its callback. A graph below PAUSED, or
// one with no awaited sinks, reports Finished. Otherwise the result comes from WaitSinks: positive
// is Finished, negative is Failed, zero is TimedOut. The pipeline ends in NULL in every case.
StopResult FilterGraph::Stop(int timeoutMs) {
    stopping_.reset();
    StopResult result = StopResult::Finished;
    if (State() >= GST_STATE_PAUSED) {
        const std::vector<GstElement*> sinks = BeginFinish();
        if (!sinks.empty()) {
            const int state = bus_->WaitSinks(sinks, timeoutMs);
            result = state > 0   ? StopResult::Finished
                     : state < 0 ? StopResult::Failed
                                 : StopResult::TimedOut;
        }
    }
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    return result;
}

// A call made while a stop is pending is ignored, and its callback is never called.
void FilterGraph::StopAsync(int timeoutMs, QObject* context, std::function<void(StopResult)> done) {
    if (stopping_)
        return;
    stopping_ = std::make_unique<StopState>();
    stopping_->context = context;
    stopping_->done = std::move(done);
    if (State() >= GST_STATE_PAUSED)
        stopping_->sinks = BeginFinish();
    if (stopping_->sinks.empty()) {
        FinishStop(StopResult::Finished);
        return;
    }
    // The timer lives on the bus's context, so its timeout lands on the same thread as bus
    // deliveries.
    stopping_->deadline = std::make_unique<QTimer>();
    stopping_->deadline->setSingleShot(true);
    // A coarse timer may fire up to a twentieth early: half a second of a
    // ten-second deadline taken from a writer still finishing.
    stopping_->deadline->setTimerType(Qt::PreciseTimer);
    QObject::connect(stopping_->deadline.get(), &QTimer::timeout, bus_->Context(),
                     [this] { FinishStop(StopResult::TimedOut); });
    stopping_->deadline->start(timeoutMs);
    // Ends may have come in before the timer existed.
    if (const int state = bus_->FinishState(stopping_->sinks))
        FinishStop(state > 0 ? StopResult::Finished : StopResult::Failed);
}

// Latency messages trigger a recalculation at any time. Only EOS and ERROR during an asynchronous
// stop with awaited sinks can finish it, and a zero FinishState means still waiting.
void FilterGraph::OnBusMessage(const GraphMessage& message) {
    if (message.type == GST_MESSAGE_LATENCY)
        gst_bin_recalculate_latency(GST_BIN(pipeline_.get()));
    if (!stopping_ || stopping_->sinks.empty())
        return;
    if (message.type != GST_MESSAGE_EOS && message.type != GST_MESSAGE_ERROR)
        return;
    if (const int state = bus_->FinishState(stopping_->sinks))
        FinishStop(state > 0 ? StopResult::Finished : StopResult::Failed);
}

// Taking stopping_ out makes a second call return at once, for example a timeout firing after
// every end has arrived.
void FilterGraph::FinishStop(StopResult result) {
    std::unique_ptr<StopState> stop = std::move(stopping_);
    if (!stop)
        return;
    // This may run inside the timer's own signal.
    if (stop->deadline)
        stop->deadline.release()->deleteLater();
    // The pipeline goes to NULL before the callback is queued.
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    // The host may drop the graph in `done`: never call it from inside a
    // delivery of the graph's own bus.
    QMetaObject::invokeMethod(
        stop->context ? stop->context : bus_->Context(),
        [done = std::move(stop->done), result] {
            if (done)
                done(result);
        },
        Qt::QueuedConnection);
}

// Waits through the bus for a message of the given types within timeoutMs.
MessagePtr FilterGraph::WaitMessage(GstMessageType types, int timeoutMs) {
    return bus_->Wait(types, timeoutMs);
}

// Takes the errors the bus has collected.
QStringList FilterGraph::TakeErrors() {
    return bus_->TakeErrors();
}

} // namespace tandrel::gst
