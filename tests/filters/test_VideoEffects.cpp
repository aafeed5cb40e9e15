// "Video Effects" inside GStreamer: logos given through IQMEffects drawn into known frames
// pushed through the check harness, and edits between frames.
#include "PluginTest.h"
#include "frames/GifWriter.h"
#include "qm_filters_api.h"

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using plugin_test::Buffer;
using plugin_test::Harness;

constexpr int W = 160, H = 120;

class VideoEffects : public plugin_test::PluginTest {};

// A frame of the given format and size, every byte `value` (a grey in RGB layouts).
struct Frame {
    // Each Frame keeps its own GstVideoInfo, so the readers below and changed() see the output
    // through the same layout the input was made with.
    GstVideoInfo info;
    std::vector<guint8> data;
    Frame(const char* format, int w, int h, guint8 value) {
        // Planar formats such as I420 get all their planes in info.size, so every plane, chroma
        // included, is filled with `value`.
        gst_video_info_set_format(&info, gst_video_format_from_string(format), guint(w), guint(h));
        data.assign(info.size, value);
    }
    // Plane 0 is the only plane of the packed RGB layouts and the luma plane of the YUV ones,
    // which is why the default suits both readers below.
    int stride(int plane = 0) const { return GST_VIDEO_INFO_PLANE_STRIDE(&info, plane); }
    // Colour bytes of an RGB layout at (x, y), as R, G, B.
    std::array<int, 3> rgb(int x, int y) const {
        // COMP_PSTRIDE gives the bytes per pixel (4 for BGRx, 3 for RGB), and the component
        // offsets pick R, G and B inside the pixel. For BGRx these offsets are 2, 1 and 0, so the
        // result is p[2], p[1], p[0].
        const guint8* p = data.data() + y * stride() + x * GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0);
        return {p[GST_VIDEO_INFO_COMP_OFFSET(&info, 0)], p[GST_VIDEO_INFO_COMP_OFFSET(&info, 1)],
                p[GST_VIDEO_INFO_COMP_OFFSET(&info, 2)]};
    }
    // Reads one byte per pixel from the start of data, so it fits only the 8-bit planar YUV
    // layouts, whose luma plane comes first.
    int luma(int x, int y) const { return data[std::size_t(y * stride() + x)]; }
};

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive; empty: all 0
    // Both the default all-zero Box and any inverted box count as empty.
    bool empty() const { return right <= left || bottom <= top; }
};

// EXPECT_EQ on boxes needs this operator, and the printer below shows both boxes when such a check
// fails.
bool operator==(const Box& a, const Box& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
}

// The element with its control, fed frames of one format.
struct Effects {
    Harness h;
    IQMEffects* control = nullptr;
    std::string format;
    // h_ holds the height because `h` is already the harness.
    int w, h_;
    explicit Effects(const char* format_ = "BGRx", int width = W, int height = H)
        : h(gst_harness_new(QMVideoEffectsFactory)), format(format_), w(width), h_(height) {
        control = QueryFilterInterface<IQMEffects>(h->element);
        // The caps must be set before the first push, so every Effects gets them here. The rate is
        // fixed at 25/1 and only the format and size vary.
        const std::string caps = "video/x-raw,format=" + format + ",width=" + std::to_string(w) +
                                 ",height=" + std::to_string(h_) + ",framerate=25/1";
        gst_harness_set_src_caps_str(h.get(), caps.c_str());
    }
    // Each call makes one uniform input frame and pushes a copy of it (gst_buffer_new_memdup
    // copies the bytes). It then pulls the single output buffer and returns that buffer's bytes in
    // the input's layout. The size check catches an element that returns a buffer of a different
    // length.
    Frame push(guint8 value = 0) {
        Frame in(format.c_str(), w, h_, value);
        GstBuffer* b = gst_buffer_new_memdup(in.data.data(), in.data.size());
        EXPECT_EQ(gst_harness_push(h.get(), b), GST_FLOW_OK);
        Buffer out(gst_harness_pull(h.get()));
        // Copying `in` brings along its GstVideoInfo. Only the data is then replaced by the output
        // bytes.
        Frame result = in;
        GstMapInfo map;
        gst_buffer_map(out.get(), &map, GST_MAP_READ);
        EXPECT_EQ(map.size, in.data.size());
        result.data.assign(map.data, map.data + map.size);
        gst_buffer_unmap(out.get(), &map);
        return result;
    }
};

