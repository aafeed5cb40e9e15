/* "Quillmoor Screen Capture 3": a live source of frames read from a rectangle of an X
 * screen, with the mouse pointer drawn in, on an exact frame grid.
 *
 *   GST_PLUGIN_PATH=build/lib/tandrel/gstreamer-1.0 gst-launch-1.0 qmscreencapture \
 *     left=0 top=0 right=640 bottom=480 framerate=30 cursor=true ! videoconvert ! autovideosink
 *
 * Frames are BGRx (what the X server has), BGR, I420 or NV12, whichever comes first in that
 * order among what downstream takes; any format costs one pass over the pixels, straight
 * from the shared memory segment into a pooled buffer. Buffer n carries the running time of
 * frame slot n; slots whose time has gone when capture falls behind are skipped and
 * counted, never sent late.
 */
#include "CaptureGeometry.h"
#include "CursorBlend.h"
#include "FrameSlots.h"
#include "XScreenGrabber.h"
#include "Yuv420.h"
#include "qm_filters_api.h"

#include <gst/base/gstpushsrc.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

using tandrel::screen::blendCursor;
using tandrel::screen::captureRect;
using tandrel::screen::convertRows;
using tandrel::screen::Cursor;
using tandrel::screen::FrameRate;
using tandrel::screen::frameRateFraction;
using tandrel::screen::FrameSlots;
using tandrel::screen::Image;
using tandrel::screen::placeInFrame;
using tandrel::screen::Placement;
using tandrel::screen::placeOnScreen;
using tandrel::screen::Rect;
using tandrel::screen::XScreenGrabber;
using tandrel::screen::Yuv420Planes;
using tandrel::screen::YuvMatrix;

namespace {

// Result codes of the control interface: kFail when the display size cannot be read, kInvalidArg
// for an out-of-range rate or coordinate, and kPointer for a null output pointer.
constexpr HRESULT kFail = HRESULT(0x80004005u);
constexpr HRESULT kInvalidArg = HRESULT(0x80070057u);
constexpr HRESULT kPointer = HRESULT(0x80004003u);

// Bounds of the framerate property and of put_FrameRate; the caps template's 1/1000 to 240/1 range
// matches them.
constexpr double kMinRate = 0.001;
constexpr double kMaxRate = 240;
constexpr double kDefaultRate = 30;
// X coordinates are 16-bit.
constexpr int kMinCoord = -32768;
// put_CaptureRect checks against this range itself, and the edge property specs carry the same
// bounds.
constexpr int kMaxCoord = 32767;

// Our order of preference: the server's own layout first, then what the resizer and the
// encoders take.
constexpr GstVideoFormat kFormats[] = {GST_VIDEO_FORMAT_BGRx, GST_VIDEO_FORMAT_BGR,
                                       GST_VIDEO_FORMAT_I420, GST_VIDEO_FORMAT_NV12};

// Deleters, so buffers, converters, clocks and clock entries held in CaptureState or on the stack
// are released on every early return.
struct BufferUnref {
    void operator()(GstBuffer* b) const { gst_buffer_unref(b); }
};
using BufferRef = std::unique_ptr<GstBuffer, BufferUnref>;
struct ConverterFree {
    void operator()(GstVideoConverter* c) const { gst_video_converter_free(c); }
};
using ConverterRef = std::unique_ptr<GstVideoConverter, ConverterFree>;
struct ObjectUnref {
    void operator()(gpointer o) const { gst_object_unref(o); }
};
using ClockRef = std::unique_ptr<GstClock, ObjectUnref>;
struct ClockIdUnref {
    void operator()(GstClockID id) const { gst_clock_id_unref(id); }
};
using ClockIdRef = std::unique_ptr<void, ClockIdUnref>;

struct QMScreenCapture;

// The application-facing control interface. Each setter writes Settings under the state lock and
// then notifies the matching GObject property, so property watchers see the change. It holds only
// a back pointer to the element whose CaptureState contains it.
class ScreenControl final : public IQMScreenCapture {
public:
    explicit ScreenControl(QMScreenCapture* owner) : owner_(owner) {}
    HRESULT put_FrameRate(double framesPerSecond) override;
    HRESULT put_CaptureRect(std::int32_t left, std::int32_t top, std::int32_t right,
                            std::int32_t bottom) override;
    HRESULT put_GrabMouseCursor(std::int32_t grab) override;
    HRESULT get_DisplaySize(std::int32_t* width, std::int32_t* height) override;
    HRESULT get_FrameCounts(std::uint64_t* produced, std::uint64_t* dropped) override;

private:
    QMScreenCapture* owner_;
};

// A copy of the element's properties. start reads display, rect and rate once; while running, only
// rect (through moveIfSameSize) and cursor take effect.
struct Settings {
    std::string display; // empty: $DISPLAY
    Rect rect;           // as asked for; see captureRect
    double rate = kDefaultRate;
    bool cursor = true;
};

// Per-element state, built in place in QMScreenCapture::storage by instance init and destroyed by
// hand in finalize. lock guards settings and the running geometry, clockLock guards the clock
// wait, and the rest belongs to the streaming thread.
struct CaptureState {
    explicit CaptureState(QMScreenCapture* owner) : control(owner) {}

    // Settings are written by the application and read by the streaming thread per frame.
    std::mutex lock;
    Settings settings;
    bool running = false; // between start and stop; the fields below hold then
    Rect area;            // what is captured now: the running size, possibly moved
    // Screen size read when the display was opened; moveIfSameSize needs it to resolve a
    // whole-screen rectangle.
    int screenWidth = 0;
    int screenHeight = 0;
    // The fraction the caps and the latency query advertise, the same one given to slots.
    FrameRate rate;
    ScreenControl control;

