// Control interfaces of our filter libraries, shared by the filters and the engine.
//
// The filters are GStreamer elements. The engine makes one by its factory name (the class
// identifier maps to it through `FilterFactoryForClass`), then asks it for its control
// interface with `QueryFilterInterface<IQMResize>(element)`. The interface belongs to the
// element and lives exactly as long as it; hold a reference to the element, not to the
// interface. Every setting is also a GObject property of the element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <gst/gst.h>
#include <mutex>
#include <string>
#include <unordered_map>

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_INVALIDARG = std::int32_t(0x80070057u);

// The resizer.
inline constexpr const char CLSID_QMVideoResizer[] = "{CE3C7546-D1DF-451E-BCBB-8DFCAACAF319}";
inline constexpr const char IID_IQMResize[] = "{939D63F1-74D4-41CF-B9F4-30C002D5636B}";
inline constexpr const char QMVideoResizerFriendlyName[] = "Quillmoor Video Resizer";
inline constexpr const char QMVideoResizerFactory[] = "qmvideoresizer";

class IQMResize {
public:
    // Output frame size; both change together.
    virtual HRESULT put_Resolution(std::int32_t width, std::int32_t height) = 0;
    // `mode` is a `TQMResizeMode` value, kept as given.
    virtual HRESULT put_ResizeMode(std::int32_t mode, std::int32_t letterbox) = 0;
    // Margins of the picture as displayed.
    virtual HRESULT put_Crop(std::int32_t left, std::int32_t top, std::int32_t right,
                             std::int32_t bottom) = 0;

protected:
    ~IQMResize() = default;
};

// The deinterlacer.
inline constexpr const char CLSID_NQDeinterlace[] = "{46E281B9-4143-4BCA-A8D5-0ED5F03A923C}";
inline constexpr const char IID_INQDeinterlace[] = "{F72C046D-FAD8-44FF-9A1D-2C68BD0EF768}";
inline constexpr const char NQDeinterlaceFriendlyName[] = "NQ Deinterlace";
inline constexpr const char NQDeinterlaceFactory[] = "nqdeinterlace";

class INQDeinterlace {
public:
    virtual HRESULT put_ShowMotion(std::int32_t showMotion) = 0;
    // A `TQMInterpolationMode` value: 0 blend, 1 linear, 2 cubic.
    virtual HRESULT put_InterpolationMode(std::int32_t mode) = 0;
    // 0 frame, 1 field, 2 field and frame.
    virtual HRESULT put_DifferencingMode(std::int32_t mode) = 0;
    // The motion threshold becomes `threshold` + 10.
    virtual HRESULT put_Threshold(std::int32_t threshold) = 0;
    virtual HRESULT put_SceneChangeThreshold(std::int32_t percent) = 0;
    virtual HRESULT put_Denoise(std::int32_t denoise) = 0;
    virtual HRESULT put_DeinterlaceAll(std::int32_t all) = 0;

protected:
    ~INQDeinterlace() = default;
};

// The screen source.
inline constexpr const char CLSID_QMScreenCapture[] = "{C43217C5-D5B9-4499-8BBF-C393635789FD}";
inline constexpr const char IID_IQMScreenCapture[] = "{259E0009-9963-4A71-91AE-34B96D75486F}";
inline constexpr const char QMScreenCaptureFriendlyName[] = "Quillmoor Screen Capture 3";
inline constexpr const char QMScreenCaptureFactory[] = "qmscreencapture";