// Where a frame differs from a uniform one of `value` (any byte of the pixel).
Box changed(const Frame& f, guint8 value) {
    // The box starts inverted so that the first differing pixel sets all four edges. 1 << 30 lies
    // above any coordinate, and -1 lies below any.
    Box b{1 << 30, 1 << 30, -1, -1};
    const int w = GST_VIDEO_INFO_WIDTH(&f.info), h = GST_VIDEO_INFO_HEIGHT(&f.info);
    // In YUV frames only luma is compared and chroma is ignored. In RGB layouts the three colour
    // bytes are compared, so a padding byte such as BGRx's x never counts.
    const bool yuv = GST_VIDEO_INFO_IS_YUV(&f.info);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool differs = false;
            if (yuv) {
                differs = f.luma(x, y) != value;
            } else {
                for (int c : f.rgb(x, y))
                    differs = differs || c != value;
            }
            if (differs) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
        }
    }
    // If no pixel differed, right is still -1. Returning Box{} then makes the result empty() and
    // equal to the `{}` that tests expect.
    return b.right < 0 ? Box{} : b;
}

// A text logo record with its texts.
struct TextLogo {
    // The record takes its string handles from `text` and `font` in the constructor. Tests that
    // replace `font` later set e.FontName again from the new handle.
    QMEffectText text, font;
    CQMEffect e;
    TextLogo(int id, const char16_t* words, int left, int top, std::uint32_t colour = 0xFFFFFF)
        : text(words), font(u"DejaVu Sans") {
        e.ID = id;
        e.Enabled = 1;
        e.Text = text.handle();
        e.FontName = font.handle();
        e.FontSize = 14;
        e.TextLeft = left;
        e.TextTop = top;
        e.TextColor = colour;
    }
    // A background box as large as the logo's own box shows that box exactly.
    TextLogo& withBox(std::uint32_t colour) {
        // Only the on flag and the colour are set. BackgroundLeft, Top, Width and Height keep the
        // record's values unless a test sets them. Returning *this lets a test chain the call
        // after construction.
        e.BackgroundOn = 1;
        e.BackgroundColor = colour;
        return *this;
    }
};

TEST_F(VideoEffects, RegisteredByClassIdentifierAndNeverAutoPlugged) {
    // The class identifier string is looked up as it stands, and the factory it maps to must be
    // the effects one.
    EXPECT_STREQ(FilterFactoryForClass("{18d4a02b-46d9-4163-a865-4ba42b569e75}"),
                 QMVideoEffectsFactory);
    GstElementFactory* f = gst_element_factory_find(QMVideoEffectsFactory);
    ASSERT_TRUE(f);
    // GST_RANK_NONE keeps the factory out of autoplugging, so the element appears only when a
    // pipeline names it.
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(f)), guint(GST_RANK_NONE));
    EXPECT_STREQ(gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME),
                 "Video Effects");
    // gst_element_factory_find returns a reference, which must be released here.
    gst_object_unref(f);
}

TEST_F(VideoEffects, WithoutLogosFramesPassUntouched) {
    Effects fx;
    const Frame out = fx.push(77);
    // The frame is filled with 77 and no logo is added, so the output must match 77 at every
    // pixel.
    EXPECT_TRUE(changed(out, 77).empty());
}