    // Atomic, so get_FrameCounts and the frame-count properties read them without lock; create
    // copies them from slots after each frame.
    std::atomic<std::uint64_t> produced{0};
    std::atomic<std::uint64_t> dropped{0};

    // unlock() reaches the clock wait from another thread through these.
    std::mutex clockLock;
    // Set by unlock and cleared by unlock_stop; a wait that would start while it is set returns
    // FLUSHING instead.
    bool flushing = false;
    // The clock that waitId belongs to; a new entry is made when the element's clock changes.
    ClockRef waitClock;
    ClockIdRef waitId;

    // Streaming thread (and start/stop, when it is not running) only.
    XScreenGrabber grabber;
    FrameSlots slots;
    // Base of the grid on the system clock when the element has no clock; reset at start and set
    // at the first frame.
    GstClockTime ownBase = GST_CLOCK_TIME_NONE; // without a pipeline clock
    // The negotiated output, set by set_caps. Its format stays unknown until then, which create
    // turns into NOT_NEGOTIATED.
    GstVideoInfo info{};
    // Wraps grabber memory with no free function, so it must be dropped before the grabber closes;
    // stop does so in that order.
    BufferRef source; // wraps the grabber's memory, so frames can be mapped from it
    ConverterRef converter;
    Placement converterPlace; // the geometry `converter` was made for
    // Frames read whole into I420 or NV12 skip `converter`, which costs several times more.
    bool ownYuv = false;
    // Coefficients from the negotiated colorimetry; valid only while ownYuv is set.
    YuvMatrix yuvMatrix;
};

// The GObject instance: GstPushSrc first, as GObject derivation requires, then raw aligned storage
// for the C++ state.
struct QMScreenCapture {
    GstPushSrc parent;
    alignas(CaptureState) unsigned char storage[sizeof(CaptureState)];
    // std::launder, because the object was made by placement new in storage rather than as that
    // array's element type.
    CaptureState& state() { return *std::launder(reinterpret_cast<CaptureState*>(storage)); }
};

struct QMScreenCaptureClass {
    GstPushSrcClass parent_class;
};

// Property ids; PROP_0 is kept unused because GObject property ids start at 1.
enum {
    PROP_0,
    PROP_DISPLAY,
    PROP_LEFT,
    PROP_TOP,
    PROP_RIGHT,
    PROP_BOTTOM,
    PROP_FRAMERATE,
    PROP_CURSOR,
    PROP_FRAMES_PRODUCED,
    PROP_FRAMES_DROPPED,
    PROP_DISPLAY_WIDTH,
    PROP_DISPLAY_HEIGHT,
};

GType qm_screen_capture_get_type();
#define QM_SCREEN_CAPTURE(obj) (reinterpret_cast<QMScreenCapture*>(obj))

// Defines qm_screen_capture_get_type and qm_screen_capture_parent_class, and wires
// qm_screen_capture_class_init and qm_screen_capture_init.
G_DEFINE_TYPE(QMScreenCapture, qm_screen_capture, GST_TYPE_PUSH_SRC)

GST_DEBUG_CATEGORY_STATIC(screencapture_debug);
#define GST_CAT_DEFAULT screencapture_debug

// Everything the source can produce before start; get_caps narrows it to the running size and
// rate. The formats are listed in kFormats order.
const char kCaps[] = "video/x-raw, format=(string){ BGRx, BGR, I420, NV12 }, "
                     "width=(int)[1, 65535], height=(int)[1, 65535], "
                     "framerate=(fraction)[1/1000, 240/1], pixel-aspect-ratio=(fraction)1/1";

// A new rectangle of the running size moves the capture; other sizes wait for a restart.
void moveIfSameSize(CaptureState& st) {
    // Called with st.lock held. Before start there is no running size to match, so only the
    // settings change.
    if (!st.running)
        return;
    const Rect wanted = captureRect(st.settings.rect, st.screenWidth, st.screenHeight);
    // Example: running at 640x480 from (0, 0), asking for (100, 50, 740, 530) keeps 640x480 and
    // moves the capture. (0, 0, 800, 600) is stored but waits for the next start. Setting edges
    // one at a time through properties, left=100 then right=740, changes the width after the first
    // edge, so the move happens only once both are set.
    if (wanted.width() == st.area.width() && wanted.height() == st.area.height())
        st.area = wanted;
}

HRESULT ScreenControl::put_FrameRate(double fps) {
    // The negated form also rejects NaN, which fails both comparisons.
    if (!(fps >= kMinRate && fps <= kMaxRate))
        return kInvalidArg;
    {
        std::lock_guard guard(owner_->state().lock);
        // Takes effect at the next start, where frameRateFraction turns it into the grid's
        // fraction.
        owner_->state().settings.rate = fps;
    }
    // Notifies outside the lock, because a notify handler reading the property through
    // get_property takes the same non-recursive mutex.
    g_object_notify(G_OBJECT(owner_), "framerate");
    return S_OK;
}

HRESULT ScreenControl::put_CaptureRect(std::int32_t left, std::int32_t top, std::int32_t right,
                                       std::int32_t bottom) {
    // All four edges are checked before any is stored, so a rejected call leaves the rectangle as
    // it was.
    for (std::int32_t v : {left, top, right, bottom})
        if (v < kMinCoord || v > kMaxCoord)
            return kInvalidArg;
    {
        CaptureState& st = owner_->state();
        std::lock_guard guard(st.lock);
        // Here the four edges change together, unlike through properties, so a same-size move
        // happens in one step.
        st.settings.rect = {left, top, right, bottom};
        moveIfSameSize(st);
    }
    for (const char* name : {"left", "top", "right", "bottom"})
        g_object_notify(G_OBJECT(owner_), name);
    return S_OK;
}

HRESULT ScreenControl::put_GrabMouseCursor(std::int32_t grab) {
    {
        std::lock_guard guard(owner_->state().lock);
        // Only the low byte counts: 0x100 turns the pointer off.
        owner_->state().settings.cursor = (grab & 0xFF) != 0;
    }
    g_object_notify(G_OBJECT(owner_), "cursor");
    return S_OK;
}

// Copies the display name under the lock, so the display is asked for its size without holding it.
std::string displayOf(QMScreenCapture* self) {
    std::lock_guard guard(self->state().lock);
    return self->state().settings.display;
}

HRESULT ScreenControl::get_DisplaySize(std::int32_t* width, std::int32_t* height) {
    if (!width || !height)
        return kPointer;
    int w = 0, h = 0;
    // Asks by display name on each call, whether or not capture is running. On failure the outputs
    // are left untouched.
    if (!XScreenGrabber::displaySize(displayOf(owner_), w, h))
        return kFail;
    *width = w;
    *height = h;
    return S_OK;
}

HRESULT ScreenControl::get_FrameCounts(std::uint64_t* produced, std::uint64_t* dropped) {
    if (!produced || !dropped)
        return kPointer;
    *produced = owner_->state().produced;
    *dropped = owner_->state().dropped;
    return S_OK;
}

// Holds st.lock for the whole switch, which moveIfSameSize requires.
void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    CaptureState& st = QM_SCREEN_CAPTURE(object)->state();
    std::lock_guard guard(st.lock);
    Settings& s = st.settings;
    switch (id) {
    case PROP_DISPLAY: {
        const char* name = g_value_get_string(value);
        // A null string stands for the default display and is stored as empty.
        s.display = name ? name : "";
        break;
    }
    case PROP_LEFT:
        s.rect.left = g_value_get_int(value);
        moveIfSameSize(st);
        break;
    case PROP_TOP:
        s.rect.top = g_value_get_int(value);
        moveIfSameSize(st);
        break;
    case PROP_RIGHT:
        s.rect.right = g_value_get_int(value);
        moveIfSameSize(st);
        break;
    case PROP_BOTTOM:
        s.rect.bottom = g_value_get_int(value);
        moveIfSameSize(st);
        break;
    case PROP_FRAMERATE:
        // Read at start only; a running capture keeps its rate.
        s.rate = g_value_get_double(value);
        break;
    case PROP_CURSOR:
        s.cursor = g_value_get_boolean(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

// Counters and display size are answered before st.lock is taken. The counters are atomic, and
// get_DisplaySize takes the lock itself through displayOf, which would deadlock if it were already
// held here.
void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    QMScreenCapture* self = QM_SCREEN_CAPTURE(object);
    CaptureState& st = self->state();
    switch (id) {
    case PROP_FRAMES_PRODUCED:
        g_value_set_uint64(value, st.produced);
        return;
    case PROP_FRAMES_DROPPED:
        g_value_set_uint64(value, st.dropped);
        return;
    case PROP_DISPLAY_WIDTH:
    case PROP_DISPLAY_HEIGHT: {
        std::int32_t w = 0, h = 0;
        // On failure w and h stay 0, the value the property describes for a display that cannot be
        // opened.
        st.control.get_DisplaySize(&w, &h);
        g_value_set_int(value, id == PROP_DISPLAY_WIDTH ? w : h);
        return;
    }
    default:
        break;
    }
    std::lock_guard guard(st.lock);
    const Settings& s = st.settings;
    switch (id) {
    case PROP_DISPLAY:
        // Empty maps back to null, mirroring set_property.
        g_value_set_string(value, s.display.empty() ? nullptr : s.display.c_str());
        break;
    case PROP_LEFT:
        g_value_set_int(value, s.rect.left);
        break;
    case PROP_TOP:
        g_value_set_int(value, s.rect.top);
        break;
    case PROP_RIGHT:
        g_value_set_int(value, s.rect.right);
        break;
    case PROP_BOTTOM:
        g_value_set_int(value, s.rect.bottom);
        break;
    case PROP_FRAMERATE:
        g_value_set_double(value, s.rate);
        break;
    case PROP_CURSOR:
        g_value_set_boolean(value, s.cursor);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

// Opens the display, sizes the grabber's memory, wraps it in source, and resets the grid and
// counters. Only then does it publish running and the geometry under the lock, so the application
// side never sees a running capture without its fields.
gboolean start(GstBaseSrc* base) {
    QMScreenCapture* self = QM_SCREEN_CAPTURE(base);
    CaptureState& st = self->state();
    // A snapshot of the settings, so the display is opened without holding lock.
    Settings s;
    {
        std::lock_guard guard(st.lock);
        s = st.settings;
    }
    std::string error;
    if (!st.grabber.open(s.display, error)) {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s", error.c_str()), (nullptr));
        return FALSE;
    }
    const int sw = st.grabber.screenWidth(), sh = st.grabber.screenHeight();
    // The size fixed for this run; later rectangles of other sizes wait for the next start.
    const Rect area = captureRect(s.rect, sw, sh);
    // The on-screen part of the rectangle, wherever it moves, is never larger than this.
    const std::size_t bytes =
        std::size_t(std::min(area.width(), sw)) * std::size_t(std::min(area.height(), sh)) * 4;
    // On failure the display opened above is closed before returning.
    if (!st.grabber.reserve(bytes, error)) {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s", error.c_str()), (nullptr));
        st.grabber.close();
        return FALSE;
    }
    // Capture still works without shared memory; only a warning is logged.
    if (!st.grabber.sharedMemory())
        GST_WARNING_OBJECT(self,
                           "MIT-SHM unavailable on display %s: reading the screen through the "
                           "connection, one extra copy per frame",
                           st.grabber.displayName().c_str());
    // No free function is passed, so the buffer borrows the memory. It is sized to the reserved
    // bytes and used only as the converter's input.
    st.source.reset(gst_buffer_new_wrapped_full(GstMemoryFlags(0), st.grabber.memory(), bytes, 0,
                                                bytes, nullptr, nullptr));
    const FrameRate rate = frameRateFraction(s.rate);
    st.slots = FrameSlots(rate);
    // Makes waitForSlot pick a new system-clock base if this run has no pipeline clock.
    st.ownBase = GST_CLOCK_TIME_NONE;
    st.produced = 0;
    st.dropped = 0;
    // A converter from the last run may have been made for another size.
    st.converter.reset();
    {
        std::lock_guard guard(st.lock);
        st.running = true;
        st.area = area;
        st.screenWidth = sw;
        st.screenHeight = sh;
        st.rate = rate;
    }
    GST_INFO_OBJECT(self, "capturing %dx%d at (%d, %d) of %dx%d on %s at %d/%d fps", area.width(),
                    area.height(), area.left, area.top, sw, sh, st.grabber.displayName().c_str(),
                    rate.num, rate.den);
    return TRUE;
}

// Order matters. running goes false first, so get_caps and moveIfSameSize stop using the area. The
// clock entry goes next. The converter and source, which borrows grabber memory, are dropped
// before the grabber closes.
gboolean stop(GstBaseSrc* base) {
    CaptureState& st = QM_SCREEN_CAPTURE(base)->state();
    {
        std::lock_guard guard(st.lock);
        st.running = false;
    }
    {
        std::lock_guard guard(st.clockLock);
        st.waitId.reset();
        st.waitClock.reset();
    }
    st.converter.reset();
    st.source.reset();
    st.grabber.close();
    return TRUE;
}

// Called from another thread to break create out of a clock wait. Unscheduling makes
// gst_clock_id_wait return UNSCHEDULED, which waitForSlot turns into FLUSHING. flushing stays set
// until unlock_stop, so a wait not yet begun is refused too.
gboolean unlock(GstBaseSrc* base) {
    CaptureState& st = QM_SCREEN_CAPTURE(base)->state();
    std::lock_guard guard(st.clockLock);
    st.flushing = true;
    if (st.waitId)
        gst_clock_id_unschedule(st.waitId.get());
    return TRUE;
}

// Allows clock waits again after the flush.
gboolean unlock_stop(GstBaseSrc* base) {
    CaptureState& st = QM_SCREEN_CAPTURE(base)->state();
    std::lock_guard guard(st.clockLock);
    st.flushing = false;
    return TRUE;
}

// While running, gives one structure per kFormats entry with the fixed size and rate, in
// preference order; otherwise gives the template's ranges.
GstCaps* get_caps(GstBaseSrc* base, GstCaps* filter) {
    CaptureState& st = QM_SCREEN_CAPTURE(base)->state();
    GstCaps* caps = nullptr;
    {
        std::lock_guard guard(st.lock);
        if (st.running) {
            caps = gst_caps_new_empty();
            for (GstVideoFormat f : kFormats)
                gst_caps_append_structure(
                    caps, gst_structure_new(
                              "video/x-raw", "format", G_TYPE_STRING, gst_video_format_to_string(f),
                              "width", G_TYPE_INT, st.area.width(), "height", G_TYPE_INT,
                              st.area.height(), "framerate", GST_TYPE_FRACTION, st.rate.num,
                              st.rate.den, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
        }
    }
    if (!caps)
        caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
    if (filter) {
        // INTERSECT_FIRST keeps our order ahead of the filter's.
        GstCaps* both = gst_caps_intersect_full(caps, filter, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

// Whether a caps structure's format field admits `format`. An absent field admits anything, a
// string must match, and a list must contain it. Any other value type admits nothing.
bool allowsFormat(const GstStructure* s, const char* format) {
    const GValue* v = gst_structure_get_value(s, "format");
    if (!v)
        return true;
    if (G_VALUE_HOLDS_STRING(v))
        return g_strcmp0(g_value_get_string(v), format) == 0;
    if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            const GValue* item = gst_value_list_get_value(v, i);
            if (G_VALUE_HOLDS_STRING(item) && g_strcmp0(g_value_get_string(item), format) == 0)
                return true;
        }
    }
    return false;
}

// Downstream's order says what it can take; ours says what it gets.
GstCaps* fixate(GstBaseSrc* base, GstCaps* caps) {
    // The outer loop runs over our formats and the inner one over downstream's structures. The
    // first of BGRx, BGR, I420 and NV12 that any structure admits wins, whatever position
    // downstream gave it. Example: caps listing NV12 and then BGRx fixate to BGRx.
    for (GstVideoFormat f : kFormats) {
        const char* name = gst_video_format_to_string(f);
        for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
            const GstStructure* s = gst_caps_get_structure(caps, i);
            if (!allowsFormat(s, name))
                continue;
            GstStructure* one = gst_structure_copy(s);
            // Only the format is fixed here; the parent's fixate settles the remaining fields.
            gst_structure_set(one, "format", G_TYPE_STRING, name, nullptr);
            GstCaps* chosen = gst_caps_new_full(one, nullptr);
            gst_caps_unref(caps);
            // chosen is handed on; caps was released just above.
            return GST_BASE_SRC_CLASS(qm_screen_capture_parent_class)->fixate(base, chosen);
        }
    }
    // No listed format is admitted, so the parent fixates the caps as they are.
    return GST_BASE_SRC_CLASS(qm_screen_capture_parent_class)->fixate(base, caps);
}

// Records the output and picks the conversion path. The built-in YUV path needs I420 or NV12, even
// width and height for the 2x2 chroma blocks, and a matrix with known Kr and Kb. Anything else,
// such as 641x480 I420, goes through GstVideoConverter.
gboolean set_caps(GstBaseSrc* base, GstCaps* caps) {
    CaptureState& st = QM_SCREEN_CAPTURE(base)->state();
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps))
        return FALSE;
    st.info = info;
    st.converter.reset(); // made for the new output at the next frame
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    gdouble kr = 0, kb = 0;
    st.ownYuv = (format == GST_VIDEO_FORMAT_I420 || format == GST_VIDEO_FORMAT_NV12) &&
                GST_VIDEO_INFO_WIDTH(&info) % 2 == 0 && GST_VIDEO_INFO_HEIGHT(&info) % 2 == 0 &&
                gst_video_color_matrix_get_Kr_Kb(info.colorimetry.matrix, &kr, &kb);
    if (st.ownYuv)
        st.yuvMatrix = tandrel::screen::yuvMatrix(
            kr, kb, info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255);
    GST_DEBUG_OBJECT(base, "output %" GST_PTR_FORMAT, static_cast<void*>(caps));
    return TRUE;
}

// Uses downstream's first pool when one is offered, else a new video buffer pool. Either is
// configured for the negotiated caps with at least one frame's size. The video meta option is
// added only when downstream lists that meta in the query.
gboolean decide_allocation(GstBaseSrc* base, GstQuery* query) {
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps))
        return FALSE;
    GstBufferPool* pool = nullptr;
    guint size = guint(info.size), min = 0, max = 0;
    const bool offered = gst_query_get_n_allocation_pools(query) > 0;
    if (offered) {
        gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
        // A pool offered with a smaller size still gets buffers large enough for a full frame.
        size = std::max(size, guint(info.size));
    }
    if (!pool)
        pool = gst_video_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, size, min, max);
    if (gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr))
        gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    gst_buffer_pool_set_config(pool, config);
    // Replaces the offered entry in place, keeping downstream's min and max, or adds one when none
    // was offered.
    if (offered)
        gst_query_set_nth_allocation_pool(query, 0, pool, size, min, max);
    else
        gst_query_add_allocation_pool(query, pool, size, min, max);
    // The query keeps its own reference to the pool once set.
    gst_object_unref(pool);
    return GST_BASE_SRC_CLASS(qm_screen_capture_parent_class)->decide_allocation(base, query);
}

