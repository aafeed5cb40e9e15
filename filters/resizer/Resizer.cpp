// "Quillmoor Video Resizer": crops, scales and letterboxes 24-bit RGB frames to a set
// output size.
//
//   gst-launch-1.0 videotestsrc ! video/x-raw,format=BGR,width=640,height=480 !
//       qmvideoresizer output-width=721 output-height=480 mode=2 ! videoconvert ! autovideosink
//
// Letterboxing rounds the picture's size up to even in modes 1 to 3. Where that passes an
// odd output size (721 here), the picture is scaled to the output's own size on that side
// and fills it edge to edge: it is neither cut nor drawn past the frame.
#include "ResizeProcessor.h"
#include "qm_filters_api.h"

#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>

using tandrel::resize::Image;
using tandrel::resize::ResizeProcessor;
using tandrel::resize::ResizeSettings;

namespace {

struct CResizer;

// Implements the IQMResize interface, which the application fetches from the element's object data
// (registered in c_resizer_init). Each setter writes the settings under the state lock and emits
// property notifications only after releasing it, because g_object_notify can run handlers at once
// and get_property takes the same non-recursive mutex.
class ResizeControl final : public IQMResize {
public:
    explicit ResizeControl(CResizer* owner) : owner_(owner) {}
    HRESULT put_Resolution(std::int32_t width, std::int32_t height) override;
    HRESULT put_ResizeMode(std::int32_t mode, std::int32_t letterbox) override;
    HRESULT put_Crop(std::int32_t left, std::int32_t top, std::int32_t right,
                     std::int32_t bottom) override;

private:
    // Not owned: this object lives inside the owner's ResizerState, so the owner outlives it.
    CResizer* owner_;
};

// All C++ state of one element instance. GObject allocates the instance memory without running
// constructors, so this is built by placement new in c_resizer_init and destroyed by hand in
// finalize.
struct ResizerState {
    explicit ResizerState(CResizer* owner) : control(owner) {}
    std::mutex lock; // settings are written by the application and read per frame
    ResizeSettings settings;
    ResizeProcessor processor;
    ResizeControl control;
    int inputWidth = 0;
    int inputHeight = 0;
    int threads = 0;                                           // as set: 0 for one per core
    // Kept in step with `threads` by set_property through resolve, and handed out per frame by
    // snapshot.
    int wantedThreads = tandrel::filters::RowWorkers::cores(); // what that comes to
};

// GObject instance layout: `parent` must stay the first member so that pointers to the GObject,
// GstVideoFilter and CResizer views of one instance convert into each other. `storage` is raw
// bytes sized and aligned for ResizerState.
struct CResizer {
    GstVideoFilter parent;
    alignas(ResizerState) unsigned char storage[sizeof(ResizerState)];
    // std::launder is needed because the ResizerState was created in `storage` by placement new
    // and is reached through a pointer to the byte array.
    ResizerState& state() { return *std::launder(reinterpret_cast<ResizerState*>(storage)); }
};

struct CResizerClass {
    GstVideoFilterClass parent_class;
};

// Property ids; PROP_0 keeps id 0 unused, since GObject does not accept 0 as a property id.
enum {
    PROP_0,
    PROP_OUTPUT_WIDTH,
    PROP_OUTPUT_HEIGHT,
    PROP_LETTERBOX,
    PROP_MODE,
    PROP_CROP_LEFT,
    PROP_CROP_TOP,
    PROP_CROP_RIGHT,
    PROP_CROP_BOTTOM,
    PROP_THREADS,
};

GType c_resizer_get_type();
// A plain cast with no type check; it holds only because `parent` is the first member of CResizer.
#define C_RESIZER(obj) (reinterpret_cast<CResizer*>(obj))

// Defines c_resizer_get_type and c_resizer_parent_class, and binds c_resizer_init and
// c_resizer_class_init below.
G_DEFINE_TYPE(CResizer, c_resizer, GST_TYPE_VIDEO_FILTER)

GST_DEBUG_CATEGORY_STATIC(resizer_debug);
#define GST_CAT_DEFAULT resizer_debug

// Packed BGR only, any size from 1 to G_MAXINT and any frame rate; both pad templates use these
// caps.
const char kCaps[] = "video/x-raw, format=(string)BGR, width=(int)[1, 2147483647], "
                     "height=(int)[1, 2147483647], framerate=(fraction)[0/1, 2147483647/1]";

// Copies the settings under the lock, so one frame or one negotiation works from a single
// consistent set even if the application changes them meanwhile. When `threads` is given, it
// receives wantedThreads from the same locked section.
ResizeSettings snapshot(CResizer* self, int* threads = nullptr) {
    std::lock_guard guard(self->state().lock);
    if (threads)
        *threads = self->state().wantedThreads;
    return self->state().settings;
}

// A new output size needs a new output type.
void outputSizeChanged(CResizer* self) {
    // Marks the source pad for renegotiation, so the next buffer runs transform_caps again and
    // picks up the new output size.
    gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(self));
}

