// "NQ Deinterlace": motion-adaptive deinterlacing of 32-bit RGB frames; the output has
// exactly the input's type.
#include "DeinterlaceProcessor.h"
#include "qm_filters_api.h"

#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <memory>
#include <mutex>
#include <new>

using tandrel::deinterlace::DeinterlaceProcessor;
using tandrel::deinterlace::DeinterlaceSettings;
using tandrel::deinterlace::Frame;
using tandrel::deinterlace::OutFrame;

namespace {

// Deleter that drops one reference on a GstBuffer, so calling reset() on a BufferRef releases the
// frame it holds.
struct BufferUnref {
    void operator()(GstBuffer* b) const { gst_buffer_unref(b); }
};
using BufferRef = std::unique_ptr<GstBuffer, BufferUnref>;

struct NQDeinterlace;

// Forwards each setter of the control interface to store(), so values written through it get the
// same locking, mapping and change notification as GObject properties; every setter returns S_OK
// whatever the value.
class DeinterlaceControl final : public INQDeinterlace {
public:
    explicit DeinterlaceControl(NQDeinterlace* owner) : owner_(owner) {}
    HRESULT put_ShowMotion(std::int32_t v) override;
    HRESULT put_InterpolationMode(std::int32_t v) override;
    HRESULT put_DifferencingMode(std::int32_t v) override;
    HRESULT put_Threshold(std::int32_t v) override;
    HRESULT put_SceneChangeThreshold(std::int32_t v) override;
    HRESULT put_Denoise(std::int32_t v) override;
    HRESULT put_DeinterlaceAll(std::int32_t v) override;

private:
    // Not owned: this object lives inside its owner's DeinterlaceState and is destroyed with it.
    NQDeinterlace* owner_;
};

// Per-element C++ state, built in place inside the GObject instance by nq_deinterlace_init and
// destroyed by finalize, because GObject allocates instances without running C++ constructors.
struct DeinterlaceState {
    explicit DeinterlaceState(NQDeinterlace* owner) : control(owner) {}
    std::mutex lock; // settings are written by the application and read per frame
    DeinterlaceSettings settings;
    DeinterlaceProcessor processor;
    DeinterlaceControl control;
    // The negotiated input format, used in transform_frame to map the held previous buffer.
    GstVideoInfo info{};
    BufferRef previous; // the frame before the current one, held instead of copied
    int threads = 0;    // as set: 0 for one per core
    int wantedThreads = tandrel::filters::RowWorkers::cores(); // what that comes to
};

struct NQDeinterlace {
    GstVideoFilter parent;
    // Raw aligned storage for DeinterlaceState; state() is valid only between the placement new in
    // init and the explicit destructor call in finalize, and std::launder lets the cast pointer
    // refer to the object built there.
    alignas(DeinterlaceState) unsigned char storage[sizeof(DeinterlaceState)];
    DeinterlaceState& state() {
        return *std::launder(reinterpret_cast<DeinterlaceState*>(storage));
    }
};

struct NQDeinterlaceClass {
    GstVideoFilterClass parent_class;
};

// Property ids; PROP_0 takes the value 0 because GObject does not accept 0 as a property id.
enum {
    PROP_0,
    PROP_SHOW_MOTION,
    PROP_INTERPOLATION_MODE,
    PROP_DIFFERENCING_MODE,
    PROP_THRESHOLD,
    PROP_SCENE_CHANGE_THRESHOLD,
    PROP_DENOISE,
    PROP_DEINTERLACE_ALL,
    PROP_THREADS,
};

// The control interface adds this to the threshold it is given.
constexpr int kThresholdOffset = 10;

GType nq_deinterlace_get_type();
#define NQ_DEINTERLACE(obj) (reinterpret_cast<NQDeinterlace*>(obj))

G_DEFINE_TYPE(NQDeinterlace, nq_deinterlace, GST_TYPE_VIDEO_FILTER)

GST_DEBUG_CATEGORY_STATIC(deinterlace_debug);
#define GST_CAT_DEFAULT deinterlace_debug

// Only BGRx, four bytes per pixel, is accepted, at any positive size and any frame rate.
const char kCaps[] = "video/x-raw, format=(string)BGRx, width=(int)[1, 2147483647], "
                     "height=(int)[1, 2147483647], framerate=(fraction)[0/1, 2147483647/1]";

// Maps a property id to its name for g_object_notify; any id not listed, PROP_DEINTERLACE_ALL
// included, gives "deinterlace-all", and store returns before notifying for unknown ids.
const char* propertyName(guint id) {
    switch (id) {
    case PROP_SHOW_MOTION:
        return "show-motion";
    case PROP_INTERPOLATION_MODE:
        return "interpolation-mode";
    case PROP_DIFFERENCING_MODE:
        return "differencing-mode";
    case PROP_THRESHOLD:
        return "threshold";
    case PROP_SCENE_CHANGE_THRESHOLD:
        return "scene-change-threshold";
    case PROP_DENOISE:
        return "denoise";
    case PROP_THREADS:
        return "threads";
    default:
        return "deinterlace-all";
    }
}

// Stores one setting as the control interface hands it over: booleans from the low byte.
void store(NQDeinterlace* self, guint id, std::int32_t v) {
    {
        // The lock is held only while writing; the notification below runs after this scope ends
        // because a notify handler may call get_property, which takes the same non-recursive
        // mutex.
        std::lock_guard guard(self->state().lock);
        DeinterlaceSettings& s = self->state().settings;
        switch (id) {
        case PROP_SHOW_MOTION:
            // Only the low byte counts: 0x100 reads as false and 0x01 as true.
            s.showMotion = (v & 0xFF) != 0;
            break;
        case PROP_INTERPOLATION_MODE:
            s.interpolationMode = v;
            break;
        case PROP_DIFFERENCING_MODE:
            s.differencingMode = v;
            break;
        case PROP_THRESHOLD:
            // The addition is done in unsigned arithmetic so that values near INT32_MAX wrap
            // instead of overflowing; for example 25 is stored as 35, and get_property subtracts
            // 10 to report 25 again.
            s.threshold = std::int32_t(std::uint32_t(v) + kThresholdOffset);
            break;
        case PROP_SCENE_CHANGE_THRESHOLD:
            s.sceneChangePercentage = v;
            break;
        case PROP_DENOISE:
            s.denoise = (v & 0xFF) != 0;
            break;
        case PROP_DEINTERLACE_ALL:
            s.deinterlaceAll = (v & 0xFF) != 0;
            break;
        case PROP_THREADS:
            // threads keeps the value as it was set, for reading back; wantedThreads holds what
            // RowWorkers::resolve returns for it, which is the count that frames use.
            self->state().threads = v;
            self->state().wantedThreads = tandrel::filters::RowWorkers::resolve(v);
            break;
        default:
            // Unknown ids change nothing and send no notification.
            return;
        }
    }
    g_object_notify(G_OBJECT(self), propertyName(id));
}

HRESULT DeinterlaceControl::put_ShowMotion(std::int32_t v) {
    store(owner_, PROP_SHOW_MOTION, v);
    return S_OK;
}
HRESULT DeinterlaceControl::put_InterpolationMode(std::int32_t v) {
    store(owner_, PROP_INTERPOLATION_MODE, v);
    return S_OK;
}
HRESULT DeinterlaceControl::put_DifferencingMode(std::int32_t v) {
    store(owner_, PROP_DIFFERENCING_MODE, v);
    return S_OK;
}
HRESULT DeinterlaceControl::put_Threshold(std::int32_t v) {
    store(owner_, PROP_THRESHOLD, v);
    return S_OK;
}
HRESULT DeinterlaceControl::put_SceneChangeThreshold(std::int32_t v) {
    store(owner_, PROP_SCENE_CHANGE_THRESHOLD, v);
    return S_OK;
}
HRESULT DeinterlaceControl::put_Denoise(std::int32_t v) {
    store(owner_, PROP_DENOISE, v);
    return S_OK;
}
HRESULT DeinterlaceControl::put_DeinterlaceAll(std::int32_t v) {
    store(owner_, PROP_DEINTERLACE_ALL, v);
    return S_OK;
}

// Copies the settings under the lock, so each frame is processed with one consistent set even if
// the application writes during a frame; when threads is given it also receives the resolved
// thread count.
DeinterlaceSettings snapshot(NQDeinterlace* self, int* threads = nullptr) {
    std::lock_guard guard(self->state().lock);
    if (threads)
        *threads = self->state().wantedThreads;
    return self->state().settings;
}

void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    NQDeinterlace* self = NQ_DEINTERLACE(object);
    switch (id) {
    case PROP_SHOW_MOTION:
    case PROP_DENOISE:
    case PROP_DEINTERLACE_ALL:
        // Booleans reach store as 1 or 0, so the low-byte test there keeps their value.
        store(self, id, g_value_get_boolean(value) ? 1 : 0);
        break;
    case PROP_INTERPOLATION_MODE:
    case PROP_DIFFERENCING_MODE:
    case PROP_THRESHOLD:
    case PROP_SCENE_CHANGE_THRESHOLD:
    case PROP_THREADS:
        store(self, id, g_value_get_int(value));
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    // snapshot releases the lock before the switch, so the PROP_THREADS case can take it again
    // without deadlock.
    const DeinterlaceSettings s = snapshot(NQ_DEINTERLACE(object));
    switch (id) {
    case PROP_SHOW_MOTION:
        g_value_set_boolean(value, s.showMotion);
        break;
    case PROP_INTERPOLATION_MODE:
        g_value_set_int(value, s.interpolationMode);
        break;
    case PROP_DIFFERENCING_MODE:
        g_value_set_int(value, s.differencingMode);
        break;
    case PROP_THRESHOLD:
        // Undoes the offset that store adds, with the same unsigned wrap.
        g_value_set_int(value, std::int32_t(std::uint32_t(s.threshold) - kThresholdOffset));
        break;
    case PROP_SCENE_CHANGE_THRESHOLD:
        g_value_set_int(value, s.sceneChangePercentage);
        break;
    case PROP_DENOISE:
        g_value_set_boolean(value, s.denoise);
        break;
    case PROP_DEINTERLACE_ALL:
        g_value_set_boolean(value, s.deinterlaceAll);
        break;
    case PROP_THREADS: {
        std::lock_guard guard(NQ_DEINTERLACE(object)->state().lock);
        // Reports threads as it was set, including 0, not the resolved count.
        g_value_set_int(value, NQ_DEINTERLACE(object)->state().threads);
        break;
    }
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

// A new input type starts over: fresh motion maps, and the next frame is its own
// predecessor.
gboolean set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in_info, GstCaps*,
                  GstVideoInfo*) {
    NQDeinterlace* self = NQ_DEINTERLACE(filter);
    int threads = 1;
    const DeinterlaceSettings s = snapshot(self, &threads);
    DeinterlaceState& st = self->state();
    // The thread count is applied on every format change, whereas transform_frame calls setThreads
    // only when the count differs.
    st.processor.setThreads(threads);
    // With no previous buffer, the first frame of the new format is compared with itself; a buffer
    // of the old size is never mapped with the new info.
    st.previous.reset();
    // Kept for mapping the held buffer later; that buffer has this same format.
    st.info = *in_info;
    st.processor.setFormat(GST_VIDEO_INFO_WIDTH(in_info), GST_VIDEO_INFO_HEIGHT(in_info),
                           s.deinterlaceAll);
    return TRUE;
}

gboolean stop(GstBaseTransform* trans) {
    // Releases the held frame when streaming stops, so a restart does not compare its first frame
    // with one from before the stop.
    NQ_DEINTERLACE(trans)->state().previous.reset();
    return TRUE;
}

// Rows are counted from the bottom of the picture.
Frame bottomUp(const GstVideoFrame* f) {
    const auto* data = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(f, 0));
    const std::ptrdiff_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(f, 0);
    // Starts at the last row and steps upward with a negated stride; for example, height 480 and
    // stride 2560 give data + 1226240 with stride -2560.
    return {data + (GST_VIDEO_FRAME_HEIGHT(f) - 1) * stride, -stride};
}

GstFlowReturn transform_frame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out) {
    NQDeinterlace* self = NQ_DEINTERLACE(filter);
    DeinterlaceState& st = self->state();
    int threads = 1;
    // The settings are read once per frame, so a change takes effect from the next frame on.
    const DeinterlaceSettings s = snapshot(self, &threads);
    // Threads start only when the setting has changed since the last frame.
    if (st.processor.threads() != threads)
        st.processor.setThreads(threads);

    const Frame current = bottomUp(in);
    const Frame outRows = bottomUp(out);
    // The output uses the same bottom-up view; const_cast only removes the const that Frame's data
    // carries.
    const OutFrame target{const_cast<std::uint8_t*>(outRows.data), outRows.stride};

    GstVideoFrame before;
    // If no buffer is held (the first frame after set_info or stop) or the map fails, the current
    // frame stands in as its own predecessor.
    const bool havePrevious =
        st.previous && gst_video_frame_map(&before, &st.info, st.previous.get(), GST_MAP_READ);
    st.processor.process(s, current, havePrevious ? bottomUp(&before) : current, target);
    // Unmapped only if it was mapped, and only after process, because the view points into that
    // buffer.
    if (havePrevious)
        gst_video_frame_unmap(&before);
    // Keeps a reference to the input instead of copying its pixels; it becomes the predecessor of
    // the next frame and releases the buffer it replaces.
    st.previous.reset(gst_buffer_ref(in->buffer));
    return GST_FLOW_OK;
}