gboolean query(GstBaseSrc* base, GstQuery* q) {
    CaptureState& st = QM_SCREEN_CAPTURE(base)->state();
    // Live latency is one frame, both minimum and maximum. Before start there is no rate, so the
    // query fails.
    if (GST_QUERY_TYPE(q) == GST_QUERY_LATENCY) {
        std::lock_guard guard(st.lock);
        if (!st.running)
            return FALSE;
        // A frame is read at the start of its slot and stands for the whole slot.
        const GstClockTime frame = gst_util_uint64_scale_int(GST_SECOND, st.rate.den, st.rate.num);
        gst_query_set_latency(q, TRUE, frame, frame);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(qm_screen_capture_parent_class)->query(base, q);
}

// Waits on the pipeline clock until the planned slot begins; FLUSHING when unlocked.
GstFlowReturn waitForSlot(QMScreenCapture* self, FrameSlots::Plan& plan) {
    // Plans against running time (clock time minus base time) and waits on the absolute clock time
    // base + slot start. A slot that has already begun returns at once, without touching
    // clockLock.
    CaptureState& st = self->state();
    ClockRef clock(gst_element_get_clock(GST_ELEMENT(self)));
    GstClockTime base = gst_element_get_base_time(GST_ELEMENT(self));
    if (!clock) {
        // Outside a running pipeline: keep the grid on the system clock from the first frame.
        clock.reset(gst_system_clock_obtain());
        // The first frame fixes the base, so that frame lands in slot 0 and later ones follow the
        // system clock.
        if (!GST_CLOCK_TIME_IS_VALID(st.ownBase))
            st.ownBase = gst_clock_get_time(clock.get());
        base = st.ownBase;
    }
    const GstClockTime now = gst_clock_get_time(clock.get());
    // Clock time before base counts as running time 0.
    plan = st.slots.plan(now > base ? now - base : 0);
    // Example at 30/1: at running time 50 ms, after the last frame went out in slot 1, plan gives
    // slot 2 at 66.67 ms, so the wait lasts about 16.7 ms.
    if (base + plan.time <= now)
        return GST_FLOW_OK;
    GstClockID id = nullptr;
    {
        std::lock_guard guard(st.clockLock);
        // Checked under the same lock unlock takes, so an unlock that came before this point is
        // never missed.
        if (st.flushing)
            return GST_FLOW_FLUSHING;
        // One clock entry for the whole run, re-aimed every frame.
        if (st.waitId && st.waitClock.get() == clock.get()) {
            // Reinit reuses the entry while the clock stays the same. A different clock gets a new
            // entry, and reset drops the old entry and the old clock's reference.
            gst_clock_single_shot_id_reinit(clock.get(), st.waitId.get(), base + plan.time);
        } else {
            st.waitId.reset(gst_clock_new_single_shot_id(clock.get(), base + plan.time));
            st.waitClock.reset(GST_CLOCK(gst_object_ref(clock.get())));
        }
        // The raw id is waited on outside clockLock, so unlock can take the lock and unschedule it
        // meanwhile.
        id = st.waitId.get();
    }
    // GST_CLOCK_EARLY, where the time had already passed, is treated as OK like a normal wakeup;
    // only UNSCHEDULED flushes.
    const GstClockReturn r = gst_clock_id_wait(id, nullptr);
    if (r == GST_CLOCK_UNSCHEDULED)
        return GST_FLOW_FLUSHING;
    return GST_FLOW_OK;
}

// Black as the output format has it: zero RGB, or luma at the foot of its range and
// neutral chroma.
void fillBlack(GstVideoFrame* frame) {
    // Fills every plane row by row, up to its component width in bytes.
    const GstVideoInfo* info = &frame->info;
    const bool yuv = GST_VIDEO_INFO_IS_YUV(info);
    const bool full = info->colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(frame); ++p) {
        gint comps[GST_VIDEO_MAX_COMPONENTS];
        gst_video_format_info_component(info->finfo, p, comps);
        // Example: NV12 in studio range gets 16 in the Y plane and 128 in the interleaved UV
        // plane; BGR gets 0.
        const int value = !yuv ? 0 : p > 0 ? 128 : full ? 0 : 16;
        const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(frame, comps[0]);
        // Width times pixel stride covers the visible bytes of a row, and the stride's padding is
        // left alone. For NV12's UV plane the component width is half the frame and the pixel
        // stride is 2, so the whole row is covered.
        const int bytes = GST_VIDEO_FRAME_COMP_WIDTH(frame, comps[0]) *
                          GST_VIDEO_FRAME_COMP_PSTRIDE(frame, comps[0]);
        auto* data = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(frame, p));
        for (int r = 0; r < rows; ++r)
            std::memset(data + r * GST_VIDEO_FRAME_PLANE_STRIDE(frame, p), value, bytes);
    }
}

