// "Video Effects": text and picture logos burned into the frames, edited while running
// through `IQMEffects`.
//
//   gst-launch-1.0 videotestsrc ! qmvideoeffects text="Hello" font-size=24 text-left=10
//       text-top=10 picture=logo.png picture-left=200 ! videoconvert ! autovideosink
//
// Each logo is drawn once, when it is added or changed, into a premultiplied ARGB overlay
// (and its 4:2:0 form); frames only blend the overlays. An edit prepares the new set of
// overlays aside and swaps it in under a lock held only for the swap, so a frame sees the
// logos from before or after an edit, never half of each. With no logo to draw, buffers
// pass untouched.
#include "EffectRender.h"
#include "OverlayBlend.h"
#include "qm_filters_api.h"

#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

using tandrel::effects::LogoRenderer;
using tandrel::effects::LogoTexts;
using tandrel::effects::Overlay;
using tandrel::effects::YuvMatrix;

namespace {

// Logos set through properties carry IDs of their own, out of the hosts' way.
constexpr std::int32_t kPropertyTextId = -1;
// StorePropertyLogos finds the two property logos by these IDs alone. It removes every logo with
// either ID, including one a host added with that ID.
constexpr std::int32_t kPropertyPictureId = -2;

struct CVideoEffects;

// Hosts reach the element through this IQMEffects object. Each call forwards to the owning
// element's state under editLock and returns after the new set of logos is published. owner_ is
// not owned; this object lives inside that element's state.
class EffectsControl final : public IQMEffects {
public:
    explicit EffectsControl(CVideoEffects* owner) : owner_(owner) {}
    HRESULT AddEffect(CQMEffect effect) override;
    HRESULT UpdateEffect(CQMEffect effect) override;
    HRESULT DeleteEffect(std::int32_t id) override;

private:
    CVideoEffects* owner_;
};

using Scene = std::vector<std::shared_ptr<const Overlay>>;

// There is one entry per record ID. The overlay is shared with each Scene that holds it, so a
// frame still blending an older Scene keeps that overlay alive after the logo is replaced or
// deleted.
struct Logo {
    CQMEffect record;
    LogoTexts texts;
    std::shared_ptr<const Overlay> overlay; // nullptr: draws nothing
};

// The layout is None only before the first caps. Prepared adds the 4:2:0 form only for Planar, so
// logos drawn before caps get that form later, in set_info.
enum class Layout { None, Packed, Planar };

// Two locks split the work. editLock guards everything from logos down and is held while drawing,
// which can be slow. sceneLock guards only the scene pointer and is held just to copy or swap it,
// so frames never wait for drawing. Any path that takes both takes editLock first.
struct EffectsState {
    explicit EffectsState(CVideoEffects* owner) : control(owner) {}
    EffectsControl control;

    // Edits, drawing and the frame format's colour matrix; never taken per frame.
    std::mutex editLock;
    std::vector<Logo> logos;
    LogoRenderer renderer;
    Layout layout = Layout::None;
    YuvMatrix matrix;
    // The property logos as set.
    std::string text, font = "Arial", picture;
    int fontSize = 32, textLeft = 0, textTop = 0, pictureLeft = 0, pictureTop = 0;
    // TextColour is 0xRRGGBB and is swapped when made into a record; pictureAlpha is 0..255, with
    // 255 opaque.
    guint textColour = 0xFFFFFF, pictureAlpha = 255;