HRESULT ResizeControl::put_Resolution(std::int32_t width, std::int32_t height) {
    {
        std::lock_guard guard(owner_->state().lock);
        owner_->state().settings.outputWidth = width;
        owner_->state().settings.outputHeight = height;
    }
    g_object_notify(G_OBJECT(owner_), "output-width");
    g_object_notify(G_OBJECT(owner_), "output-height");
    // Runs after the lock is released, like the notifications.
    outputSizeChanged(owner_);
    return S_OK;
}

HRESULT ResizeControl::put_ResizeMode(std::int32_t mode, std::int32_t letterbox) {
    {
        std::lock_guard guard(owner_->state().lock);
        owner_->state().settings.mode = mode;
        // Only the low byte of `letterbox` counts: 0x100 gives false, 1 or 0x1FF gives true.
        owner_->state().settings.letterbox = (letterbox & 0xFF) != 0;
    }
    g_object_notify(G_OBJECT(owner_), "mode");
    g_object_notify(G_OBJECT(owner_), "letterbox");
    return S_OK;
}

HRESULT ResizeControl::put_Crop(std::int32_t left, std::int32_t top, std::int32_t right,
                                std::int32_t bottom) {
    {
        std::lock_guard guard(owner_->state().lock);
        ResizeSettings& s = owner_->state().settings;
        s.cropLeft = left;
        s.cropTop = top;
        s.cropRight = right;
        s.cropBottom = bottom;
    }
    for (const char* name : {"crop-left", "crop-top", "crop-right", "crop-bottom"})
        g_object_notify(G_OBJECT(owner_), name);
    return S_OK;
}