// The frame's one pass over the pixels: from the captured part (in the grabber's memory)
// into the output buffer, with black wherever the rectangle leaves the screen.
bool writeFrame(QMScreenCapture* self, const Image& part, const Placement& place,
                GstBuffer* buffer) {
    // Picks one of four paths by output. BGRx copies rows with placeInFrame. Other formats with
    // nothing on screen are filled black. A whole, unclipped frame into I420 or NV12 with ownYuv
    // set uses convertRows. Everything else uses a GstVideoConverter reading source. Returns false
    // only when a frame cannot be mapped or no converter could be made.
    CaptureState& st = self->state();
    GstVideoFrame out;
    if (!gst_video_frame_map(&out, &st.info, buffer, GST_MAP_WRITE))
        return false;
    bool ok = true;
    // BGRx is the grabber's layout, so placing the part is the whole conversion. placeInFrame also
    // blackens the frame when the part is empty.
    if (GST_VIDEO_INFO_FORMAT(&st.info) == GST_VIDEO_FORMAT_BGRx) {
        const Image frame{static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0)),
                          GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0), GST_VIDEO_FRAME_WIDTH(&out),
                          GST_VIDEO_FRAME_HEIGHT(&out)};
        placeInFrame(part, place.frameX, place.frameY, frame);
    } else if (part.width == 0) {
        fillBlack(&out);
    } else if (st.ownYuv && part.width == GST_VIDEO_FRAME_WIDTH(&out) &&
               part.height == GST_VIDEO_FRAME_HEIGHT(&out)) {
        const bool nv12 = GST_VIDEO_INFO_FORMAT(&st.info) == GST_VIDEO_FORMAT_NV12;
        auto* u = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 1));
        Yuv420Planes planes;
        planes.y = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0));
        planes.yStride = GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0);
        planes.u = u;
        planes.uStride = GST_VIDEO_FRAME_PLANE_STRIDE(&out, 1);
        // NV12 interleaves U and V in plane 1, with V one byte after U and a step of 2. I420 keeps
        // them in planes 1 and 2 with a step of 1.
        planes.v = nv12 ? u + 1 : static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 2));
        planes.vStride = GST_VIDEO_FRAME_PLANE_STRIDE(&out, nv12 ? 1 : 2);
        planes.uvStep = nv12 ? 2 : 1;
        // On this thread alone: waiting for a helper thread to be scheduled on a busy machine
        // made capture miss its slots more often than the few milliseconds saved.
        convertRows(part, 0, part.height, planes, st.yuvMatrix);
    } else {
        // The converter reads source as a packed BGRx image of the part's size.
        GstVideoInfo in;
        gst_video_info_set_format(&in, GST_VIDEO_FORMAT_BGRx, guint(part.width),
                                  guint(part.height));
        // The converter only changes pixels, so everything else must match the output.
        GST_VIDEO_INFO_FPS_N(&in) = GST_VIDEO_INFO_FPS_N(&st.info);
        GST_VIDEO_INFO_FPS_D(&in) = GST_VIDEO_INFO_FPS_D(&st.info);
        // Only a rectangle moved across a screen edge changes the geometry mid-run.
        if (!st.converter || !(st.converterPlace == place)) {
            GstStructure* config = gst_structure_new(
                "GstVideoConverter", GST_VIDEO_CONVERTER_OPT_DEST_X, G_TYPE_INT, place.frameX,
                GST_VIDEO_CONVERTER_OPT_DEST_Y, G_TYPE_INT, place.frameY,
                GST_VIDEO_CONVERTER_OPT_DEST_WIDTH, G_TYPE_INT, part.width,
                GST_VIDEO_CONVERTER_OPT_DEST_HEIGHT, G_TYPE_INT, part.height,
                GST_VIDEO_CONVERTER_OPT_FILL_BORDER, G_TYPE_BOOLEAN, TRUE,
                GST_VIDEO_CONVERTER_OPT_BORDER_ARGB, G_TYPE_UINT, 0xFF000000u,
                GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, g_get_num_processors(), nullptr);
            // gst_video_converter_new takes the config. A null result leaves converter empty, and
            // the frame fails just below.
            st.converter.reset(gst_video_converter_new(&in, &st.info, config));
            st.converterPlace = place;
        }
        GstVideoFrame src;
        // source wraps the whole reserved area, which is at least as large as any part, so mapping
        // it with the part's smaller info fits.
        ok = st.converter && gst_video_frame_map(&src, &in, st.source.get(), GST_MAP_READ);
        if (ok) {
            gst_video_converter_frame(st.converter.get(), &src, &out);
            gst_video_frame_unmap(&src);
        }
    }
    gst_video_frame_unmap(&out);
    return ok;
}