class IQMScreenCapture {
public:
    // Frames per second of the stream; takes effect at the next start.
    virtual HRESULT put_FrameRate(double framesPerSecond) = 0;
    // Screen pixels, right and bottom exclusive. While running, a rectangle of
    // the running size moves the capture at once; another size waits for the
    // next start. A rectangle narrower or shorter than one pixel means the whole
    // screen; parts off the screen are black.
    virtual HRESULT put_CaptureRect(std::int32_t left, std::int32_t top, std::int32_t right,
                                    std::int32_t bottom) = 0;
    // Draw the pointer into the frames; acts at once.
    virtual HRESULT put_GrabMouseCursor(std::int32_t grab) = 0;
    // Size of the primary display (the whole screen when there is no primary
    // output); E_FAIL-like (non-zero) when no display can be opened.
    virtual HRESULT get_DisplaySize(std::int32_t* width, std::int32_t* height) = 0;
    // Frames produced and frames skipped because capture fell behind, both since
    // the last start.
    virtual HRESULT get_FrameCounts(std::uint64_t* produced, std::uint64_t* dropped) = 0;

protected:
    ~IQMScreenCapture() = default;
};

// The ASF writer ("WM ASF Writer"): Windows Media video and audio into an ASF file.
inline constexpr const char CLSID_WMAsfWriter[] = "{7C23220E-55BB-11D3-8B16-00C04FB6BD3D}";
inline constexpr const char IID_IQMAsfWriter[] = "{45086030-F7E4-486A-B504-826BB5792A3B}";
inline constexpr const char QMAsfWriterFriendlyName[] = "WM ASF Writer";
inline constexpr const char QMAsfWriterFactory[] = "qmasfwriter";

class IQMAsfWriter {
public:
    // Takes the streams from a Windows Media profile: the bytes of a .prx
    // file (UTF-16LE XML). Non-zero when they hold no usable profile, with the
    // reason in `why` (when given; cut to `whySize`); the writer then keeps the
    // profile it had (at first its own: the pictures at the size and rate they
    // come in, sound as 44.1 kHz stereo). Acts on the next start.
    virtual HRESULT ConfigureFilterUsingProfile(const void* bytes, std::size_t size, char* why,
                                                std::size_t whySize) = 0;

protected:
    ~IQMAsfWriter() = default;
};

// The DV multiplexer ("DV Muxer"): DV video with its sound in the frames
// (type-1 DV); a "video" input and a requested "audio" input.
inline constexpr const char CLSID_DVMux[] = "{129D7E40-C10D-11D0-AFB9-00AA00B67A42}";
inline constexpr const char QMDvMuxFriendlyName[] = "DV Muxer";
inline constexpr const char QMDvMuxFactory[] = "qmdvmux";

// The FLV writer ("VHFLVWriter"): Flash video with MP3 sound into an FLV file.
inline constexpr const char IID_IVHFLVWriter[] = "{AD53C322-17C4-41CE-99C4-FBBA1C685BC1}";
inline constexpr const char VHFLVWriterFriendlyName[] = "VHFLVWriter";
inline constexpr const char VHFLVWriterFactory[] = "vhflvwriter";

// Sound settings: bit rate in kbit/s, and the FLV audio tag's rate and
// channel bits (4 for 11025 Hz, 8 for 22050 Hz, 12 for 44100 Hz; plus 1 for
// stereo).
struct CVHFLVAudioSettings {
    std::int32_t Bitrate;
    std::int32_t Flags;
};

// Picture settings: bit rate in kbit/s.
struct CVHFLVVideoSettings {
    std::int32_t Bitrate;
};

class IVHFLVWriter {
public:
    virtual HRESULT put_VideoSettings(const CVHFLVVideoSettings* settings) = 0;
    virtual HRESULT put_AudioSettings(const CVHFLVAudioSettings* settings) = 0;

protected:
    ~IVHFLVWriter() = default;
};

// The motion detector.
inline constexpr const char CLSID_QMMotionDetection[] = "{611860D8-9FCB-44B6-BB11-E63B52160207}";
inline constexpr const char IID_IQMMotDetConfig[] = "{1B9F69B4-5A9E-4989-BD14-6BF06DCEC0D7}";
inline constexpr const char QMMotionDetectionFriendlyName[] = "Quillmoor Motion Detection";
inline constexpr const char QMMotionDetectionFactory[] = "qmmotiondetection";

