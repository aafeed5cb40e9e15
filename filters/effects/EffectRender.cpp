/*
 * Turns a logo effect's settings into an Overlay: premultiplied ARGB pixels with a position on the
 * frame, or no overlay when nothing would show. Render first brings every field into range with
 * Clamped, then draws either a picture loaded from a file through gdk-pixbuf, or text laid out
 * with Pango. Text is drawn upright, with its border style and fill, onto a surface of its own. It
 * is then turned, mirrored and clipped into its box on a second surface, which also holds the
 * optional background rectangle. toOverlay then applies the transparency. Each LogoRenderer keeps
 * its own Pango font map and context in Fonts.
 */
#include "EffectRender.h"

#include "graph/GstRef.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace tandrel::effects {

using tandrel::gst::Ref;

namespace {

// Logos larger than this on a side are cut there; no frame of ours is that large.
constexpr int kMaxSide = 8192;
// Positions far off the frame are simply off it; keeps the arithmetic in range.
constexpr int kMaxOffset = 1 << 24;
// A background colour with this value counts as no background in RenderText.
constexpr std::uint32_t kAutomaticColour = 0xFFFFFE;

struct CairoDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct PathDeleter {
    void operator()(cairo_path_t* p) const { cairo_path_destroy(p); }
};
struct PatternDeleter {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
struct AttrListDeleter {
    void operator()(PangoAttrList* l) const { pango_attr_list_unref(l); }
};
using Cairo = std::unique_ptr<cairo_t, CairoDeleter>;
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Empty input, and text that g_utf16_to_utf8 cannot convert, both give an empty string.
std::string utf8(const std::u16string& s) {
    if (s.empty())
        return {};
    gst::GCharPtr out(g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(s.data()), glong(s.size()),
                                      nullptr, nullptr, nullptr));
    return out ? std::string(out.get()) : std::string();
}

// Colours are laid out as 0xBBGGRR, with red in the low byte: 0x0000FF is red and 0xFF0000 is
// blue.
void setColour(cairo_t* cr, std::uint32_t c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                          ((c >> 16) & 0xFF) / 255.0, alpha);
}

Surface newSurface(int w, int h) {
    return Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
}

// The surface's pixels with every component scaled by `opacity` / 255.
std::shared_ptr<Overlay> toOverlay(cairo_surface_t* s, int x, int y, int opacity) {
    // The flush finishes any pending drawing before the pixels are read.
    cairo_surface_flush(s);
    auto o = std::make_shared<Overlay>();
    o->x = x;
    o->y = y;
    o->width = cairo_image_surface_get_width(s);
    o->height = cairo_image_surface_get_height(s);
    // Rows are `stride` bytes apart, which may be more than 4 × width; the output rows are packed
    // with no gap.
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    o->argb.resize(std::size_t(o->width) * std::size_t(o->height));
    bool any = false;
    for (int r = 0; r < o->height; ++r) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(r) * stride);
        std::uint32_t* out = o->argb.data() + std::size_t(r) * std::size_t(o->width);
        for (int c = 0; c < o->width; ++c) {
            std::uint32_t p = row[c];
            // Cairo's ARGB32 is premultiplied, so scaling all four components alike keeps it
            // premultiplied. At opacity 128, a component of 255 becomes (255·128+127)/255 = 128,
            // and one of 100 becomes 50.
            if (opacity < 255) {
                std::uint32_t q = 0;
                for (int shift = 0; shift < 32; shift += 8)
                    q |= ((((p >> shift) & 0xFF) * unsigned(opacity) + 127) / 255) << shift;
                p = q;
            }
            any = any || (p >> 24) != 0;
            out[c] = p;
        }
    }
    // A result whose alpha is zero everywhere gives no overlay.
    return any ? o : nullptr;
}

// long long, so sums of clamped offsets and sizes never overflow.
struct Rect {
    long long x = 0, y = 0, w = 0, h = 0;
};

} // namespace

