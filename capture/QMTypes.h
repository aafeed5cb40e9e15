#pragma once
// Enumerations and event types of the capture component. Ordinals count from
// 0 in declaration order; several are handed unchanged to filters, so the
// order is part of the interface.

#include <QChar>
#include <QImage>
#include <QString>

#include <functional>

enum TQMMode {
    Mode_Video_Capture,
    Mode_Video_Preview,
    Mode_Audio_Capture,
    Mode_Audio_Preview,
    Mode_Screen_Capture,
    Mode_Screen_Preview
};

enum TQMOutputFormat {
    Format_AVI,
    Format_WMV,
    Format_DV,
    Format_MKV,
    Format_FLV,
    Format_PCM_ACM,
    Format_WMA,
    Format_LAME,
    Format_Custom,
    Format_DirectStream_DV,
    Format_DirectStream_MPEG,
    Format_IndStr_Standard_MPEG
};

enum TQMStatus { Status_WORK, Status_FREE };

enum TQMVideoRenderer { VR_VideoRenderer, VR_VMR9, VR_EVR, VR_NONE };

// Same ordinals as the AVI multiplexer's interleaving modes.
enum TQMInterleaving { Int_None, Int_Capture, Int_Full, Int_None_Buffered };

// Handed unchanged to the resizer filter.
enum TQMResizeMode {
    rm_CropOnly,
    rm_NearestNeighbor,
    rm_Bilinear,
    rm_Bilinear_HQ,
    rm_Bicubic,
    rm_Bicubic_HQ
};

// Handed unchanged to the deinterlacing filter.
enum TQMInterpolationMode { im_Blend, im_Linear, im_Cubic };

enum TQMLameChannelsMode { CH_Standard_Stereo, CH_Joint_Stereo, CH_Dual_Stereo, CH_Mono };

enum TQMDVVideoFormat { DVF_PAL, DVF_NTSC };

// The DV decoder takes ordinal + 1000.
enum TQMDVVideoResolution { DVR_FULL, DVR_HALF, DVR_QUARTER, DVR_DC };

inline bool IsScreenMode(TQMMode m) {
    return m == Mode_Screen_Capture || m == Mode_Screen_Preview;
}
inline bool IsAudioMode(TQMMode m) {
    return m == Mode_Audio_Capture || m == Mode_Audio_Preview;
}
inline bool IsVideoMode(TQMMode m) {
    return m == Mode_Video_Capture || m == Mode_Video_Preview;
}
// The modes that write a file; the others only preview.
inline bool IsCaptureMode(TQMMode m) {
    return m == Mode_Video_Capture || m == Mode_Audio_Capture || m == Mode_Screen_Capture;
}

// Events carry no sender; each is called only when assigned.
using TQMStartEvent = std::function<void()>;
using TQMStopEvent = std::function<void()>;
using TQMErrorEvent = std::function<void(int Code, const QString& ErrorText)>;
using TQMFrameEvent = std::function<void(const QImage& Frame)>;
using TQMChangedFrameEvent = std::function<void(
    const QImage& HFrame, const QImage& HDiff, int DiffTop, int DiffLeft, int DiffHeight,
    int DiffWidth, int FrameHeight, int FrameWidth, double DiffPercent, double ChangedPerc)>;
using TQMMotionEvent = std::function<void(int Level, const QString& Matrix)>;
using TQMTVTunerTuneChannelsEvent =
    std::function<void(bool SignalPresent, int Channel, int Frequency, int Progress)>;
using TQMDVDeviceEvent = std::function<void(int EventCode)>;
using TQMMouseEvent = std::function<void(int x, int y, bool Ctrl, bool Shift, bool Alt)>;
using TQMMouseLeftDownEvent = TQMMouseEvent;
using TQMMouseLeftUpEvent = TQMMouseEvent;
using TQMMouseRightDownEvent = TQMMouseEvent;
using TQMMouseRightUpEvent = TQMMouseEvent;
using TQMMouseMiddleDownEvent = TQMMouseEvent;
using TQMMouseMiddleUpEvent = TQMMouseEvent;
using TQMMouseLeftDoubleClickEvent = TQMMouseEvent;
using TQMMouseRightDoubleClickEvent = TQMMouseEvent;
using TQMMouseMiddleDoubleClickEvent = TQMMouseEvent;
using TQMKeyDown = std::function<void(QChar Key, int PressedCount)>;
using TQMKeyUp = std::function<void(QChar Key, int PressedCount)>;