void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    CResizer* self = C_RESIZER(object);
    // The reconfigure is deferred until after the lock is released.
    bool sizeChanged = false;
    {
        std::lock_guard guard(self->state().lock);
        ResizeSettings& s = self->state().settings;
        switch (id) {
        case PROP_OUTPUT_WIDTH:
            s.outputWidth = g_value_get_int(value);
            sizeChanged = true;
            break;
        case PROP_OUTPUT_HEIGHT:
            s.outputHeight = g_value_get_int(value);
            sizeChanged = true;
            break;
        case PROP_LETTERBOX:
            s.letterbox = g_value_get_boolean(value);
            break;
        case PROP_MODE:
            s.mode = g_value_get_int(value);
            break;
        case PROP_CROP_LEFT:
            s.cropLeft = g_value_get_int(value);
            break;
        case PROP_CROP_TOP:
            s.cropTop = g_value_get_int(value);
            break;
        case PROP_CROP_RIGHT:
            s.cropRight = g_value_get_int(value);
            break;
        case PROP_CROP_BOTTOM:
            s.cropBottom = g_value_get_int(value);
            break;
        case PROP_THREADS:
            self->state().threads = g_value_get_int(value);
            // resolve turns 0 into a per-core count. The processor picks this value up in set_info
            // or, on the next frame, in transform_frame.
            self->state().wantedThreads =
                tandrel::filters::RowWorkers::resolve(self->state().threads);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
        }
    }
    if (sizeChanged)
        outputSizeChanged(self);
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    // Only the settings come from the snapshot. PROP_THREADS reads `threads` under the lock
    // separately, because snapshot returns wantedThreads, not the value as set.
    const ResizeSettings s = snapshot(C_RESIZER(object));
    switch (id) {
    case PROP_THREADS: {
        std::lock_guard guard(C_RESIZER(object)->state().lock);
        g_value_set_int(value, C_RESIZER(object)->state().threads);
        break;
    }
    case PROP_OUTPUT_WIDTH:
        g_value_set_int(value, s.outputWidth);
        break;
    case PROP_OUTPUT_HEIGHT:
        g_value_set_int(value, s.outputHeight);
        break;
    case PROP_LETTERBOX:
        g_value_set_boolean(value, s.letterbox);
        break;
    case PROP_MODE:
        g_value_set_int(value, s.mode);
        break;
    case PROP_CROP_LEFT:
        g_value_set_int(value, s.cropLeft);
        break;
    case PROP_CROP_TOP:
        g_value_set_int(value, s.cropTop);
        break;
    case PROP_CROP_RIGHT:
        g_value_set_int(value, s.cropRight);
        break;
    case PROP_CROP_BOTTOM:
        g_value_set_int(value, s.cropBottom);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

// Input: any size. Output: the set size only, everything else as the input has it.
GstCaps* transform_caps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                        GstCaps* filter) {
    // Sink to source: each structure keeps its format and frame rate but gets the fixed output
    // size. For example, BGR 640x480 at 30/1 with output 721x480 becomes BGR 721x480 at 30/1.
    // Source to sink: width and height are opened to any value.
    const ResizeSettings s = snapshot(C_RESIZER(trans));
    GstCaps* out = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        GstStructure* st = gst_structure_copy(gst_caps_get_structure(caps, i));
        if (direction == GST_PAD_SINK)
            gst_structure_set(st, "width", G_TYPE_INT, s.outputWidth, "height", G_TYPE_INT,
                              s.outputHeight, nullptr);
        else
            gst_structure_set(st, "width", GST_TYPE_INT_RANGE, 1, G_MAXINT, "height",
                              GST_TYPE_INT_RANGE, 1, G_MAXINT, nullptr);
        GstCapsFeatures* features = gst_caps_get_features(caps, i);
        // Takes ownership of `st` and of the copied features; structures already in `out` are not
        // added twice.
        out = gst_caps_merge_structure_full(out, st,
                                            features ? gst_caps_features_copy(features) : nullptr);
    }
    if (filter) {
        // INTERSECT_FIRST keeps the filter's order of preference.
        GstCaps* both = gst_caps_intersect_full(filter, out, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(out);
        out = both;
    }
    GST_DEBUG_OBJECT(trans, "%s %" GST_PTR_FORMAT " -> %" GST_PTR_FORMAT,
                     direction == GST_PAD_SINK ? "sink" : "src", static_cast<void*>(caps),
                     static_cast<void*>(out));
    return out;
}