struct LogoRenderer::Fonts {
    // A font map of our own: Pango's default one belongs to whichever thread asked first.
    Ref<PangoFontMap> map = Ref<PangoFontMap>::adopt(pango_cairo_font_map_new());
    Ref<PangoContext> context = Ref<PangoContext>::adopt(pango_font_map_create_context(map.get()));
    Fonts() {
        // Grey antialiasing and no hinting: the same pixels on every machine with the font.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context.get(), options);
        cairo_font_options_destroy(options);
        // RenderText converts point sizes to pixels at 96 per inch, and the context uses the same
        // resolution, so the two agree.
        pango_cairo_context_set_resolution(context.get(), 96.0);
    }
};

// Looks up the effect's text, font name and picture file name in the shared table and converts
// each to UTF-8.
LogoTexts TextsOf(const CQMEffect& e) {
    IQMEffectTexts& table = QMEffectTexts();
    LogoTexts t;
    t.text = utf8(table.Text(e.Text));
    t.fontName = utf8(table.Text(e.FontName));
    t.fileName = utf8(table.Text(e.PictureFileName));
    return t;
}

CQMEffect Clamped(const CQMEffect& in) {
    CQMEffect e = in;
    // Mode values out of range become `otherwise` (0) instead of the nearest limit: a RotationMode
    // of 5 becomes no rotation, not 3. This keeps GradientMode a valid index into the four
    // gradient ends and BorderMode within its switch.
    auto inRange = [](auto v, int lo, int hi, int otherwise) {
        return (int(v) >= lo && int(v) <= hi) ? decltype(v)(v) : decltype(v)(otherwise);
    };
    e.FontSize = std::clamp(e.FontSize, 1, 1000);
    e.RotationMode = inRange(e.RotationMode, 0, 3, 0);
    e.FlipMode = inRange(e.FlipMode, 0, 3, 0);
    e.GradientMode = inRange(e.GradientMode, 0, 3, 0);
    e.BorderMode = inRange(e.BorderMode, 0, 7, 0);
    e.BorderSize1 = std::clamp(e.BorderSize1, 0, 50);
    e.BorderSize2 = std::clamp(e.BorderSize2, 0, 50);
    e.Transparency = std::clamp(e.Transparency, 0, 255);
    e.PictureTransparency = std::clamp(e.PictureTransparency, 0, 255);
    e.BoxWidth = std::clamp(e.BoxWidth, 0, kMaxSide);
    e.BoxHeight = std::clamp(e.BoxHeight, 0, kMaxSide);
    e.BackgroundWidth = std::clamp(e.BackgroundWidth, 0, kMaxSide);
    e.BackgroundHeight = std::clamp(e.BackgroundHeight, 0, kMaxSide);
    // Positions are kept within ±2^24 (16777216), so later coordinate arithmetic stays in range.
    for (std::int32_t* v : {&e.TextLeft, &e.TextTop, &e.BackgroundLeft, &e.BackgroundTop,
                            &e.PictureLeft, &e.PictureTop})
        *v = std::clamp(*v, -kMaxOffset, kMaxOffset);
    return e;
}

LogoRenderer::LogoRenderer() : fonts_(std::make_unique<Fonts>()) {}
LogoRenderer::~LogoRenderer() = default;

std::shared_ptr<Overlay> LogoRenderer::Render(const CQMEffect& effect, const LogoTexts& texts) {
    // A disabled effect gives no overlay.
    if (!effect.Enabled)
        return nullptr;
    const CQMEffect e = Clamped(effect);
    // A Kind of 1 draws a picture; any other value draws text.
    return e.Kind == 1 ? RenderPicture(e, texts) : RenderText(e, texts);
}

