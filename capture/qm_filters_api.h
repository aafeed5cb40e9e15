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
    return nullptr;
}