// Output buffers hold exactly one frame of the negotiated type: a raw dump of them is a
// sequence of frames, nothing between.
gboolean decide_allocation(GstBaseTransform* trans, GstQuery* query) {
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps))
        return FALSE;
    // The byte size of one frame as GstVideoInfo lays it out, padded rows included. For 721x480
    // BGR the stride rounds 2163 up to 2164, giving 2164 * 480 = 1,038,720 bytes.
    const guint frameSize = guint(GST_VIDEO_INFO_SIZE(&info));
    if (gst_query_get_n_allocation_pools(query) > 0) {
        GstBufferPool* pool = nullptr;
        guint size = 0, min = 0, max = 0;
        gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
        // Keeps the downstream pool and its buffer counts and replaces only the size. The
        // reference returned by parse is dropped afterwards.
        gst_query_set_nth_allocation_pool(query, 0, pool, frameSize, min, max);
        if (pool)
            gst_object_unref(pool);
    } else {
        // No pool was proposed: this adds an entry with no pool and the frame size, leaving the
        // pool's creation to the base class call below.
        gst_query_add_allocation_pool(query, nullptr, frameSize, 0, 0);
    }
    // The parent class finishes the query: it creates a pool where the entry has none and
    // configures it.
    return GST_BASE_TRANSFORM_CLASS(c_resizer_parent_class)->decide_allocation(trans, query);
}

// Runs at each negotiation. The input size is recorded under the lock, and threads are started
// outside it, so application setters are not kept waiting while workers start.
gboolean set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in_info, GstCaps*,
                  GstVideoInfo*) {
    CResizer* self = C_RESIZER(filter);
    int threads = 0;
    {
        std::lock_guard guard(self->state().lock);
        self->state().inputWidth = GST_VIDEO_INFO_WIDTH(in_info);
        self->state().inputHeight = GST_VIDEO_INFO_HEIGHT(in_info);
        threads = self->state().wantedThreads;
    }
    self->state().processor.setThreads(threads);
    return TRUE;
}

// Wraps plane 0 as a top-down Image, the orientation that process expects, so no flip happens
// here.
Image imageOf(GstVideoFrame* frame) {
    return {static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0)),
            GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0), GST_VIDEO_FRAME_WIDTH(frame),
            GST_VIDEO_FRAME_HEIGHT(frame)};
}

GstFlowReturn transform_frame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out) {
    CResizer* self = C_RESIZER(filter);
    int threads = 1;
    // The 1 above is always overwritten by wantedThreads.
    const ResizeSettings s = snapshot(self, &threads);
    // Threads start only when the setting has changed since the last frame.
    if (self->state().processor.threads() != threads)
        self->state().processor.setThreads(threads);
    const Image target = imageOf(out);
    // Works from the snapshot, so a setting changed during this frame takes effect on the next
    // one.
    self->state().processor.process(s, imageOf(in), target);
    // Pooled buffers come back with whatever the last frame left in the row padding.
    const std::size_t used = std::size_t(target.width) * 3;
    // Bytes after the last pixel of each row. At 721 wide, used is 2163 and stride is 2164, so one
    // byte per row is zeroed. At 720 wide both are 2160 and nothing is written.
    const std::size_t padding = std::size_t(target.stride) - used;
    if (padding > 0) {
        for (int r = 0; r < target.height; ++r)
            std::memset(target.row(r) + used, 0, padding);
    }
    return GST_FLOW_OK;
}

void finalize(GObject* object) {
    // Explicit destructor call paired with the placement new in c_resizer_init. It must run before
    // the parent's finalize frees the instance memory.
    C_RESIZER(object)->state().~ResizerState();
    G_OBJECT_CLASS(c_resizer_parent_class)->finalize(object);
}

void c_resizer_init(CResizer* self) {
    // GObject zero-fills the instance but runs no C++ constructors, so ResizerState is built here
    // in the reserved storage.
    new (self->storage) ResizerState(self);
    // The application looks the control up with g_object_get_data under IID_IQMResize; the pointer
    // stays valid until finalize.
    g_object_set_data(G_OBJECT(self), IID_IQMResize,
                      static_cast<IQMResize*>(&self->state().control));
}