// Produces one frame per call. It waits for the planned slot, reads the geometry under lock,
// allocates from the pool, grabs the screen and blends the pointer, writes the frame, then records
// the slot and stamps the buffer. A failure before produced leaves the grid unchanged, so the next
// call plans again from the same last slot.
GstFlowReturn create(GstPushSrc* push, GstBuffer** outbuf) {
    QMScreenCapture* self = QM_SCREEN_CAPTURE(push);
    CaptureState& st = self->state();
    // set_caps has not run yet.
    if (GST_VIDEO_INFO_FORMAT(&st.info) == GST_VIDEO_FORMAT_UNKNOWN)
        return GST_FLOW_NOT_NEGOTIATED;

    FrameSlots::Plan plan;
    // Waits before grabbing, so the screen is read at the slot's start, matching the latency the
    // query reports.
    GstFlowReturn ret = waitForSlot(self, plan);
    if (ret != GST_FLOW_OK)
        return ret;

    Rect area;
    bool cursor = false;
    int sw = 0, sh = 0;
    {
        // A snapshot, so a move from the application thread applies only to whole frames.
        std::lock_guard guard(st.lock);
        area = st.area;
        cursor = st.settings.cursor;
        sw = st.screenWidth;
        sh = st.screenHeight;
    }

    GstBuffer* raw = nullptr;
    // The parent's alloc draws from the pool set up in decide_allocation.
    ret = GST_BASE_SRC_CLASS(qm_screen_capture_parent_class)
              ->alloc(GST_BASE_SRC(push), GST_BUFFER_OFFSET_NONE, guint(st.info.size), &raw);
    if (ret != GST_FLOW_OK)
        return ret;
    BufferRef buffer(raw);

    // The area may have moved partly or wholly off the screen. A wholly off-screen area leaves
    // part empty and the frame all black.
    const Placement place = placeOnScreen(area, sw, sh);
    Image part;
    if (!place.onScreen.empty()) {
        Cursor pointer;
        std::string error;
        // A null pointer argument asks for no cursor. pointer.pixels also stays null when none
        // comes back, which the check below covers.
        if (!st.grabber.grab(place.onScreen, part, cursor ? &pointer : nullptr, error)) {
            GST_ELEMENT_ERROR(self, RESOURCE, READ, ("%s", error.c_str()),
                              ("capturing (%d, %d) %dx%d", place.onScreen.left, place.onScreen.top,
                               place.onScreen.width(), place.onScreen.height()));
            return GST_FLOW_ERROR;
        }
        if (pointer.pixels)
            blendCursor(pointer, part, place.onScreen.left, place.onScreen.top);
    }
    if (!writeFrame(self, part, place, buffer.get())) {
        GST_ELEMENT_ERROR(
            self, STREAM, FAILED, ("Could not write a video frame."),
            ("output %s", gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&st.info))));
        return GST_FLOW_ERROR;
    }

    // Only after a frame is written: next_ advances, and skipped slots are added to the dropped
    // count.
    st.slots.produced(plan);
    st.produced = st.slots.framesProduced();
    st.dropped = st.slots.framesDropped();
    if (plan.skipped)
        GST_DEBUG_OBJECT(self, "fell behind: skipped %" G_GUINT64_FORMAT " slot(s)", plan.skipped);
    // PTS is the slot start in running time, not the moment the grab finished. The duration comes
    // from the slot fraction, so durations differ by at most a nanosecond (33333333 or 33333334 ns
    // at 30/1) and add up exactly.
    GST_BUFFER_PTS(buffer.get()) = plan.time;
    GST_BUFFER_DTS(buffer.get()) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer.get()) = st.slots.duration(plan.slot);
    // Offsets are slot numbers, so a gap between consecutive buffers shows skipped slots.
    GST_BUFFER_OFFSET(buffer.get()) = plan.slot;
    GST_BUFFER_OFFSET_END(buffer.get()) = plan.slot + 1;
    *outbuf = buffer.release();
    return GST_FLOW_OK;
}