    // What frames draw; swapped whole.
    std::mutex sceneLock;
    // Starts as an empty Scene, never null, so a frame that arrives before any edit blends
    // nothing.
    std::shared_ptr<const Scene> scene = std::make_shared<Scene>();
};

// GObject hands out zeroed instance memory and runs no C++ constructors. So EffectsState lives in
// raw storage, built with placement new in c_video_effects_init and destroyed by hand in finalize.
// std::launder makes the pointer to that storage usable as the object built there.
struct CVideoEffects {
    GstVideoFilter parent;
    alignas(EffectsState) unsigned char storage[sizeof(EffectsState)];
    EffectsState& state() { return *std::launder(reinterpret_cast<EffectsState*>(storage)); }
};

struct CVideoEffectsClass {
    GstVideoFilterClass parent_class;
};

// GObject reserves property ID 0, hence PROP_0; PROP_LOGOS is the read-only count.
enum {
    PROP_0,
    PROP_TEXT,
    PROP_FONT,
    PROP_FONT_SIZE,
    PROP_TEXT_COLOR,
    PROP_TEXT_LEFT,
    PROP_TEXT_TOP,
    PROP_PICTURE,
    PROP_PICTURE_LEFT,
    PROP_PICTURE_TOP,
    PROP_PICTURE_ALPHA,
    PROP_LOGOS,
};

GType c_video_effects_get_type();
#define C_VIDEO_EFFECTS(obj) (reinterpret_cast<CVideoEffects*>(obj))

G_DEFINE_TYPE(CVideoEffects, c_video_effects, GST_TYPE_VIDEO_FILTER)

GST_DEBUG_CATEGORY_STATIC(effects_debug);
#define GST_CAT_DEFAULT effects_debug

// One caps string serves both pads, so the format is the same on both sides and frames are edited
// in place. I420, YV12 and NV12 go to the 4:2:0 Blend, and every other format to the packed one.
const char kCaps[] = "video/x-raw, format=(string){ BGRx, BGRA, RGBx, RGBA, xRGB, ARGB, xBGR, "
                     "ABGR, BGR, RGB, I420, YV12, NV12 }, width=(int)[1, 2147483647], "
                     "height=(int)[1, 2147483647], framerate=(fraction)[0/1, 2147483647/1]";

// Under editLock: the overlay in the form the current frames need.
std::shared_ptr<const Overlay> prepared(EffectsState& st, std::shared_ptr<Overlay> o) {
    // Packed frames blend argb directly, so only a Planar layout needs PrepareYuv; under Packed or
    // None the overlay is returned as drawn.
    if (o && st.layout == Layout::Planar)
        tandrel::effects::PrepareYuv(*o, st.matrix);
    return o;
}

// Under editLock: the enabled logos, in list order, become what frames draw.
void publish(CVideoEffects* self) {
    EffectsState& st = self->state();
    // A fresh Scene is built each time and never edited after publishing, so a frame holding the
    // old one reads it unchanged.
    auto scene = std::make_shared<Scene>();
    for (const Logo& logo : st.logos) {
        // Logos whose Render gave nullptr take no place in the Scene. List order is blending
        // order, so later logos land on top.
        if (logo.overlay)
            scene->push_back(logo.overlay);
    }
    const bool empty = scene->empty();
    {
        // Only the pointer swap is under sceneLock; building the Scene above needed just editLock.
        std::lock_guard guard(st.sceneLock);
        st.scene = std::move(scene);
    }
    // With nothing to draw, passthrough is turned on so buffers go through untouched; any logo
    // turns it off again.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), empty);
}

// The texts are read from the record's handles first, then drawn, then brought into the current
// layout's form.
Logo draw(EffectsState& st, const CQMEffect& record) {
    Logo logo{record, tandrel::effects::TextsOf(record), nullptr};
    logo.overlay = prepared(st, st.renderer.Render(record, logo.texts));
    return logo;
}

// Shared by AddEffect and UpdateEffect. A known ID replaces that logo where it stands, keeping its
// place in the blending order. An unknown ID is appended when mayAdd is true and refused with
// E_INVALIDARG otherwise, so AddEffect with an existing ID acts as an update.
HRESULT store(CVideoEffects* self, const CQMEffect& record, bool mayAdd) {
    EffectsState& st = self->state();
    std::lock_guard guard(st.editLock);
    auto it = std::find_if(st.logos.begin(), st.logos.end(),
                           [&](const Logo& l) { return l.record.ID == record.ID; });
    if (it == st.logos.end() && !mayAdd)
        return E_INVALIDARG;
    Logo logo = draw(st, record);
    if (it == st.logos.end())
        st.logos.push_back(std::move(logo));
    else
        *it = std::move(logo);
    publish(self);
    return S_OK;
}

HRESULT EffectsControl::AddEffect(CQMEffect effect) {
    return store(owner_, effect, true);
}

// Unlike AddEffect, an ID that is not in the list gets E_INVALIDARG and changes nothing.
HRESULT EffectsControl::UpdateEffect(CQMEffect effect) {
    return store(owner_, effect, false);
}

// An ID with no logo is not an error: nothing is removed, the same set is published again, and
// S_OK is returned.
HRESULT EffectsControl::DeleteEffect(std::int32_t id) {
    EffectsState& st = owner_->state();
    std::lock_guard guard(st.editLock);
    std::erase_if(st.logos, [&](const Logo& l) { return l.record.ID == id; });
    publish(owner_);
    return S_OK;
}

// Under editLock: the property logos as records.
void storePropertyLogos(CVideoEffects* self) {
    EffectsState& st = self->state();
    // Both property logos are removed and rebuilt on every call, whichever property changed. An
    // empty text or picture leaves its logo out.
    std::erase_if(st.logos, [](const Logo& l) {
        return l.record.ID == kPropertyTextId || l.record.ID == kPropertyPictureId;
    });
    // g_utf8_to_utf16 gives nullptr for invalid UTF-8, which becomes an empty string. n counts
    // UTF-16 units without the terminator.
    auto utf16 = [](const std::string& s) {
        glong n = 0;
        gunichar2* raw = g_utf8_to_utf16(s.c_str(), -1, nullptr, &n, nullptr);
        std::u16string out;
        if (raw)
            out.assign(reinterpret_cast<const char16_t*>(raw), std::size_t(n));
        g_free(raw);
        return out;
    };
    if (!st.text.empty()) {
        // Draw runs inside this block, so the record's handles are read while text and font are
        // still in scope.
        QMEffectText text(utf16(st.text)), font(utf16(st.font));
        CQMEffect e;
        e.ID = kPropertyTextId;
        e.Enabled = 1;
        e.Text = text.handle();
        e.FontName = font.handle();
        e.FontSize = st.fontSize;
        e.TextLeft = st.textLeft;
        e.TextTop = st.textTop;
        const guint c = st.textColour; // 0xRRGGBB as people write colours
        // Records hold 0x00BBGGRR, so red and blue trade places: 0x112233 becomes 0x332211.
        e.TextColor = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
        st.logos.push_back(draw(st, e));
    }
    if (!st.picture.empty()) {
        QMEffectText file(utf16(st.picture));
        CQMEffect e;
        e.Kind = 1;
        e.ID = kPropertyPictureId;
        e.Enabled = 1;
        e.PictureFileName = file.handle();
        e.PictureLeft = st.pictureLeft;
        e.PictureTop = st.pictureTop;
        e.PictureTransparency = int(st.pictureAlpha);
        st.logos.push_back(draw(st, e));
    }
    publish(self);
}

// Every accepted change, even to the same value, redraws both property logos and publishes. An
// unknown ID returns before that.
void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    CVideoEffects* self = C_VIDEO_EFFECTS(object);
    EffectsState& st = self->state();
    std::lock_guard guard(st.editLock);
    // A null string from the GValue becomes empty, which removes that logo.
    auto text = [&] {
        const char* s = g_value_get_string(value);
        return std::string(s ? s : "");
    };
    switch (id) {
    case PROP_TEXT:
        st.text = text();
        break;
    case PROP_FONT:
        st.font = text();
        break;
    case PROP_FONT_SIZE:
        st.fontSize = g_value_get_int(value);
        break;
    case PROP_TEXT_COLOR:
        st.textColour = g_value_get_uint(value);
        break;
    case PROP_TEXT_LEFT:
        st.textLeft = g_value_get_int(value);
        break;
    case PROP_TEXT_TOP:
        st.textTop = g_value_get_int(value);
        break;
    case PROP_PICTURE:
        st.picture = text();
        break;
    case PROP_PICTURE_LEFT:
        st.pictureLeft = g_value_get_int(value);
        break;
    case PROP_PICTURE_TOP:
        st.pictureTop = g_value_get_int(value);
        break;
    case PROP_PICTURE_ALPHA:
        st.pictureAlpha = g_value_get_uint(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    storePropertyLogos(self);
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    EffectsState& st = C_VIDEO_EFFECTS(object)->state();
    std::lock_guard guard(st.editLock);
    switch (id) {
    case PROP_TEXT:
        g_value_set_string(value, st.text.c_str());
        break;
    case PROP_FONT:
        g_value_set_string(value, st.font.c_str());
        break;
    case PROP_FONT_SIZE:
        g_value_set_int(value, st.fontSize);
        break;
    case PROP_TEXT_COLOR:
        g_value_set_uint(value, st.textColour);
        break;
    case PROP_TEXT_LEFT:
        g_value_set_int(value, st.textLeft);
        break;
    case PROP_TEXT_TOP:
        g_value_set_int(value, st.textTop);
        break;
    case PROP_PICTURE:
        g_value_set_string(value, st.picture.c_str());
        break;
    case PROP_PICTURE_LEFT:
        g_value_set_int(value, st.pictureLeft);
        break;
    case PROP_PICTURE_TOP:
        g_value_set_int(value, st.pictureTop);
        break;
    case PROP_PICTURE_ALPHA:
        g_value_set_uint(value, st.pictureAlpha);
        break;
    // Counts logos that draw something, from hosts and properties alike. Logos whose overlay is
    // null stay in the list but are not counted.
    case PROP_LOGOS: {
        int drawn = 0;
        for (const Logo& l : st.logos)
            drawn += l.overlay != nullptr;
        g_value_set_int(value, drawn);
        break;
    }
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

// Runs on each caps negotiation, before frames of those caps. Kr and Kb keep YuvMatrix's defaults
// when GStreamer gives none for the caps' matrix, and fullRange holds only for the 0..255 range.
gboolean set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in, GstCaps*, GstVideoInfo*) {
    CVideoEffects* self = C_VIDEO_EFFECTS(filter);
    EffectsState& st = self->state();
    std::lock_guard guard(st.editLock);
    const Layout layout = GST_VIDEO_INFO_IS_YUV(in) ? Layout::Planar : Layout::Packed;
    YuvMatrix matrix;
    gdouble kr = 0, kb = 0;
    if (gst_video_color_matrix_get_Kr_Kb(in->colorimetry.matrix, &kr, &kb)) {
        matrix.kr = kr;
        matrix.kb = kb;
    }
    matrix.fullRange = in->colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    // When the layout and matrix are unchanged, the prepared overlays are kept, and renegotiating
    // costs only a publish.
    const bool same = layout == st.layout && matrix.kr == st.matrix.kr &&
                      matrix.kb == st.matrix.kb && matrix.fullRange == st.matrix.fullRange;
    st.layout = layout;
    st.matrix = matrix;
    // A move to Packed needs no work: argb is unchanged and the packed Blend ignores the 4:2:0
    // planes.
    if (!same && layout == Layout::Planar) {
        // A new format: the 4:2:0 forms once more, before the first frame of it.
        for (Logo& l : st.logos) {
            if (l.overlay) {
                // The overlay is copied rather than changed in place, since a frame may be
                // blending the published one on another thread; publish below puts the copy into a
                // new Scene.
                auto copy = std::make_shared<Overlay>(*l.overlay);
                tandrel::effects::PrepareYuv(*copy, matrix);
                l.overlay = copy;
            }
        }
    }
    publish(self);
    return TRUE;
}

// Copies the Scene pointer under sceneLock and blends after releasing it. An edit can then swap in
// a new Scene mid-frame without touching this one, and the local copy keeps the old overlays alive
// until the frame is done.
GstFlowReturn transform_frame_ip(GstVideoFilter* filter, GstVideoFrame* frame) {
    EffectsState& st = C_VIDEO_EFFECTS(filter)->state();
    std::shared_ptr<const Scene> scene;
    {
        std::lock_guard guard(st.sceneLock);
        scene = st.scene;
    }
    const GstVideoInfo* info = &frame->info;
    const int w = GST_VIDEO_INFO_WIDTH(info), h = GST_VIDEO_INFO_HEIGHT(info);
    // The only YUV formats kCaps admits are I420, YV12 and NV12, all 4:2:0.
    if (GST_VIDEO_INFO_IS_YUV(info)) {
        tandrel::effects::Yuv420Frame f;
        f.width = w;
        f.height = h;
        f.y = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
        f.yStride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
        // NV12 keeps U and V interleaved in plane 1, so v is u + 1 and both step by 2. For I420
        // and YV12 the component macros find the U and V planes whatever their plane order.
        if (GST_VIDEO_INFO_FORMAT(info) == GST_VIDEO_FORMAT_NV12) {
            f.u = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 1));
            f.v = f.u + 1;
            f.uStride = f.vStride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 1);
            f.chromaStep = 2;
        } else {
            f.u = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(frame, 1));
            f.v = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(frame, 2));
            f.uStride = GST_VIDEO_FRAME_COMP_STRIDE(frame, 1);
            f.vStride = GST_VIDEO_FRAME_COMP_STRIDE(frame, 2);
        }
        for (const auto& o : *scene)
            tandrel::effects::Blend(*o, f);
    } else {
        tandrel::effects::PackedFrame f;
        f.data = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
        f.stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
        f.width = w;
        f.height = h;
        // Pixel stride and the R, G and B offsets come from the format info, so one Blend covers
        // 3- and 4-byte layouts in any channel order; the fourth byte is never written.
        f.pixelStride = GST_VIDEO_INFO_COMP_PSTRIDE(info, 0);
        f.r = GST_VIDEO_INFO_COMP_OFFSET(info, GST_VIDEO_COMP_R);
        f.g = GST_VIDEO_INFO_COMP_OFFSET(info, GST_VIDEO_COMP_G);
        f.b = GST_VIDEO_INFO_COMP_OFFSET(info, GST_VIDEO_COMP_B);
        for (const auto& o : *scene)
            tandrel::effects::Blend(*o, f);
    }
    return GST_FLOW_OK;
}