// Read-write int property whose upper bound is always G_MAXINT.
GParamSpec* intSpec(const char* name, const char* nick, const char* blurb, int min, int def) {
    return g_param_spec_int(name, nick, blurb, min, G_MAXINT, def,
                            GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
}

void c_resizer_class_init(CResizerClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* base = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass* video = GST_VIDEO_FILTER_CLASS(klass);

    object->set_property = set_property;
    object->get_property = get_property;
    object->finalize = finalize;

    g_object_class_install_property(
        object, PROP_OUTPUT_WIDTH,
        intSpec("output-width", "Output width", "Width of every output frame in pixels", 1, 768));
    g_object_class_install_property(object, PROP_OUTPUT_HEIGHT,
                                    intSpec("output-height", "Output height",
                                            "Height of every output frame in pixels", 1, 576));
    g_object_class_install_property(
        object, PROP_LETTERBOX,
        g_param_spec_boolean("letterbox", "Letterbox",
                             "Keep the picture's aspect ratio inside the output frame, with "
                             "black bars; a picture whose even-rounded size passes an odd "
                             "output size fills that side instead of being cut",
                             TRUE, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    // The minimum of G_MININT lets any integer through, matching the blurb's rule for unknown
    // values.
    g_object_class_install_property(
        object, PROP_MODE,
        intSpec("mode", "Resize mode",
                "0 crop only, 1 nearest neighbour, 2 bilinear, 3 bilinear (high quality), "
                "4 bicubic, 5 bicubic (high quality); other values sample the nearest pixel",
                G_MININT, 1));
    const struct {
        int id;
        const char* name;
        const char* nick;
        const char* blurb;
    } crops[] = {
        {PROP_CROP_LEFT, "crop-left", "Crop left", "Pixels removed from the left edge"},
        {PROP_CROP_TOP, "crop-top", "Crop top", "Pixels removed from the top edge"},
        {PROP_CROP_RIGHT, "crop-right", "Crop right", "Pixels removed from the right edge"},
        {PROP_CROP_BOTTOM, "crop-bottom", "Crop bottom", "Pixels removed from the bottom edge"},
    };
    // Crop properties accept any integer down to G_MININT. Unlike the output size, changing them
    // triggers no renegotiation, because they do not change the output caps.
    for (const auto& c : crops)
        g_object_class_install_property(object, guint(c.id),
                                        intSpec(c.name, c.nick, c.blurb, G_MININT, 0));

    // Capped at 1024 threads; 0 is resolved to one per core in set_property.
    g_object_class_install_property(
        object, PROP_THREADS,
        g_param_spec_int(
            "threads", "Threads",
            "Threads the bilinear and bicubic modes split large frames over; 0 for one per "
            "core",
            0, 1024, 0, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

    gst_element_class_set_static_metadata(element, QMVideoResizerFriendlyName,
                                          "Filter/Converter/Video/Scaler",
                                          "Crops, scales and letterboxes 24-bit RGB video to a "
                                          "set frame size",
                                          "Tandrel Recorder");
    // Each pad template takes its own reference to the caps, so the local reference is dropped
    // after both are made.
    GstCaps* caps = gst_caps_from_string(kCaps);
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);

    base->transform_caps = transform_caps;
    base->decide_allocation = decide_allocation;
    // Equal sizes give a byte copy of the input, which passing the buffer on already is.
    base->passthrough_on_same_caps = TRUE;
    // Called on every caps change, before frames of the new type arrive.
    video->set_info = set_info;
    video->transform_frame = transform_frame;
}

gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(resizer_debug, "qmvideoresizer", 0, QMVideoResizerFriendlyName);
    // GST_RANK_NONE keeps autoplugging from choosing this element; it is used only when named
    // explicitly, as in a launch line.
    return gst_element_register(plugin, QMVideoResizerFactory, GST_RANK_NONE, c_resizer_get_type());
}

} // namespace

// GST_PLUGIN_DEFINE reads PACKAGE for the plugin's package field.
#define PACKAGE "tandrel"
// Exports plugin_init as the plugin's entry point under the name Resizer.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, Resizer,
                  "Resizes, crops and letterboxes 24-bit RGB video", plugin_init, "1.0", "LGPL",
                  "Tandrel Recorder", "https://tandrel.invalid/")