// The text's pixels lie inside the box its background would fill, and the box turns with
// the text: rotated a quarter, it is as wide as the upright one is high. Placed by its
// rotated size at the bottom-right corner (position 9), it ends exactly there.
TEST_F(VideoEffects, TextLogoDrawsInsideItsBoxWhichTurnsWithTheText) {
    Effects fx;
    // The first pass draws the text with a blue box and records the box's extent. The box must
    // begin exactly at the text position (10, 20) and, for a word on one line, be wider than it is
    // high.
    TextLogo upright(1, u"Tandrel", 10, 20);
    upright.withBox(0x0000FF);
    fx.control->AddEffect(upright.e);
    const Box box = changed(fx.push(), 0);
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 20);
    const int tw = box.right - box.left, th = box.bottom - box.top;
    EXPECT_GT(tw, th);

    // UpdateEffect with the same ID replaces the record. Only the background changes, so the glyph
    // box can be compared with the box just measured.
    upright.e.BackgroundOn = 0;
    fx.control->UpdateEffect(upright.e);
    const Frame text = fx.push();
    const Box glyphs = changed(text, 0);
    ASSERT_FALSE(glyphs.empty());
    EXPECT_GE(glyphs.left, box.left);
    EXPECT_GE(glyphs.top, box.top);
    EXPECT_LE(glyphs.right, box.right);
    EXPECT_LE(glyphs.bottom, box.bottom);

    for (int rotation : {1, 3}) {
        SCOPED_TRACE("rotation " + std::to_string(rotation));
        // The turned logo has swapped sides: th wide and tw high. For example, if tw = 60 and th =
        // 17, it starts at (143, 60) and must fill exactly (143, 60)-(160, 120).
        TextLogo turned(1, u"Tandrel", W - th, H - tw);
        turned.withBox(0x0000FF);
        turned.e.RotationMode = rotation;
        fx.control->UpdateEffect(turned.e);
        EXPECT_EQ(changed(fx.push(), 0), (Box{W - th, H - tw, W, H}));
    }
}

TEST_F(VideoEffects, RotationsAndFlipsTurnTheSamePixels) {
    // An "L"-shaped mark: which corner holds the foot tells the orientation.
    Effects fx;
    TextLogo mark(1, u"L", 40, 30);
    mark.e.FontSize = 30;
    fx.control->AddEffect(mark.e);
    // The upright frame is taken before any background is switched on, so it holds only the glyph
    // pixels.
    const Frame upright = fx.push();
    const Box b = changed(upright, 0);
    ASSERT_FALSE(b.empty());
    // Only the first colour byte is compared. White text on black differs there as 255 against 0.
    auto at = [](const Frame& f, int x, int y) { return f.rgb(x, y)[0]; };
    struct Case {
        int rotation, flip;
        // Where upright pixel (x, y) of the box ends up, relative to the box's new origin.
        int (*mapX)(int x, int y, int w, int h);
        int (*mapY)(int x, int y, int w, int h);
    } cases[] = {
        {2, 0, [](int x, int, int w, int) { return w - 1 - x; },
         [](int, int y, int, int h) { return h - 1 - y; }},
        {0, 1, [](int x, int, int w, int) { return w - 1 - x; },
         [](int, int y, int, int) { return y; }},
        {0, 2, [](int x, int, int, int) { return x; },
         [](int, int y, int, int h) { return h - 1 - y; }},
        {0, 3, [](int x, int, int w, int) { return w - 1 - x; },
         [](int, int y, int, int h) { return h - 1 - y; }},
        {1, 0, [](int, int y, int, int h) { return h - 1 - y; },
         [](int x, int, int, int) { return x; }},
    };
    // The whole logo box, measured with its background.
    mark.withBox(0x00FF00);
    fx.control->UpdateEffect(mark.e);
    const Box whole = changed(fx.push(), 0);
    // Switching BackgroundOn off reaches the element only with the UpdateEffect call inside the
    // loop, so every turned frame is drawn without the box.
    mark.e.BackgroundOn = 0;
    const int bw = whole.right - whole.left, bh = whole.bottom - whole.top;
    for (const Case& c : cases) {
        SCOPED_TRACE("rotation " + std::to_string(c.rotation) + " flip " + std::to_string(c.flip));
        mark.e.RotationMode = c.rotation;
        mark.e.FlipMode = c.flip;
        fx.control->UpdateEffect(mark.e);
        const Frame turned = fx.push();
        int wrong = 0;
        // Every upright pixel of the measured box is compared with the pixel it should map to. For
        // rotation 2 with bw = 20 and bh = 30, upright (0, 0) must land at box-relative (19, 29).
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x)
                wrong +=
                    at(upright, whole.left + x, whole.top + y) !=
                    at(turned, whole.left + c.mapX(x, y, bw, bh), whole.top + c.mapY(x, y, bw, bh));
        EXPECT_EQ(wrong, 0);
    }
}