// Called on the streaming thread after each comparison, with the matrix of cell
// levels (column by column, `matrixWidth` groups of `matrixHeight` bytes, valid
// only during the call), whether it compares with an earlier frame, and the
// highest cell level. The sides are those the filter measured with, which may
// differ from the last ones set while a change travels to the streaming thread.
using QMMotionCallback = HRESULT (*)(void* context, const std::uint8_t* matrix, std::int32_t valid,
                                     std::int32_t level, std::int32_t matrixWidth,
                                     std::int32_t matrixHeight);

class IQMMotDetConfig {
public:
    // Once this returns, the previous callback is neither running nor called
    // again. The callback must not wait for the thread that sets it.
    virtual HRESULT put_Callback(QMMotionCallback callback) = 0;
    virtual HRESULT put_Enabled(std::int32_t enabled) = 0;
    virtual HRESULT put_HighlightEnabled(std::int32_t enabled) = 0;
    // RGB, red in the low byte.
    virtual HRESULT put_HighlightColor(std::int32_t color) = 0;
    // Cells from this level on are painted.
    virtual HRESULT put_HighlightThreshold(std::int32_t level) = 0;
    // Sides of the matrix, each clamped to 1..256.
    virtual HRESULT put_MatrixWidth(std::int32_t cells) = 0;
    virtual HRESULT put_MatrixHeight(std::int32_t cells) = 0;
    virtual HRESULT put_DropFramesEnabled(std::int32_t enabled) = 0;
    // Frames whose level is below it are dropped.
    virtual HRESULT put_DropFramesThreshold(std::int32_t level) = 0;
    // Frames left out between two comparisons.
    virtual HRESULT put_FrameInterval(std::int32_t frames) = 0;
    // Greyscale is compared when none is chosen.
    virtual HRESULT put_CompareChannels(std::int32_t red, std::int32_t green, std::int32_t blue,
                                        std::int32_t greyscale) = 0;
    virtual HRESULT put_CallbackContext(void* context) = 0;

protected:
    ~IQMMotDetConfig() = default;
};

// The effects filter: text and picture logos drawn into the frames.
inline constexpr const char CLSID_QMVideoEffects[] = "{18D4A02B-46D9-4163-A865-4BA42B569E75}";
inline constexpr const char IID_IQMEffects[] = "{CDD229FD-8ACB-4793-A5BE-01AEC865CDBA}";
inline constexpr const char QMVideoEffectsFriendlyName[] = "Video Effects";
inline constexpr const char QMVideoEffectsFactory[] = "qmvideoeffects";

// Texts of an effect record live in one table per process. The record has 32-bit fields
// for them, too narrow for a pointer on 64-bit machines, so it carries a handle; whoever
// fills a record owns its handles (see `QMEffectText`) and the filter copies the texts it
// is given. Handle 0 is the empty text. Any thread.
class IQMEffectTexts {
public:
    virtual std::uint32_t Add(const std::u16string& text) = 0;
    virtual void Release(std::uint32_t handle) = 0;
    // Empty for 0 or a handle that was released.
    virtual std::u16string Text(std::uint32_t handle) const = 0;

protected:
    ~IQMEffectTexts() = default;
};

namespace tandrel::effects_detail {
class TextTable final : public IQMEffectTexts {
public:
    std::uint32_t Add(const std::u16string& text) override {
        if (text.empty())
            return 0;
        std::lock_guard guard(lock_);
        do
            ++last_;
        while (last_ == 0 || texts_.count(last_));
        texts_.emplace(last_, text);
        return last_;
    }
    void Release(std::uint32_t handle) override {
        std::lock_guard guard(lock_);
        texts_.erase(handle);
    }
    std::u16string Text(std::uint32_t handle) const override {
        std::lock_guard guard(lock_);
        auto it = texts_.find(handle);
        return it == texts_.end() ? std::u16string() : it->second;
    }

private:
    mutable std::mutex lock_;
    std::uint32_t last_ = 0;
    std::unordered_map<std::uint32_t, std::u16string> texts_;
};
} // namespace tandrel::effects_detail

