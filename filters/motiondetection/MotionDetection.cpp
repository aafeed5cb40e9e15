// "Motion Detection": measures motion in packed RGB video as a matrix of cell levels,
// reports it to a callback, paints moving cells and drops still frames when asked.
//
//   gst-launch-1.0 videotestsrc pattern=ball ! video/x-raw,format=BGRx !
//     qmmotiondetection highlight=true highlight-threshold=1 ! videoconvert ! autovideosink
//
// Works in place; without highlighting it only reads the frames (passthrough).
#include "MotionDetector.h"
#include "qm_filters_api.h"

#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <algorithm>
#include <mutex>
#include <new>

using tandrel::motion::MotionDetector;
using tandrel::motion::MotionFrame;
using tandrel::motion::MotionResult;
using tandrel::motion::MotionSettings;
using tandrel::motion::PixelLayout;

namespace {

// Declared ahead because MotionControl keeps a pointer to the element it serves, and that
// element's struct in turn holds MotionState, which holds the control by value.
struct QMMotionDetection;

// Each put_ method forwards to store() with a property id and returns S_OK, so values set through
// this interface and through GObject properties take the same path: the same masking and clamping,
// the same passthrough update and the same notify.
class MotionControl final : public IQMMotDetConfig {
public:
    explicit MotionControl(QMMotionDetection* owner) : owner_(owner) {}
    HRESULT put_Callback(QMMotionCallback callback) override;
    HRESULT put_Enabled(std::int32_t v) override;
    HRESULT put_HighlightEnabled(std::int32_t v) override;
    HRESULT put_HighlightColor(std::int32_t v) override;
    HRESULT put_HighlightThreshold(std::int32_t v) override;
    HRESULT put_MatrixWidth(std::int32_t v) override;
    HRESULT put_MatrixHeight(std::int32_t v) override;
    HRESULT put_DropFramesEnabled(std::int32_t v) override;
    HRESULT put_DropFramesThreshold(std::int32_t v) override;
    HRESULT put_FrameInterval(std::int32_t v) override;
    HRESULT put_CompareChannels(std::int32_t red, std::int32_t green, std::int32_t blue,
                                std::int32_t greyscale) override;
    HRESULT put_CallbackContext(void* context) override;

private:
    QMMotionDetection* owner_;
};

// Built by placement new in the instance's storage during init and destroyed in finalize. It holds
// two separate locks: lock guards enabled and settings, and callbackLock guards callback and
// context. transform_frame_ip releases the first before it takes the second, so the two are never
// held together there.
struct MotionState {
    explicit MotionState(QMMotionDetection* owner) : control(owner) {}
    std::mutex lock; // settings are written by the application and read per frame
    bool enabled = true;
    MotionSettings settings;
    // Held while the callback runs, so that replacing it waits for a running call.
    std::mutex callbackLock;
    QMMotionCallback callback = nullptr;
    void* context = nullptr;
    MotionDetector detector; // streaming thread only
    MotionControl control;
};

// The GstVideoFilter must come first so GObject and GStreamer casts of this pointer work.
// MotionState sits in raw bytes because GObject allocates the instance itself and runs no C++
// constructor or destructor.
struct QMMotionDetection {
    GstVideoFilter parent;
    alignas(MotionState) unsigned char storage[sizeof(MotionState)];
    // std::launder is needed because the object was created by placement new inside a byte array,
    // not declared as a MotionState.
    MotionState& state() { return *std::launder(reinterpret_cast<MotionState*>(storage)); }
};

struct QMMotionDetectionClass {
    GstVideoFilterClass parent_class;
};

// GObject property ids must be greater than zero, so PROP_0 only takes up the value 0.
enum {
    PROP_0,
    PROP_ENABLED,
    PROP_HIGHLIGHT,
    PROP_HIGHLIGHT_COLOR,
    PROP_HIGHLIGHT_THRESHOLD,
    PROP_MATRIX_WIDTH,
    PROP_MATRIX_HEIGHT,
    PROP_DROP_FRAMES,
    PROP_DROP_THRESHOLD,
    PROP_FRAME_INTERVAL,
    PROP_COMPARE_RED,
    PROP_COMPARE_GREEN,
    PROP_COMPARE_BLUE,
    PROP_COMPARE_GREYSCALE,
};

GType qm_motion_detection_get_type();
#define QM_MOTION_DETECTION(obj) (reinterpret_cast<QMMotionDetection*>(obj))

G_DEFINE_TYPE(QMMotionDetection, qm_motion_detection, GST_TYPE_VIDEO_FILTER)

GST_DEBUG_CATEGORY_STATIC(motion_debug);
#define GST_CAT_DEFAULT motion_debug

// Only single-plane packed RGB formats with 3 or 4 bytes per pixel are offered. set_info and
// transform_frame_ip read plane 0 alone.
const char kCaps[] =
    "video/x-raw, format=(string){ BGRx, BGRA, RGBx, RGBA, xRGB, ARGB, xBGR, ABGR, BGR, RGB }, "
    "width=(int)[1, 2147483647], height=(int)[1, 2147483647], "
    "framerate=(fraction)[0/1, 2147483647/1]";

// The names used both to install the properties and to notify them. Any id not listed falls to
// "compare-greyscale". store() returns before notifying for unknown ids, so in practice only
// PROP_COMPARE_GREYSCALE reaches that fallback.
const char* propertyName(guint id) {
    switch (id) {
    case PROP_ENABLED:
        return "enabled";
    case PROP_HIGHLIGHT:
        return "highlight";
    case PROP_HIGHLIGHT_COLOR:
        return "highlight-color";
    case PROP_HIGHLIGHT_THRESHOLD:
        return "highlight-threshold";
    case PROP_MATRIX_WIDTH:
        return "matrix-width";
    case PROP_MATRIX_HEIGHT:
        return "matrix-height";
    case PROP_DROP_FRAMES:
        return "drop-frames";
    case PROP_DROP_THRESHOLD:
        return "drop-threshold";
    case PROP_FRAME_INTERVAL:
        return "frame-interval";
    case PROP_COMPARE_RED:
        return "compare-red";
    case PROP_COMPARE_GREEN:
        return "compare-green";
    case PROP_COMPARE_BLUE:
        return "compare-blue";
    default:
        return "compare-greyscale";
    }
}

// Painting needs writable frames; everything else only reads them.
void updatePassthrough(QMMotionDetection* self) {
    // Read under the lock, but the base transform is told only after the lock is released, so no
    // GStreamer call runs while the settings mutex is held.
    bool paints;
    {
        std::lock_guard guard(self->state().lock);
        paints = self->state().enabled && self->state().settings.highlight;
    }
    // In passthrough the base class does not make buffers writable; transform_frame_ip reads this
    // same flag to decide whether the detector may paint.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), !paints);
}

// Stores one setting as the control interface hands it over: booleans from the low byte.
void store(QMMotionDetection* self, guint id, std::int32_t v) {
    // Only the low byte counts: v = 1 gives true and v = 0x100 gives false. set_property always
    // passes 1 or 0.
    const bool flag = (v & 0xFF) != 0;
    {
        std::lock_guard guard(self->state().lock);
        MotionSettings& s = self->state().settings;
        switch (id) {
        case PROP_ENABLED:
            self->state().enabled = flag;
            break;
        case PROP_HIGHLIGHT:
            s.highlight = flag;
            break;
        case PROP_HIGHLIGHT_COLOR:
            // Only 24 bits are kept, so 0xFF0000FF becomes 0x0000FF, matching the 0 to 0xFFFFFF
            // range of the highlight-color property.
            s.highlightColor = std::uint32_t(v) & 0xFFFFFFu;
            break;
        case PROP_HIGHLIGHT_THRESHOLD:
            // Thresholds are stored as given, including negative values or values above 255; the
            // property spec accepts the whole int range too.
            s.highlightThreshold = v;
            break;
        case PROP_MATRIX_WIDTH:
            // Through the interface, 0 or a negative value becomes 1 and anything above
            // kMaxMatrixSide becomes kMaxMatrixSide. The property spec already rejects such values
            // before they get here.
            s.matrixWidth = std::clamp(v, 1, tandrel::motion::kMaxMatrixSide);
            break;
        case PROP_MATRIX_HEIGHT:
            s.matrixHeight = std::clamp(v, 1, tandrel::motion::kMaxMatrixSide);
            break;
        case PROP_DROP_FRAMES:
            s.dropFrames = flag;
            break;
        case PROP_DROP_THRESHOLD:
            s.dropThreshold = v;
            break;
        case PROP_FRAME_INTERVAL:
            // A negative interval becomes 0.
            s.frameInterval = std::max(0, v);
            break;
        case PROP_COMPARE_RED:
            s.compareRed = flag;
            break;
        case PROP_COMPARE_GREEN:
            s.compareGreen = flag;
            break;
        case PROP_COMPARE_BLUE:
            s.compareBlue = flag;
            break;
        case PROP_COMPARE_GREYSCALE:
            s.compareGreyscale = flag;
            break;
        // An unknown id changes nothing and sends no notify.
        default:
            return;
        }
    }
    // Only these two settings decide whether frames get painted, and painting is the only thing
    // that needs writable frames. Dropping does not, so drop-frames leaves passthrough alone.
    if (id == PROP_ENABLED || id == PROP_HIGHLIGHT)
        updatePassthrough(self);
    // This runs outside the locked block: get_property takes the same non-recursive mutex, so a
    // notify handler that reads a property would deadlock if it were inside.
    g_object_notify(G_OBJECT(self), propertyName(id));
}

// callback and context are set by separate calls, each under callbackLock. A frame measured
// between the two calls sees one new value and one old one.
HRESULT MotionControl::put_Callback(QMMotionCallback callback) {
    std::lock_guard guard(owner_->state().callbackLock);
    owner_->state().callback = callback;
    return S_OK;
}
HRESULT MotionControl::put_CallbackContext(void* context) {
    std::lock_guard guard(owner_->state().callbackLock);
    owner_->state().context = context;
    return S_OK;
}
HRESULT MotionControl::put_Enabled(std::int32_t v) {
    store(owner_, PROP_ENABLED, v);
    return S_OK;
}
HRESULT MotionControl::put_HighlightEnabled(std::int32_t v) {
    store(owner_, PROP_HIGHLIGHT, v);
    return S_OK;
}
HRESULT MotionControl::put_HighlightColor(std::int32_t v) {
    store(owner_, PROP_HIGHLIGHT_COLOR, v);
    return S_OK;
}
HRESULT MotionControl::put_HighlightThreshold(std::int32_t v) {
    store(owner_, PROP_HIGHLIGHT_THRESHOLD, v);
    return S_OK;
}
HRESULT MotionControl::put_MatrixWidth(std::int32_t v) {
    store(owner_, PROP_MATRIX_WIDTH, v);
    return S_OK;
}
HRESULT MotionControl::put_MatrixHeight(std::int32_t v) {
    store(owner_, PROP_MATRIX_HEIGHT, v);
    return S_OK;
}
HRESULT MotionControl::put_DropFramesEnabled(std::int32_t v) {
    store(owner_, PROP_DROP_FRAMES, v);
    return S_OK;
}
HRESULT MotionControl::put_DropFramesThreshold(std::int32_t v) {
    store(owner_, PROP_DROP_THRESHOLD, v);
    return S_OK;
}
HRESULT MotionControl::put_FrameInterval(std::int32_t v) {
    store(owner_, PROP_FRAME_INTERVAL, v);
    return S_OK;
}
// Four independent stores, each locking and notifying on its own. A frame processed meanwhile may
// see only some of the four changed.
HRESULT MotionControl::put_CompareChannels(std::int32_t red, std::int32_t green, std::int32_t blue,
                                           std::int32_t greyscale) {
    store(owner_, PROP_COMPARE_RED, red);
    store(owner_, PROP_COMPARE_GREEN, green);
    store(owner_, PROP_COMPARE_BLUE, blue);
    store(owner_, PROP_COMPARE_GREYSCALE, greyscale);
    return S_OK;
}

// Booleans are turned into 1 or 0 so that store()'s low-byte test reads them correctly. The colour
// arrives as a uint and is cast without change; the rest are ints.
void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    QMMotionDetection* self = QM_MOTION_DETECTION(object);
    switch (id) {
    case PROP_ENABLED:
    case PROP_HIGHLIGHT:
    case PROP_DROP_FRAMES:
    case PROP_COMPARE_RED:
    case PROP_COMPARE_GREEN:
    case PROP_COMPARE_BLUE:
    case PROP_COMPARE_GREYSCALE:
        store(self, id, g_value_get_boolean(value) ? 1 : 0);
        break;
    case PROP_HIGHLIGHT_COLOR:
        store(self, id, std::int32_t(g_value_get_uint(value)));
        break;
    case PROP_HIGHLIGHT_THRESHOLD:
    case PROP_MATRIX_WIDTH:
    case PROP_MATRIX_HEIGHT:
    case PROP_DROP_THRESHOLD:
    case PROP_FRAME_INTERVAL:
        store(self, id, g_value_get_int(value));
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

// Values read back as stored. After put_MatrixWidth(0), matrix-width reads 1.
void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    MotionState& st = QM_MOTION_DETECTION(object)->state();
    std::lock_guard guard(st.lock);
    const MotionSettings& s = st.settings;
    switch (id) {
    case PROP_ENABLED:
        g_value_set_boolean(value, st.enabled);
        break;
    case PROP_HIGHLIGHT:
        g_value_set_boolean(value, s.highlight);
        break;
    case PROP_HIGHLIGHT_COLOR:
        g_value_set_uint(value, s.highlightColor);
        break;
    case PROP_HIGHLIGHT_THRESHOLD:
        g_value_set_int(value, s.highlightThreshold);
        break;
    case PROP_MATRIX_WIDTH:
        g_value_set_int(value, s.matrixWidth);
        break;
    case PROP_MATRIX_HEIGHT:
        g_value_set_int(value, s.matrixHeight);
        break;
    case PROP_DROP_FRAMES:
        g_value_set_boolean(value, s.dropFrames);
        break;
    case PROP_DROP_THRESHOLD:
        g_value_set_int(value, s.dropThreshold);
        break;
    case PROP_FRAME_INTERVAL:
        g_value_set_int(value, s.frameInterval);
        break;
    case PROP_COMPARE_RED:
        g_value_set_boolean(value, s.compareRed);
        break;
    case PROP_COMPARE_GREEN:
        g_value_set_boolean(value, s.compareGreen);
        break;
    case PROP_COMPARE_BLUE:
        g_value_set_boolean(value, s.compareBlue);
        break;
    case PROP_COMPARE_GREYSCALE:
        g_value_set_boolean(value, s.compareGreyscale);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

// A new input type starts over: the next frame is the reference.
gboolean set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in_info, GstCaps*,
                  GstVideoInfo*) {
    // Everything comes from plane 0. The pixel stride is the bytes per pixel (4 for BGRx, 3 for
    // RGB), and each component offset is that channel's byte position within a pixel, for example
    // blue 0, green 1 and red 2 in BGRx.
    const GstVideoFormatInfo* f = in_info->finfo;
    PixelLayout layout;
    layout.bytesPerPixel = GST_VIDEO_FORMAT_INFO_PSTRIDE(f, 0);
    layout.red = int(GST_VIDEO_FORMAT_INFO_POFFSET(f, GST_VIDEO_COMP_R));
    layout.green = int(GST_VIDEO_FORMAT_INFO_POFFSET(f, GST_VIDEO_COMP_G));
    layout.blue = int(GST_VIDEO_FORMAT_INFO_POFFSET(f, GST_VIDEO_COMP_B));
    QM_MOTION_DETECTION(filter)->state().detector.setFormat(GST_VIDEO_INFO_WIDTH(in_info),
                                                            GST_VIDEO_INFO_HEIGHT(in_info), layout);
    // Passthrough is set from the current settings here as well, before the first frame in the new
    // format arrives.
    updatePassthrough(QM_MOTION_DETECTION(filter));
    return TRUE;
}

// The base class calls this when streaming starts, before any frame reaches transform_frame_ip.
gboolean start(GstBaseTransform* trans) {
    QM_MOTION_DETECTION(trans)->state().detector.reset();
    return TRUE;
}

GstFlowReturn transform_frame_ip(GstVideoFilter* filter, GstVideoFrame* frame) {
    QMMotionDetection* self = QM_MOTION_DETECTION(filter);
    MotionState& st = self->state();
    // The settings are copied under the lock, so the detector works on one consistent snapshot
    // while the application may change them. The detector itself then runs without the lock.
    MotionSettings s;
    {
        std::lock_guard guard(st.lock);
        // When disabled, the frame passes untouched: no measuring, no callback and no drop.
        if (!st.enabled)
            return GST_FLOW_OK;
        s = st.settings;
    }
    // Painting is allowed only when not in passthrough, because only then does the base class hand
    // over a writable buffer.
    const bool writable = !gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(filter));
    // The formats in kCaps are packed, so plane 0 with its stride covers the whole picture.
    const MotionFrame pixels{static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0)),
                             GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0)};
    const MotionResult r = st.detector.process(s, pixels, writable);
    // Frames that produce no measurement trigger no callback.
    if (r.measured) {
        // The callback runs on the streaming thread with callbackLock held. A callback that calls
        // put_Callback or put_CallbackContext on the same element would block on this
        // non-recursive mutex.
        std::lock_guard guard(st.callbackLock);
        if (st.callback)
            st.callback(st.context, r.matrix, r.valid ? 1 : 0, r.level, r.matrixWidth,
                        r.matrixHeight);
    }
    // GST_BASE_TRANSFORM_FLOW_DROPPED is taken as success by the base class: the buffer is simply
    // not pushed, and streaming goes on.
    if (r.drop) {
        GST_LOG_OBJECT(self, "still frame dropped, level %d", r.level);
        return GST_BASE_TRANSFORM_FLOW_DROPPED;
    }
    return GST_FLOW_OK;
}