// Colour bytes land where each layout keeps them; 4:2:0 frames get the same colour in
// their own terms.
TEST_F(VideoEffects, EveryFrameLayoutGetsTheSameColours) {
    struct Case {
        const char* format;
    } cases[] = {{"BGRx"}, {"RGBx"}, {"xRGB"}, {"ABGR"}, {"BGR"}, {"RGB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Effects fx(c.format);
        // Empty text draws only the background, whose place and size come from the Background
        // fields. Its box is therefore left 5, top 6 and right 5 + 10 = 15, bottom 6 + 4 = 10.
        TextLogo red(1, u"", 0, 0);
        red.withBox(0x0000FF); // red in 0x00BBGGRR
        red.e.BackgroundLeft = 5;
        red.e.BackgroundTop = 6;
        red.e.BackgroundWidth = 10;
        red.e.BackgroundHeight = 4;
        fx.control->AddEffect(red.e);
        const Frame out = fx.push(0);
        EXPECT_EQ(changed(out, 0), (Box{5, 6, 15, 10}));
        // rgb() reads through each layout's component offsets. So (255, 0, 0) proves that the
        // element wrote red into the R slot for every packed order, 3-byte and 4-byte alike.
        EXPECT_EQ(out.rgb(7, 7), (std::array<int, 3>{255, 0, 0}));
    }
    for (const char* format : {"I420", "YV12", "NV12"}) {
        SCOPED_TRACE(format);
        Effects fx(format);
        TextLogo white(1, u"", 0, 0);
        white.withBox(0xFFFFFF);
        white.e.BackgroundLeft = 3; // odd edges share chroma with their neighbours
        white.e.BackgroundTop = 5;
        white.e.BackgroundWidth = 9;
        white.e.BackgroundHeight = 7;
        fx.control->AddEffect(white.e);
        const Frame out = fx.push(16); // black luma; chroma 16 too, far from white's 128
        // The exclusive edges are 3 + 9 = 12 and 5 + 7 = 12. Studio-range white has luma 235.
        EXPECT_EQ(changed(out, 16), (Box{3, 5, 12, 12}));
        EXPECT_EQ(out.luma(6, 8), 235);
        // Chroma of a block the box covers whole is white's.
        const GstVideoInfo& i = out.info;
        const int plane = 1;
        // In plane 1, row 3 and block 2 cover luma rows 6–7 and columns 4–5, which lie wholly
        // inside the box's x 3..11 and y 5..11. For NV12, whose plane 1 interleaves two chroma
        // bytes, COMP_PSTRIDE is 2, so block 2 starts at byte 4.
        const guint8* u = out.data.data() + GST_VIDEO_INFO_PLANE_OFFSET(&i, plane) +
                          3 * GST_VIDEO_INFO_PLANE_STRIDE(&i, plane) +
                          2 * GST_VIDEO_INFO_COMP_PSTRIDE(&i, 1);
        EXPECT_NEAR(*u, 128, 1);
    }
}

TEST_F(VideoEffects, TransparencyBlendsWithTheFrame) {
    struct Case {
        int transparency;
        guint8 frame;
        std::uint32_t colour;
        int expected;
    } cases[] = {{255, 100, 0xC8C8C8, 200}, {128, 0, 0xFFFFFF, 128},   {128, 100, 0xC8C8C8, 150},
                 {0, 100, 0xFFFFFF, 100},   {999, 100, 0xC8C8C8, 200}, // out of range: opaque
                 {-5, 100, 0xC8C8C8, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE("transparency " + std::to_string(c.transparency));
        Effects fx;
        TextLogo box(1, u"", 0, 0);
        box.withBox(c.colour);
        box.e.BackgroundLeft = 10;
        box.e.BackgroundTop = 10;
        box.e.BackgroundWidth = 20;
        box.e.BackgroundHeight = 20;
        box.e.Transparency = c.transparency;
        fx.control->AddEffect(box.e);
        const Frame out = fx.push(c.frame);
        // The green byte inside the 10..30 box shows the blend. Pixel (5, 5) lies outside the box
        // and must keep the frame's value exactly.
        EXPECT_NEAR(out.rgb(15, 15)[1], c.expected, 1);
        EXPECT_EQ(out.rgb(5, 5)[1], c.frame);
    }
}

TEST_F(VideoEffects, TheAutomaticBackgroundColourDrawsNoBox) {
    Effects fx;
    TextLogo plain(1, u"Tandrel", 10, 20);
    fx.control->AddEffect(plain.e);
    const Frame without = fx.push();
    // 0xFFFFFE must leave the frame byte-identical to having no background. The neighbouring
    // 0xFFFFFD must draw something different.
    plain.withBox(0xFFFFFE);
    fx.control->UpdateEffect(plain.e);
    EXPECT_EQ(fx.push().data, without.data);
    plain.withBox(0xFFFFFD);
    fx.control->UpdateEffect(plain.e);
    EXPECT_NE(fx.push().data, without.data);
}

// Fills, borders and gradients each change what is drawn and keep it inside the box.
TEST_F(VideoEffects, BorderAndGradientModesDrawInsideTheBox) {
    Effects fx;
    TextLogo logo(1, u"Ab", 30, 30, 0x00FFFF);
    logo.e.FontSize = 24;
    logo.e.BorderColor1 = 0xFF0000;
    logo.e.BorderColor2 = 0x00FF00;
    logo.e.BorderSize1 = 2;
    logo.e.BorderSize2 = 3;
    std::vector<std::vector<guint8>> seen;
    // Gradient -1 means no gradient and runs with each of the eight border modes. Gradients 0–3
    // run only with border 0, which gives twelve settings. Each setting's frame must differ from
    // all of the earlier ones.
    for (int gradient = -1; gradient < 4; ++gradient) {
        for (int border = 0; border < 8; ++border) {
            if (gradient >= 0 && border > 0)
                continue;
            SCOPED_TRACE("gradient " + std::to_string(gradient) + " border " +
                         std::to_string(border));
            logo.e.GradientOn = gradient >= 0;
            logo.e.GradientMode = std::max(gradient, 0);
            logo.e.GradientColor1 = 0xFF0000;
            logo.e.GradientColor2 = 0x0000FF;
            logo.e.BorderMode = std::uint8_t(border);
            logo.e.BackgroundOn = 1;
            logo.e.BackgroundColor = 0x404040;
            // On the first pass no record with this ID exists yet, so the update is refused and
            // the record is added instead.
            if (fx.control->UpdateEffect(logo.e) != S_OK)
                fx.control->AddEffect(logo.e);
            // The box is measured with a dark background on. That background is then switched off
            // so the drawing can be checked against the box.
            const Box box = changed(fx.push(), 0);
            logo.e.BackgroundOn = 0;
            fx.control->UpdateEffect(logo.e);
            const Frame out = fx.push();
            const Box drawn = changed(out, 0);
            ASSERT_FALSE(drawn.empty());
            EXPECT_GE(drawn.left, box.left);
            EXPECT_GE(drawn.top, box.top);
            EXPECT_LE(drawn.right, box.right);
            EXPECT_LE(drawn.bottom, box.bottom);
            for (const auto& earlier : seen)
                EXPECT_NE(out.data, earlier);
            seen.push_back(out.data);
        }
    }
}

// Nothing wrong is drawn and nothing is written outside the frame, whatever the record
// holds; logos partly off the frame are cut at its edges.
TEST_F(VideoEffects, OutOfRangeRecordsAndLogosOffTheFrame) {
    struct Case {
        const char* what;
        void (*edit)(CQMEffect&);
        Box expected; // empty: only "inside the frame" is checked
    } cases[] = {
        {"partly off the top left",
         [](CQMEffect& e) {
             // A 20×20 background at (-10, -5) keeps only x 0..10 and y 0..15 inside the frame.
             e.BackgroundLeft = -10;
             e.BackgroundTop = -5;
         },
         {0, 0, 10, 15}},
        {"partly off the bottom right",
         [](CQMEffect& e) {
             e.BackgroundLeft = W - 4;
             e.BackgroundTop = H - 6;
         },
         {W - 4, H - 6, W, H}},
        {"wholly off", [](CQMEffect& e) { e.BackgroundLeft = W + 100; }, {}},
        {"far off", [](CQMEffect& e) { e.BackgroundLeft = -2147483647 - 1; }, {}},
        {"modes out of range",
         [](CQMEffect& e) {
             e.RotationMode = 17;
             e.FlipMode = -3;
             e.GradientOn = 1;
             e.GradientMode = 99;
             e.BorderMode = 200;
             e.BorderSize1 = 1 << 30;
             e.FontSize = -4;
         },
         {}},
        {"huge box",
         [](CQMEffect& e) {
             e.BoxWidth = 1 << 30;
             e.BoxHeight = -7;
             e.BackgroundWidth = 1 << 30;
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Effects fx;
        TextLogo logo(1, u"Tandrel", 20, 20);
        logo.withBox(0xFFFFFF);
        logo.e.BackgroundWidth = 20;
        logo.e.BackgroundHeight = 20;
        logo.e.BackgroundLeft = 20;
        logo.e.BackgroundTop = 20;
        c.edit(logo.e);
        // The text follows the background's position, and Text = 0 first draws the background
        // alone, so the expected boxes are background boxes.
        logo.e.TextLeft = logo.e.BackgroundLeft;
        logo.e.TextTop = logo.e.BackgroundTop;
        logo.e.Text = 0;
        // AddEffect must accept every record, whatever it holds.
        EXPECT_EQ(fx.control->AddEffect(logo.e), S_OK);
        const Frame out = fx.push(0);
        if (!c.expected.empty()) {
            EXPECT_EQ(changed(out, 0), c.expected);
        }
        // With text as well: the frame keeps its size (the harness checks the buffer).
        logo.e.Text = logo.text.handle();
        fx.control->UpdateEffect(logo.e);
        fx.push(0);
    }
}

TEST_F(VideoEffects, AFontTheMachineLacksDrawsWithTheDefaultFace) {
    Effects fx;
    TextLogo known(1, u"Tandrel", 10, 10);
    // Assigning a new QMEffectText replaces the string, so FontName is taken again from the new
    // handle.
    known.font = QMEffectText(u"Sans");
    known.e.FontName = known.font.handle();
    fx.control->AddEffect(known.e);
    const Frame withDefault = fx.push();
    TextLogo unknown(1, u"Tandrel", 10, 10);
    unknown.font = QMEffectText(u"No Such Font Family 12345");
    unknown.e.FontName = unknown.font.handle();
    fx.control->UpdateEffect(unknown.e);
    const Frame fallback = fx.push();
    EXPECT_FALSE(changed(fallback, 0).empty());
    // A missing family must be drawn byte-for-byte like the default "Sans" face, and it must still
    // draw something.
    EXPECT_EQ(fallback.data, withDefault.data);
}

// A picture logo: left half red, right half white, the white keyed out.
struct Picture {
    // The directory and its files last as long as the Picture. In the test the Picture is declared
    // before the Effects, so the file outlives the element that reads it.
    QTemporaryDir dir;
    QString write(const char* extension) {
        // The 8×6 picture has columns 0–3 red and columns 4–7 white.
        QImage image(8, 6, QImage::Format_RGB888);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                image.setPixel(x, y, x < 4 ? qRgb(255, 0, 0) : qRgb(255, 255, 255));
        const QString path = dir.filePath(QStringLiteral("logo.") + QLatin1String(extension));
        if (QLatin1String(extension) == QLatin1String("gif")) {
            // GIF goes through tandrel::gif::EncodeGif from the RGB888 bits and the line stride.
            // The other formats go through QImage::save, which takes the format from the file
            // suffix, at quality 100.
            const auto gif = tandrel::gif::EncodeGif(image.constBits(), 8, 6, image.bytesPerLine());
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(reinterpret_cast<const char*>(gif.data()), qint64(gif.size()));
        } else {
            image.save(path, nullptr, 100);
        }
        return path;
    }
};

TEST_F(VideoEffects, PictureLogosWithTheirTransparentColourSeeThrough) {
    struct Case {
        const char* extension;
        int tolerance; // JPEG keeps colours only roughly
    } cases[] = {{"png", 0}, {"bmp", 0}, {"gif", 0}, {"jpg", 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        Picture picture;
        QMEffectText file(picture.write(c.extension).toStdU16String());
        Effects fx;
        CQMEffect e;
        e.Kind = 1;
        e.ID = 4;
        e.Enabled = 1;
        e.PictureFileName = file.handle();
        e.PictureLeft = 20;
        e.PictureTop = 30;
        e.PictureTransparency = 255;
        e.TransparentColor = 0xFFFFFF;
        e.UseTransparentColor = 0;
        fx.control->AddEffect(e);
        Frame out = fx.push(100);
        // At (20, 30), pixel (21, 31) falls in the red half and (26, 31) in the white half. The
        // whole 8×6 picture must show as (20, 30)-(28, 36).
        EXPECT_NEAR(out.rgb(21, 31)[0], 255, c.tolerance);
        EXPECT_NEAR(out.rgb(26, 31)[1], 255, c.tolerance);
        EXPECT_EQ(changed(out, 100), (Box{20, 30, 28, 36}));
        if (c.tolerance)
            continue; // a keyed colour must match exactly
        e.UseTransparentColor = 1;
        fx.control->UpdateEffect(e);
        out = fx.push(100);
        EXPECT_EQ(out.rgb(21, 31), (std::array<int, 3>{255, 0, 0}));
        // Once white is keyed out, only the red columns 20..23 change the frame.
        EXPECT_EQ(changed(out, 100), (Box{20, 30, 24, 36}));
        e.PictureTransparency = 128;
        fx.control->UpdateEffect(e);
        EXPECT_NEAR(fx.push(100).rgb(21, 31)[0], 178, 1); // 100 + (255 - 100) / 2
    }
}

TEST_F(VideoEffects, AMissingOrUnreadablePictureDrawsNothing) {
    QTemporaryDir dir;
    // One path names no file and the other names a file that holds text. Both records are
    // accepted, yet both must draw nothing and leave the element's "logos" count at 0.
    QFile junk(dir.filePath(QStringLiteral("junk.png")));
    junk.open(QIODevice::WriteOnly);
    junk.write("not a picture");
    junk.close();
    for (const QString& path : {dir.filePath(QStringLiteral("missing.png")), junk.fileName()}) {
        Effects fx;
        QMEffectText file(path.toStdU16String());
        CQMEffect e;
        e.Kind = 1;
        e.ID = 4;
        e.Enabled = 1;
        e.PictureFileName = file.handle();
        e.PictureTransparency = 255;
        EXPECT_EQ(fx.control->AddEffect(e), S_OK);
        EXPECT_TRUE(changed(fx.push(9), 9).empty());
        int logos = -1;
        g_object_get(fx.h->element, "logos", &logos, nullptr);
        EXPECT_EQ(logos, 0);
    }
}

// Edits between frames: the next frame shows them; disabling and deleting remove the logo;
// an update of an ID the filter does not hold is refused.
TEST_F(VideoEffects, EditsReachTheNextFrame) {
    Effects fx;
    TextLogo logo(2, u"One", 10, 10);
    // An ID that was never added is refused with E_INVALIDARG, and the frame stays untouched.
    EXPECT_EQ(fx.control->UpdateEffect(logo.e), E_INVALIDARG);
    EXPECT_TRUE(changed(fx.push(), 0).empty());
    fx.control->AddEffect(logo.e);
    const Frame one = fx.push();
    EXPECT_FALSE(changed(one, 0).empty());
    TextLogo two(2, u"Two", 10, 10);
    // An update with the same ID and new text must be accepted and must change the frame.
    EXPECT_EQ(fx.control->UpdateEffect(two.e), S_OK);
    const Frame second = fx.push();
    EXPECT_FALSE(changed(second, 0).empty());
    EXPECT_NE(second.data, one.data);
    two.e.Enabled = 0;
    fx.control->UpdateEffect(two.e);
    EXPECT_TRUE(changed(fx.push(), 0).empty());
    two.e.Enabled = 1;
    fx.control->UpdateEffect(two.e);
    // Enabling the record again must give exactly the frame it drew before.
    EXPECT_EQ(fx.push().data, second.data);
    fx.control->DeleteEffect(2);
    EXPECT_TRUE(changed(fx.push(), 0).empty());
    // Once deleted, the ID counts as unknown again.
    EXPECT_EQ(fx.control->UpdateEffect(two.e), E_INVALIDARG);
}

// Edits from another thread while frames flow: every frame is one of the two pictures,
// never a mix.
TEST_F(VideoEffects, EditsWhileFramesFlowNeverTear) {
    Effects fx;
    // Both records cover the whole frame with one ID, one white and one black. A frame drawn
    // partly from each would show different colours at its opposite corners.
    TextLogo a(1, u"", 0, 0);
    a.withBox(0xFFFFFF);
    a.e.BackgroundWidth = W;
    a.e.BackgroundHeight = H;
    TextLogo b = TextLogo(1, u"", 0, 0);
    b.withBox(0x000000);
    b.e.BackgroundWidth = W;
    b.e.BackgroundHeight = H;
    fx.control->AddEffect(a.e);
    std::atomic<bool> done{false};
    // The editor keeps swapping the two records until `done` is set. It is joined before `fx` goes
    // out of scope, which it captures by reference.
    std::thread editor([&] {
        for (int i = 0; !done; ++i)
            fx.control->UpdateEffect(i % 2 ? a.e : b.e);
    });
    int mixed = 0;
    for (int i = 0; i < 40; ++i) {
        const Frame f = fx.push(100);
        const int first = f.rgb(0, 0)[0], last = f.rgb(W - 1, H - 1)[0];
        mixed += first != last;
    }
    done = true;
    editor.join();
    EXPECT_EQ(mixed, 0);
}

TEST_F(VideoEffects, PropertiesDrawTheirOwnLogosForGstLaunch) {
    Effects fx;
    // These element properties draw a logo without IQMEffects.
    g_object_set(fx.h->element, "text", "Tandrel", "font-size", 12, "text-left", 5, "text-top", 6,
                 "text-color", 0xFF0000u, nullptr);
    const Frame out = fx.push();
    const Box b = changed(out, 0);
    ASSERT_FALSE(b.empty());
    EXPECT_GE(b.left, 5);
    EXPECT_GE(b.top, 6);
    // Every pixel of the changed box, background included, must have zero green and blue. So
    // text-color 0xFF0000 arrives as pure red, unlike the record's 0x00BBGGRR order.
    int redOnly = 0;
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x)
            redOnly += out.rgb(x, y)[1] == 0 && out.rgb(x, y)[2] == 0;
    EXPECT_EQ(redOnly, (b.right - b.left) * (b.bottom - b.top));
    // Setting empty text removes the property logo.
    g_object_set(fx.h->element, "text", "", nullptr);
    EXPECT_TRUE(changed(fx.push(), 0).empty());
}

} // namespace