// The process's text table. The engine and the filter plugin are separate binaries, each
// with its own copy of this function, so the table hangs on a type GLib keeps once per
// process; with GStreamer started, its registry's lock makes the first creation a single
// one. Never freed: texts may be released by objects that outlive GStreamer.
inline IQMEffectTexts& QMEffectTexts() {
    static IQMEffectTexts* table = [] {
        const GQuark key = g_quark_from_static_string("tandrel-effect-texts");
        GstRegistry* registry = gst_is_initialized() ? gst_registry_get() : nullptr;
        if (registry)
            GST_OBJECT_LOCK(registry);
        auto* found = static_cast<IQMEffectTexts*>(g_type_get_qdata(G_TYPE_OBJECT, key));
        if (!found) {
            found = new tandrel::effects_detail::TextTable;
            g_type_set_qdata(G_TYPE_OBJECT, key, found);
        }
        if (registry)
            GST_OBJECT_UNLOCK(registry);
        return found;
    }();
    return *table;
}

// One handle of the text table, released with its holder.
class QMEffectText {
public:
    QMEffectText() = default;
    explicit QMEffectText(const std::u16string& text) : handle_(QMEffectTexts().Add(text)) {}
    QMEffectText(const QMEffectText& other) : QMEffectText(other.text()) {}
    QMEffectText& operator=(const QMEffectText& other) {
        if (this != &other)
            *this = QMEffectText(other.text());
        return *this;
    }
    QMEffectText(QMEffectText&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
    QMEffectText& operator=(QMEffectText&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~QMEffectText() {
        if (handle_)
            QMEffectTexts().Release(handle_);
    }
    std::uint32_t handle() const { return handle_; }
    std::u16string text() const { return handle_ ? QMEffectTexts().Text(handle_) : u""; }

private:
    std::uint32_t handle_ = 0;
};

// One logo as the engine hands it to the filter: 256 bytes, little-endian, flags as
// bytes, every byte not named 0. Colours are 0x00BBGGRR (red in the low byte).
struct CQMEffect {
    std::uint8_t Kind = 0; // 0 text logo, 1 picture logo
    std::uint8_t reserved0[3] = {};
    std::int32_t ID = 0;
    std::uint8_t Enabled = 0;
    std::uint8_t reserved1[7] = {};
    std::int64_t Value1 = 0;
    std::int64_t Value2 = 0;
    std::uint8_t reserved2[56] = {};
    std::int32_t TextLeft = 0;
    std::int32_t TextTop = 0;
    std::uint8_t DrawingFlag = 1;
    std::uint8_t reserved3[3] = {};
    std::uint32_t Text = 0;     // text table handle
    std::uint32_t FontName = 0; // text table handle; 0 draws with "Arial"
    std::int32_t FontSize = 32; // points
    std::uint8_t Italic = 0;
    std::uint8_t Bold = 0;
    std::uint8_t Underline = 0;
    std::uint8_t StrikeOut = 0;
    std::uint32_t TextColor = 0;
    std::int32_t DrawingOption1 = 0;
    std::uint8_t DrawingOption3 = 0;
    std::uint8_t DrawingOption2 = 0;
    std::uint8_t reserved4[2] = {};
    std::int32_t DrawingOption4 = 0;
    std::int32_t DrawingOption6 = 0;
    std::int32_t DrawingOption5 = 0;
    std::int32_t BoxWidth = 0; // 0: as the text needs
    std::int32_t BoxHeight = 0;
    std::int32_t RotationMode = 0;   // 0, 90, 180, 270 degrees clockwise
    std::int32_t FlipMode = 0;       // none, X, Y, X and Y
    std::int32_t Transparency = 255; // 255 opaque
    std::uint8_t GradientOn = 0;
    std::uint8_t reserved5[3] = {};
    std::int32_t GradientMode = 0; // horizontal, vertical, forward and backward diagonal
    std::uint32_t GradientColor1 = 0;
    std::uint32_t GradientColor2 = 0;
    std::uint8_t BorderMode =
        0; // none, inner, outer, both, embossed, outline, filled outline, halo
    std::uint8_t reserved6[3] = {};
    std::uint32_t BorderColor1 = 0; // inner
    std::uint32_t BorderColor2 = 0; // outer
    std::int32_t BorderSize1 = 1;
    std::int32_t BorderSize2 = 1;
    std::uint8_t BackgroundOn = 0;
    std::uint8_t reserved7[3] = {};
    std::int32_t BackgroundValue1 = 0;
    std::int32_t BackgroundLeft = 0;
    std::int32_t BackgroundTop = 0;
    std::int32_t BackgroundWidth = 0;
    std::int32_t BackgroundHeight = 0;
    std::uint32_t BackgroundColor = 0;
    std::int32_t PictureLeft = 0;
    std::int32_t PictureTop = 0;
    std::int32_t PictureMode = 0;
    std::int32_t PictureValue3 = 0;
    std::int32_t PictureTransparency = 0; // 255 opaque
    std::uint32_t TransparentColor = 0;
    std::uint8_t UseTransparentColor = 0;
    std::uint8_t reserved8[3] = {};
    std::uint32_t PictureFileName = 0; // text table handle
};
static_assert(sizeof(CQMEffect) == 256);
static_assert(offsetof(CQMEffect, ID) == 4 && offsetof(CQMEffect, Enabled) == 8);
static_assert(offsetof(CQMEffect, Value1) == 16 && offsetof(CQMEffect, Value2) == 24);
static_assert(offsetof(CQMEffect, TextLeft) == 88 && offsetof(CQMEffect, TextTop) == 92);
static_assert(offsetof(CQMEffect, DrawingFlag) == 96 && offsetof(CQMEffect, Text) == 100);
static_assert(offsetof(CQMEffect, FontName) == 104 && offsetof(CQMEffect, FontSize) == 108);
static_assert(offsetof(CQMEffect, Italic) == 112 && offsetof(CQMEffect, Bold) == 113);
static_assert(offsetof(CQMEffect, Underline) == 114 && offsetof(CQMEffect, StrikeOut) == 115);
static_assert(offsetof(CQMEffect, TextColor) == 116 && offsetof(CQMEffect, DrawingOption1) == 120);
static_assert(offsetof(CQMEffect, DrawingOption3) == 124 &&
              offsetof(CQMEffect, DrawingOption2) == 125);
static_assert(offsetof(CQMEffect, DrawingOption4) == 128 &&
              offsetof(CQMEffect, DrawingOption6) == 132 &&
              offsetof(CQMEffect, DrawingOption5) == 136);
static_assert(offsetof(CQMEffect, BoxWidth) == 140 && offsetof(CQMEffect, BoxHeight) == 144);
static_assert(offsetof(CQMEffect, RotationMode) == 148 && offsetof(CQMEffect, FlipMode) == 152);
static_assert(offsetof(CQMEffect, Transparency) == 156 && offsetof(CQMEffect, GradientOn) == 160);
static_assert(offsetof(CQMEffect, GradientMode) == 164 &&
              offsetof(CQMEffect, GradientColor1) == 168 &&
              offsetof(CQMEffect, GradientColor2) == 172);
static_assert(offsetof(CQMEffect, BorderMode) == 176 && offsetof(CQMEffect, BorderColor1) == 180 &&
              offsetof(CQMEffect, BorderColor2) == 184);
static_assert(offsetof(CQMEffect, BorderSize1) == 188 && offsetof(CQMEffect, BorderSize2) == 192);
static_assert(offsetof(CQMEffect, BackgroundOn) == 196 &&
              offsetof(CQMEffect, BackgroundValue1) == 200);
static_assert(offsetof(CQMEffect, BackgroundLeft) == 204 &&
              offsetof(CQMEffect, BackgroundTop) == 208 &&
              offsetof(CQMEffect, BackgroundWidth) == 212 &&
              offsetof(CQMEffect, BackgroundHeight) == 216);
static_assert(offsetof(CQMEffect, BackgroundColor) == 220 &&
              offsetof(CQMEffect, PictureLeft) == 224 && offsetof(CQMEffect, PictureTop) == 228);
static_assert(offsetof(CQMEffect, PictureMode) == 232 &&
              offsetof(CQMEffect, PictureValue3) == 236 &&
              offsetof(CQMEffect, PictureTransparency) == 240);
static_assert(offsetof(CQMEffect, TransparentColor) == 244 &&
              offsetof(CQMEffect, UseTransparentColor) == 248 &&
              offsetof(CQMEffect, PictureFileName) == 252);

// Edits land between frames: a frame is drawn with the logos as they were before or after
// an edit, never half of each. Any thread.
class IQMEffects {
public:
    // A record whose ID is already there replaces it.
    virtual HRESULT AddEffect(CQMEffect effect) = 0;
    // E_INVALIDARG when no logo has the record's ID.
    virtual HRESULT UpdateEffect(CQMEffect effect) = 0;
    virtual HRESULT DeleteEffect(std::int32_t id) = 0;

protected:
    ~IQMEffects() = default;
};

template <class I> struct FilterInterfaceId;
template <> struct FilterInterfaceId<IQMResize> {
    static constexpr const char* value = IID_IQMResize;
};
template <> struct FilterInterfaceId<INQDeinterlace> {
    static constexpr const char* value = IID_INQDeinterlace;
};
template <> struct FilterInterfaceId<IQMScreenCapture> {
    static constexpr const char* value = IID_IQMScreenCapture;
};
template <> struct FilterInterfaceId<IQMAsfWriter> {
    static constexpr const char* value = IID_IQMAsfWriter;
};
template <> struct FilterInterfaceId<IVHFLVWriter> {
    static constexpr const char* value = IID_IVHFLVWriter;
};
template <> struct FilterInterfaceId<IQMMotDetConfig> {
    static constexpr const char* value = IID_IQMMotDetConfig;
};
template <> struct FilterInterfaceId<IQMEffects> {
    static constexpr const char* value = IID_IQMEffects;
};

// The element's control interface, or nullptr when the element has none of that kind.
// Elements attach it as object data keyed by the interface identifier text.
template <class I> I* QueryFilterInterface(GstElement* element) {
    if (!element)
        return nullptr;
    return static_cast<I*>(g_object_get_data(G_OBJECT(element), FilterInterfaceId<I>::value));
}

// The element factory that stands for a filter class identifier, or nullptr.
inline const char* FilterFactoryForClass(const char* clsid) {
    if (!clsid)
        return nullptr;
    if (g_ascii_strcasecmp(clsid, CLSID_QMVideoResizer) == 0)
        return QMVideoResizerFactory;
    if (g_ascii_strcasecmp(clsid, CLSID_NQDeinterlace) == 0)
        return NQDeinterlaceFactory;
    if (g_ascii_strcasecmp(clsid, CLSID_QMScreenCapture) == 0)
        return QMScreenCaptureFactory;
    if (g_ascii_strcasecmp(clsid, CLSID_WMAsfWriter) == 0)
        return QMAsfWriterFactory;
    if (g_ascii_strcasecmp(clsid, CLSID_QMMotionDetection) == 0)
        return QMMotionDetectionFactory;
    if (g_ascii_strcasecmp(clsid, CLSID_QMVideoEffects) == 0)
        return QMVideoEffectsFactory;
    return nullptr;
}
