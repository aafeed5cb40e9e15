// Control interfaces of our filter libraries, shared by the filters and the engine.
//
// The filters are GStreamer elements. The engine makes one by its factory name (the class
// identifier maps to it through `FilterFactoryForClass`), then asks it for its control
// interface with `QueryFilterInterface<IQMResize>(element)`. The interface belongs to the
// element and lives exactly as long as it; hold a reference to the element, not to the
// interface. Every setting is also a GObject property of the element.
#pragma once

#include <cstdint>
#include <gst/gst.h>

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;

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
template <> struct FilterInterfaceId<IQMMotDetConfig> {
    static constexpr const char* value = IID_IQMMotDetConfig;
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
    if (g_ascii_strcasecmp(clsid, CLSID_QMMotionDetection) == 0)
        return QMMotionDetectionFactory;
    return nullptr;
}