// MotionState is destroyed before chaining up, while its instance memory still exists.
void finalize(GObject* object) {
    QM_MOTION_DETECTION(object)->state().~MotionState();
    G_OBJECT_CLASS(qm_motion_detection_parent_class)->finalize(object);
}

void qm_motion_detection_init(QMMotionDetection* self) {
    // The control is handed out through object data under the interface id, and the pointer stays
    // valid until finalize destroys the state.
    new (self->storage) MotionState(self);
    // Passthrough starts on because highlight defaults to false.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
    g_object_set_data(G_OBJECT(self), IID_IQMMotDetConfig,
                      static_cast<IQMMotDetConfig*>(&self->state().control));
}

constexpr GParamFlags kFlags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

// Names come from propertyName, so the installed name and the name store() notifies come from one
// table.
void installBoolean(GObjectClass* object, guint id, const char* nick, const char* blurb,
                    gboolean value) {
    g_object_class_install_property(
        object, id, g_param_spec_boolean(propertyName(id), nick, blurb, value, kFlags));
}

void installInt(GObjectClass* object, guint id, const char* nick, const char* blurb, int min,
                int max, int value) {
    g_object_class_install_property(
        object, id, g_param_spec_int(propertyName(id), nick, blurb, min, max, value, kFlags));
}