void finalize(GObject* object) {
    // Ends the life of the state built with placement new in init, before chaining to the parent's
    // finalize.
    C_VIDEO_EFFECTS(object)->state().~EffectsState();
    G_OBJECT_CLASS(c_video_effects_parent_class)->finalize(object);
}

void c_video_effects_init(CVideoEffects* self) {
    // The state is built before anything uses it. The IQMEffects pointer is stored as object data
    // under IID_IQMEffects so a host holding the element can fetch it; it points into the state
    // destroyed in finalize.
    new (self->storage) EffectsState(self);
    g_object_set_data(G_OBJECT(self), IID_IQMEffects,
                      static_cast<IQMEffects*>(&self->state().control));
    // In place, because logos are drawn into the buffer itself; passthrough from the start,
    // because there are no logos yet.
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}

void c_video_effects_class_init(CVideoEffectsClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstVideoFilterClass* video = GST_VIDEO_FILTER_CLASS(klass);
    object->set_property = set_property;
    object->get_property = get_property;
    object->finalize = finalize;

    const auto rw = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    auto intSpec = [&](guint id, const char* name, const char* nick, const char* blurb, int min,
                       int max, int def) {
        g_object_class_install_property(object, id,
                                        g_param_spec_int(name, nick, blurb, min, max, def, rw));
    };
    auto stringSpec = [&](guint id, const char* name, const char* nick, const char* blurb,
                          const char* def) {
        g_object_class_install_property(object, id,
                                        g_param_spec_string(name, nick, blurb, def, rw));
    };
    stringSpec(PROP_TEXT, "text", "Text", "A text logo drawn besides those set by the program", "");
    stringSpec(PROP_FONT, "font", "Font", "Font family of the text logo", "Arial");
    intSpec(PROP_FONT_SIZE, "font-size", "Font size", "Size of the text logo in points", 1, 1000,
            32);
    // Limited to 0xFFFFFF, the 24 bits that storePropertyLogos swaps into a record.
    g_object_class_install_property(object, PROP_TEXT_COLOR,
                                    g_param_spec_uint("text-color", "Text colour",
                                                      "Colour of the text logo as 0xRRGGBB", 0,
                                                      0xFFFFFF, 0xFFFFFF, rw));
    intSpec(PROP_TEXT_LEFT, "text-left", "Text left", "Left edge of the text logo in pixels",
            G_MININT, G_MAXINT, 0);
    intSpec(PROP_TEXT_TOP, "text-top", "Text top", "Top edge of the text logo in pixels", G_MININT,
            G_MAXINT, 0);
    stringSpec(PROP_PICTURE, "picture", "Picture",
               "A BMP, GIF, JPEG or PNG file drawn as a picture logo; one that cannot be read "
               "draws nothing",
               "");
    intSpec(PROP_PICTURE_LEFT, "picture-left", "Picture left",
            "Left edge of the picture logo in pixels", G_MININT, G_MAXINT, 0);
    intSpec(PROP_PICTURE_TOP, "picture-top", "Picture top",
            "Top edge of the picture logo in pixels", G_MININT, G_MAXINT, 0);
    g_object_class_install_property(object, PROP_PICTURE_ALPHA,
                                    g_param_spec_uint("picture-alpha", "Picture opacity",
                                                      "Opacity of the picture logo, 255 opaque", 0,
                                                      255, 255, rw));
    // Read-only, so set_property never receives PROP_LOGOS; get_property counts it from the logos
    // list.
    g_object_class_install_property(
        object, PROP_LOGOS,
        g_param_spec_int("logos", "Logos", "Logos that draw something", 0, G_MAXINT, 0,
                         GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

    gst_element_class_set_static_metadata(
        element, QMVideoEffectsFriendlyName, "Filter/Effect/Video",
        "Draws text and picture logos into video frames", "Tandrel Recorder");
    // The same caps back both templates. gst_pad_template_new takes its own reference, so the
    // local one is released afterwards.
    GstCaps* caps = gst_caps_from_string(kCaps);
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);
    video->set_info = set_info;
    video->transform_frame_ip = transform_frame_ip;
}

// GST_RANK_NONE keeps autoplugging from choosing the element, so it appears only when named.
gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(effects_debug, "qmvideoeffects", 0, QMVideoEffectsFriendlyName);
    return gst_element_register(plugin, QMVideoEffectsFactory, GST_RANK_NONE,
                                c_video_effects_get_type());
}

} // namespace

// GST_PLUGIN_DEFINE reads PACKAGE, so it is defined just before the macro.
#define PACKAGE "tandrel"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, VideoEffects,
                  "Draws text and picture logos into video frames", plugin_init, "1.0", "LGPL",
                  "Tandrel Recorder", "https://tandrel.invalid/")