void finalize(GObject* object) {
    // Runs CaptureState's destructor by hand, matching the placement new in init, before the
    // parent finalizes.
    QM_SCREEN_CAPTURE(object)->state().~CaptureState();
    G_OBJECT_CLASS(qm_screen_capture_parent_class)->finalize(object);
}

void qm_screen_capture_init(QMScreenCapture* self) {
    // Constructs the state before anything touches it. The info is initialised so its format reads
    // unknown until set_caps.
    new (self->storage) CaptureState(self);
    gst_video_info_init(&self->state().info);
    // Live and time-based: buffers carry running-time stamps, and the base class produces frames
    // only while playing.
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
    // Publishes the control interface on the object under the interface's id, so an application
    // can fetch it with g_object_get_data. It lives as long as the element.
    g_object_set_data(G_OBJECT(self), IID_IQMScreenCapture,
                      static_cast<IQMScreenCapture*>(&self->state().control));
}

constexpr GParamFlags kReadWrite = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
constexpr GParamFlags kReadOnly = GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);

void qm_screen_capture_class_init(QMScreenCaptureClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass* push = GST_PUSH_SRC_CLASS(klass);

    object->set_property = set_property;
    object->get_property = get_property;
    object->finalize = finalize;

    g_object_class_install_property(
        object, PROP_DISPLAY,
        g_param_spec_string("display", "Display",
                            "X display to record, such as \":0\"; unset for $DISPLAY. Read at "
                            "start",
                            nullptr, kReadWrite));
    // The four edges share one spec shape. All range over 16-bit X coordinates with 0 as default,
    // so an unset rectangle means the whole screen.
    const struct {
        int id;
        const char* name;
        const char* nick;
        const char* blurb;
    } edges[] = {
        {PROP_LEFT, "left", "Left", "Left edge of the capture rectangle in screen pixels"},
        {PROP_TOP, "top", "Top", "Top edge of the capture rectangle in screen pixels"},
        {PROP_RIGHT, "right", "Right",
         "Right edge of the capture rectangle, exclusive; a rectangle under 1x1 is the whole "
         "screen"},
        {PROP_BOTTOM, "bottom", "Bottom",
         "Bottom edge of the capture rectangle, exclusive; a rectangle under 1x1 is the whole "
         "screen"},
    };
    for (const auto& e : edges)
        g_object_class_install_property(
            object, guint(e.id),
            g_param_spec_int(e.name, e.nick, e.blurb, kMinCoord, kMaxCoord, 0, kReadWrite));
    g_object_class_install_property(
        object, PROP_FRAMERATE,
        g_param_spec_double("framerate", "Frame rate",
                            "Frames per second, read at start; 29.97, 59.94 and 23.976 mean "
                            "their exact NTSC fractions",
                            kMinRate, kMaxRate, kDefaultRate, kReadWrite));
    g_object_class_install_property(object, PROP_CURSOR,
                                    g_param_spec_boolean("cursor", "Cursor",
                                                         "Draw the mouse pointer into the frames",
                                                         TRUE, kReadWrite));
    g_object_class_install_property(object, PROP_FRAMES_PRODUCED,
                                    g_param_spec_uint64("frames-produced", "Frames produced",
                                                        "Frames sent since the last start", 0,
                                                        G_MAXUINT64, 0, kReadOnly));
    g_object_class_install_property(
        object, PROP_FRAMES_DROPPED,
        g_param_spec_uint64("frames-dropped", "Frames dropped",
                            "Frame slots skipped since the last start because capture fell "
                            "behind",
                            0, G_MAXUINT64, 0, kReadOnly));
    g_object_class_install_property(
        object, PROP_DISPLAY_WIDTH,
        g_param_spec_int("display-width", "Display width",
                         "Width of the primary output (the whole screen without one); 0 when "
                         "the display cannot be opened",
                         0, G_MAXINT, 0, kReadOnly));
    g_object_class_install_property(
        object, PROP_DISPLAY_HEIGHT,
        g_param_spec_int("display-height", "Display height",
                         "Height of the primary output (the whole screen without one); 0 when "
                         "the display cannot be opened",
                         0, G_MAXINT, 0, kReadOnly));

    gst_element_class_set_static_metadata(element, QMScreenCaptureFriendlyName, "Source/Video",
                                          "Records a rectangle of an X screen with the mouse "
                                          "pointer, on an exact frame grid",
                                          "Tandrel Recorder");
    // The pad template keeps its own reference to the caps, so ours is dropped after adding it.
    GstCaps* caps = gst_caps_from_string(kCaps);
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);

    // fixate, set_caps and decide_allocation run during negotiation before create; start and stop
    // bracket the run.
    base->start = start;
    base->stop = stop;
    base->unlock = unlock;
    base->unlock_stop = unlock_stop;
    base->get_caps = get_caps;
    base->fixate = fixate;
    base->set_caps = set_caps;
    base->decide_allocation = decide_allocation;
    base->query = query;
    push->create = create;
}

// Registers the element with no autoplug rank, so it is used only when named, as in a launch line.
gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(screencapture_debug, "qmscreencapture", 0, QMScreenCaptureFriendlyName);
    return gst_element_register(plugin, QMScreenCaptureFactory, GST_RANK_NONE,
                                qm_screen_capture_get_type());
}

} // namespace

// PACKAGE must be defined before GST_PLUGIN_DEFINE, which uses it in the plugin's description.
#define PACKAGE "tandrel"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, QMScreenCapture,
                  "Records a rectangle of an X screen", plugin_init, "1.0", "LGPL",
                  "Tandrel Recorder", "https://tandrel.invalid/")