void finalize(GObject* object) {
    // Runs the destructor that matches the placement new in init, releasing the held buffer and
    // the processor before the parent class finalizes.
    NQ_DEINTERLACE(object)->state().~DeinterlaceState();
    G_OBJECT_CLASS(nq_deinterlace_parent_class)->finalize(object);
}

void nq_deinterlace_init(NQDeinterlace* self) {
    // Built here because GObject hands over the instance as plain memory; the control interface is
    // then attached under IID_INQDeinterlace so it can be looked up from the object.
    new (self->storage) DeinterlaceState(self);
    g_object_set_data(G_OBJECT(self), IID_INQDeinterlace,
                      static_cast<INQDeinterlace*>(&self->state().control));
}

constexpr GParamFlags kFlags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

void nq_deinterlace_class_init(NQDeinterlaceClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* base = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass* video = GST_VIDEO_FILTER_CLASS(klass);

    object->set_property = set_property;
    object->get_property = get_property;
    object->finalize = finalize;

    g_object_class_install_property(
        object, PROP_SHOW_MOTION,
        g_param_spec_boolean("show-motion", "Show motion",
                             "Paint still pixels grey and blend every processed row", FALSE,
                             kFlags));
    g_object_class_install_property(
        object, PROP_INTERPOLATION_MODE,
        g_param_spec_int("interpolation-mode", "Interpolation mode",
                         "How moving rows are rebuilt: 0 blend, 1 linear, 2 cubic", G_MININT,
                         G_MAXINT, 0, kFlags));
    g_object_class_install_property(
        object, PROP_DIFFERENCING_MODE,
        g_param_spec_int("differencing-mode", "Differencing mode",
                         "How motion is found: 0 frame, 1 field, 2 field and frame", G_MININT,
                         G_MAXINT, 0, kFlags));
    // The shown and stored values differ by kThresholdOffset, so the default of 0 means a stored
    // threshold of 10.
    g_object_class_install_property(
        object, PROP_THRESHOLD,
        g_param_spec_int("threshold", "Threshold",
                         "Motion threshold less 10: a channel moves when it changes by more "
                         "than this value plus 10",
                         G_MININT, G_MAXINT, 0, kFlags));
    g_object_class_install_property(
        object, PROP_SCENE_CHANGE_THRESHOLD,
        g_param_spec_int("scene-change-threshold", "Scene change threshold",
                         "Share of moving pixels, in percent, from which the whole frame is "
                         "rebuilt",
                         G_MININT, G_MAXINT, 100, kFlags));
    g_object_class_install_property(
        object, PROP_DENOISE,
        g_param_spec_boolean("denoise", "Denoise", "Remove isolated specks from the motion map",
                             FALSE, kFlags));
    g_object_class_install_property(
        object, PROP_DEINTERLACE_ALL,
        g_param_spec_boolean("deinterlace-all", "Deinterlace all",
                             "Skip motion detection and rebuild every pixel", FALSE, kFlags));

    // The only property with a bounded range, which GObject enforces before set_property runs; it
    // has no setter on the control interface.
    g_object_class_install_property(
        object, PROP_THREADS,
        g_param_spec_int("threads", "Threads",
                         "Threads the denoising and cubic modes split large frames over; 0 for "
                         "one per core",
                         0, 1024, 0, kFlags));

    gst_element_class_set_static_metadata(element, NQDeinterlaceFriendlyName,
                                          "Filter/Effect/Video/Deinterlace",
                                          "Removes the comb artefacts of interlaced 32-bit RGB "
                                          "video where it moves",
                                          "Tandrel Recorder");
    // One caps object is used for both templates; each template takes its own reference, so the
    // local one is released afterwards.
    GstCaps* caps = gst_caps_from_string(kCaps);
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);

    // set_info runs on each caps negotiation, before any frame of that format reaches
    // transform_frame.
    base->stop = stop;
    video->set_info = set_info;
    video->transform_frame = transform_frame;
}

gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(deinterlace_debug, "nqdeinterlace", 0, NQDeinterlaceFriendlyName);
    // With rank NONE, autoplugging does not choose this element; it is used only when named.
    return gst_element_register(plugin, NQDeinterlaceFactory, GST_RANK_NONE,
                                nq_deinterlace_get_type());
}

} // namespace

// GST_PLUGIN_DEFINE expects PACKAGE to be defined.
#define PACKAGE "tandrel"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, NQDeinterlace,
                  "Motion-adaptive deinterlacing of 32-bit RGB video", plugin_init, "1.0", "LGPL",
                  "Tandrel Recorder", "https://tandrel.invalid/")