std::shared_ptr<Overlay> LogoRenderer::RenderText(const CQMEffect& e, const LogoTexts& t) {
    // The background counts only when it is on and not the automatic colour. Without it, empty
    // text gives nothing.
    const bool background = e.BackgroundOn && (e.BackgroundColor & 0xFFFFFF) != kAutomaticColour;
    if (t.text.empty() && !background)
        return nullptr;

    // The text as Pango lays it out; sizes are points at 96 dots an inch.
    auto layout = Ref<PangoLayout>::adopt(pango_layout_new(fonts_->context.get()));
    std::unique_ptr<PangoFontDescription, FontDescriptionDeleter> font(
        pango_font_description_new());
    // A family the machine lacks gets fontconfig's default face.
    pango_font_description_set_family(font.get(),
                                      t.fontName.empty() ? "Arial" : t.fontName.c_str());
    pango_font_description_set_weight(font.get(), e.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font.get(),
                                     e.Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // Points become pixels at 96 per inch, so 12 pt is 16 px; multiplying by PANGO_SCALE gives
    // Pango units.
    pango_font_description_set_absolute_size(font.get(), e.FontSize * 96.0 / 72.0 * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    std::unique_ptr<PangoAttrList, AttrListDeleter> attrs(pango_attr_list_new());
    if (e.Underline)
        pango_attr_list_insert(attrs.get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (e.StrikeOut)
        pango_attr_list_insert(attrs.get(), pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout.get(), attrs.get());
    pango_layout_set_text(layout.get(), t.text.c_str(), -1);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout.get(), &ink, &logical);

    // Room around the glyphs for what the border mode draws outside them.
    const int s1 = e.BorderSize1, s2 = e.BorderSize2;
    // Border strokes drawn outside the glyphs need room. A stroke of width 2·s2 reaches s2 beyond
    // the outline, and embossing shifts copies by s1. An outline of width max(1, s1) reaches half
    // of that, rounded up (s1 = 3 gives 2). The widest halo stroke, 4·s2, reaches 2·s2.
    int margin = 0;
    switch (e.BorderMode) {
    case 2:
    case 3:
        margin = s2;
        break;
    case 4:
        margin = s1;
        break;
    case 5:
    case 6:
        margin = (std::max(1, s1) + 1) / 2;
        break;
    case 7:
        margin = 2 * s2;
        break;
    default:
        break;
    }
    const int tw = t.text.empty() ? 0 : logical.width;
    const int th = t.text.empty() ? 0 : logical.height;
    // At least one pixel each way, so empty text with a background still makes a valid surface.
    const int w0 = std::clamp(tw + 2 * margin, 1, kMaxSide);
    const int h0 = std::clamp(th + 2 * margin, 1, kMaxSide);
    const bool quarter = e.RotationMode == 1 || e.RotationMode == 3;
    // A quarter turn swaps width and height: a 100×30 upright text needs a 30×100 box.
    const int wr = quarter ? h0 : w0, hr = quarter ? w0 : h0;

    Rect box{e.TextLeft, e.TextTop, wr, hr};
    // A box size that is set replaces the text's own size; the text is clipped to it, not scaled.
    if (e.BoxWidth > 0 && e.BoxHeight > 0) {
        box.w = e.BoxWidth;
        box.h = e.BoxHeight;
    }
    Rect back = box;
    if (background && e.BackgroundWidth > 0 && e.BackgroundHeight > 0)
        back = {e.BackgroundLeft, e.BackgroundTop, e.BackgroundWidth, e.BackgroundHeight};
    // The surface spans both box and background: a box at (10, 10) of 100×20 with a background at
    // (0, 0) of 50×50 gives (0, 0) and 110×50.
    Rect all = box;
    if (background) {
        all.x = std::min(box.x, back.x);
        all.y = std::min(box.y, back.y);
        all.w = std::max(box.x + box.w, back.x + back.w) - all.x;
        all.h = std::max(box.y + box.h, back.y + back.h) - all.y;
    }
    all.w = std::clamp<long long>(all.w, 1, kMaxSide);
    all.h = std::clamp<long long>(all.h, 1, kMaxSide);

    Surface target = newSurface(int(all.w), int(all.h));
    Cairo cr(cairo_create(target.get()));
    if (background) {
        setColour(cr.get(), e.BackgroundColor);
        cairo_rectangle(cr.get(), double(back.x - all.x), double(back.y - all.y), double(back.w),
                        double(back.h));
        cairo_fill(cr.get());
    }

    if (!t.text.empty()) {
        // The text upright, then turned and mirrored into its box.
        Surface upright = newSurface(w0, h0);
        Cairo tc(cairo_create(upright.get()));
        cairo_set_line_join(tc.get(), CAIRO_LINE_JOIN_ROUND);
        pango_cairo_update_context(tc.get(), fonts_->context.get());
        // Puts the corner of the layout's logical rectangle at (margin, margin).
        cairo_move_to(tc.get(), margin - logical.x, margin - logical.y);
        pango_cairo_layout_path(tc.get(), layout.get());
        std::unique_ptr<cairo_path_t, PathDeleter> path(cairo_copy_path(tc.get()));
        // The path is copied and then cleared, so each drawing step below appends it anew and no
        // step's fill or stroke uses up another's path.
        cairo_new_path(tc.get());

        // The translation applies while the path is appended, which shifts it by (dx, dy); the
        // appended path outlives cairo_restore.
        auto drawPath = [&](double dx = 0, double dy = 0) {
            cairo_save(tc.get());
            cairo_translate(tc.get(), dx, dy);
            cairo_new_path(tc.get());
            cairo_append_path(tc.get(), path.get());
            cairo_restore(tc.get());
        };
        auto stroke = [&](std::uint32_t colour, double width, double alpha = 1.0) {
            drawPath();
            setColour(tc.get(), colour, alpha);
            cairo_set_line_width(tc.get(), width);
            cairo_stroke(tc.get());
        };
        auto fill = [&] {
            drawPath();
            if (e.GradientOn) {
                const double x0 = margin, y0 = margin, x1 = margin + tw, y1 = margin + th;
                const double xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
                // Gradient ends by GradientMode, over the text's logical box: 0 runs left to right
                // across the middle, 1 top to bottom, 2 top left to bottom right, 3 top right to
                // bottom left.
                const double ends[4][4] = {
                    {x0, ym, x1, ym}, {xm, y0, xm, y1}, {x0, y0, x1, y1}, {x1, y0, x0, y1}};
                const double* p = ends[e.GradientMode];
                std::unique_ptr<cairo_pattern_t, PatternDeleter> g(
                    cairo_pattern_create_linear(p[0], p[1], p[2], p[3]));
                for (auto [at, c] : {std::pair{0.0, e.GradientColor1}, {1.0, e.GradientColor2}})
                    cairo_pattern_add_color_stop_rgb(g.get(), at, (c & 0xFF) / 255.0,
                                                     ((c >> 8) & 0xFF) / 255.0,
                                                     ((c >> 16) & 0xFF) / 255.0);
                cairo_set_source(tc.get(), g.get());
            } else {
                setColour(tc.get(), e.TextColor);
            }
            cairo_fill(tc.get());
        };
        // Clipped to the glyphs, a stroke of width 2·s1 shows only its inner half: a band s1 wide
        // inside the outline.
        auto innerBorder = [&] {
            cairo_save(tc.get());
            drawPath();
            cairo_clip(tc.get());
            stroke(e.BorderColor1, 2.0 * s1);
            cairo_restore(tc.get());
        };
        switch (e.BorderMode) {
        case 1: // inner border
            fill();
            innerBorder();
            break;
        case 2: // outer border
            // Drawn before the fill, so only the s2 outside the outline stays visible.
            stroke(e.BorderColor2, 2.0 * s2);
            fill();
            break;
        case 3: // inner and outer
            stroke(e.BorderColor2, 2.0 * s2);
            fill();
            innerBorder();
            break;
        case 4: // embossed: light from the top left
            drawPath(s1, s1);
            setColour(tc.get(), e.BorderColor2);
            cairo_fill(tc.get());
            drawPath(-s1, -s1);
            setColour(tc.get(), e.BorderColor1);
            cairo_fill(tc.get());
            fill();
            break;
        case 5: // outline only
            stroke(e.BorderColor1, std::max(1, s1));
            break;
        case 6: // filled outline
            fill();
            stroke(e.BorderColor1, std::max(1, s1));
            break;
        case 7: // halo: ever narrower strokes pile up towards the glyphs
            // Each stroke is 1/(s2+1) opaque, and every narrower stroke overlaps all the wider
            // ones. With s2 = 2, strokes of 8 and 4 at a third each make the band nearest the
            // glyphs denser.
            for (int k = s2; k >= 1; --k)
                stroke(e.BorderColor2, 4.0 * k, 1.0 / (s2 + 1));
            fill();
            break;
        default:
            fill();
            break;
        }
        cairo_surface_flush(upright.get());

        cairo_save(cr.get());
        cairo_rectangle(cr.get(), double(box.x - all.x), double(box.y - all.y), double(box.w),
                        double(box.h));
        // Nothing of the text is painted outside its box.
        cairo_clip(cr.get());
        cairo_translate(cr.get(), double(box.x - all.x), double(box.y - all.y));
        switch (e.RotationMode) { // clockwise
        case 1:
            // A point (x, y) of the upright image lands at (h0 − y, x), which keeps the turned
            // image inside the box.
            cairo_translate(cr.get(), h0, 0);
            cairo_rotate(cr.get(), M_PI / 2);
            break;
        case 2:
            cairo_translate(cr.get(), w0, h0);
            cairo_rotate(cr.get(), M_PI);
            break;
        case 3:
            cairo_translate(cr.get(), 0, w0);
            cairo_rotate(cr.get(), 3 * M_PI / 2);
            break;
        default:
            break;
        }
        // The flips are set last, so they act on the upright image before it is turned.
        if (e.FlipMode & 1) { // X: mirrored left to right
            cairo_translate(cr.get(), w0, 0);
            cairo_scale(cr.get(), -1, 1);
        }
        if (e.FlipMode & 2) { // Y: upside down
            cairo_translate(cr.get(), 0, h0);
            cairo_scale(cr.get(), 1, -1);
        }
        cairo_set_source_surface(cr.get(), upright.get(), 0, 0);
        // Nearest filtering, so quarter turns and mirrors copy pixels exactly.
        cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
        cairo_paint(cr.get());
        cairo_restore(cr.get());
    }
    // The drawing context is released before the pixels are read.
    cr.reset();
    // Transparency scales the whole result, background included.
    return toOverlay(target.get(), int(all.x), int(all.y), e.Transparency);
}

std::shared_ptr<Overlay> LogoRenderer::RenderPicture(const CQMEffect& e, const LogoTexts& t) {
    if (t.fileName.empty())
        return nullptr;
    GError* raw = nullptr;
    auto picture = Ref<GdkPixbuf>::adopt(gdk_pixbuf_new_from_file(t.fileName.c_str(), &raw));
    // Takes ownership of any load error so it gets freed; a file that fails to load gives no
    // overlay.
    gst::ErrorPtr error(raw);
    if (!picture)
        return nullptr;
    const int w = gdk_pixbuf_get_width(picture.get());
    const int h = gdk_pixbuf_get_height(picture.get());
    const int channels = gdk_pixbuf_get_n_channels(picture.get());
    // Pictures larger than kMaxSide on a side, or not 8 bits per sample, are refused rather than
    // cut.
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide ||
        gdk_pixbuf_get_bits_per_sample(picture.get()) != 8)
        return nullptr;
    auto o = std::make_shared<Overlay>();
    o->x = e.PictureLeft;
    o->y = e.PictureTop;
    o->width = w;
    o->height = h;
    o->argb = PremultiplyPicture(
        gdk_pixbuf_read_pixels(picture.get()), w, h, gdk_pixbuf_get_rowstride(picture.get()),
        channels, e.UseTransparentColor != 0, e.TransparentColor, e.PictureTransparency);
    // An empty pixel result gives no overlay.
    return o->argb.empty() ? nullptr : o;
}

} // namespace tandrel::effects