void qm_motion_detection_class_init(QMMotionDetectionClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* base = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass* video = GST_VIDEO_FILTER_CLASS(klass);

    object->set_property = set_property;
    object->get_property = get_property;
    object->finalize = finalize;

    // The same bound store() clamps to, so the property range and the interface agree.
    constexpr int kSide = tandrel::motion::kMaxMatrixSide;
    installBoolean(object, PROP_ENABLED, "Enabled", "Measure motion; off passes frames untouched",
                   TRUE);
    installBoolean(object, PROP_HIGHLIGHT, "Highlight", "Paint the cells that move", FALSE);
    // The default 0x0000FF puts FF in the RR byte of the 0xBBGGRR layout, which is red.
    g_object_class_install_property(
        object, PROP_HIGHLIGHT_COLOR,
        g_param_spec_uint("highlight-color", "Highlight colour",
                          "Colour blended half over moving cells, 0xBBGGRR", 0, 0xFFFFFF, 0x0000FF,
                          kFlags));
    installInt(object, PROP_HIGHLIGHT_THRESHOLD, "Highlight threshold",
               "Level (0-255) from which a cell is painted; still cells never are", G_MININT,
               G_MAXINT, 0);
    installInt(object, PROP_MATRIX_WIDTH, "Matrix width", "Cells across the frame", 1, kSide, 8);
    installInt(object, PROP_MATRIX_HEIGHT, "Matrix height", "Cells down the frame", 1, kSide, 8);
    installBoolean(object, PROP_DROP_FRAMES, "Drop frames",
                   "Drop frames whose level is below the drop threshold", FALSE);
    installInt(object, PROP_DROP_THRESHOLD, "Drop threshold",
               "Level (0-255) below which a frame is dropped", G_MININT, G_MAXINT, 0);
    installInt(object, PROP_FRAME_INTERVAL, "Frame interval",
               "Frames left out between two comparisons; they follow the last one's verdict", 0,
               G_MAXINT, 0);
    installBoolean(object, PROP_COMPARE_RED, "Compare red", "Compare the red channel", FALSE);
    installBoolean(object, PROP_COMPARE_GREEN, "Compare green", "Compare the green channel", FALSE);
    installBoolean(object, PROP_COMPARE_BLUE, "Compare blue", "Compare the blue channel", FALSE);
    // Greyscale is the only comparison on by default; the three channels start off.
    installBoolean(object, PROP_COMPARE_GREYSCALE, "Compare greyscale",
                   "Compare brightness (also when no channel is chosen)", TRUE);

    gst_element_class_set_static_metadata(element, QMMotionDetectionFriendlyName,
                                          "Filter/Analyzer/Video",
                                          "Measures motion per cell of a matrix, paints moving "
                                          "cells and drops still frames",
                                          "Tandrel Recorder");
    // Both pads share one caps, so the output format always equals the input, as an in-place
    // filter needs.
    GstCaps* caps = gst_caps_from_string(kCaps);
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    // Each pad template takes its own reference to the caps, so this one can be dropped here.
    gst_caps_unref(caps);

    // Only transform_frame_ip is set, not transform_frame, so every frame is handled in place.
    base->start = start;
    video->set_info = set_info;
    video->transform_frame_ip = transform_frame_ip;
}

// With rank NONE the element is never picked by autoplugging; it is used only when created by its
// factory name.
gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(motion_debug, "qmmotiondetection", 0, QMMotionDetectionFriendlyName);
    return gst_element_register(plugin, QMMotionDetectionFactory, GST_RANK_NONE,
                                qm_motion_detection_get_type());
}

} // namespace

// GST_PLUGIN_DEFINE uses PACKAGE in the plugin description it builds.
#define PACKAGE "tandrel"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, QMMotionDetection,
                  "Motion detection in packed RGB video", plugin_init, "1.0", "LGPL",
                  "Tandrel Recorder", "https://tandrel.invalid/")
