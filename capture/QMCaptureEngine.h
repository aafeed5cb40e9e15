#pragma once
// The capture component's state and operations without its window: every
// published property, the device and codec lists, the events, and the
// Start/Stop/Pause/Resume lifecycle. TQMVideoCapture adds the panel.

#include "QMTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// One entry of the video format list of a capture device.
struct TQMVideoCaptureFormat {
    QString Text; // the text hosts select and store in Video_CaptureFormat
    int Width = 0;
    int Height = 0;
    QString Caps; // the media type as a GStreamer caps string
};

// One row of the TV country table.
struct TQMTVCountry {
    QString Name;
    int DialCode = 0;
    QString TVFormat;       // e.g. "NTSC M"
    QString BroadcastTable; // e.g. "F_USA_BROAD"
    QString CableTable;     // e.g. "F_USA_CABLE"
};

// Every list the component keeps. Devices, codecs and filters are filled at
// construction; the rest by the refresh operations.
struct TQMCaptureLists {
    QStringList VideoCaptureDevices;
    QStringList AudioCaptureDevices;
    QStringList AudioOutputDevices;
    QStringList TVTuners;
    QStringList VideoCodecs;
    QStringList AudioCodecs;
    QStringList Filters;
    QStringList AudioCaptureDeviceLines;
    QStringList AudioCaptureFormats;
    QList<TQMVideoCaptureFormat> VideoCaptureFormats;
    QStringList VideoFrameRates;
    QStringList TVFormats;
    QList<TQMTVCountry> TVCountries;
};

class TQMCaptureEngine;

// Where the lists come from. The device enumeration implements it; tests give
// their own. Each call rewrites its lists through Lists() and may report
// failures through RaiseError.
class TQMEnumerator {
public:
    virtual ~TQMEnumerator() = default;
    // Devices, codecs and filters (at construction and on SetEnumerator).
    virtual void Enumerate(TQMCaptureEngine& capture) = 0;
    virtual void RefreshAudioCaptureDeviceLines(TQMCaptureEngine& capture) = 0;
    virtual void RefreshAudioCaptureDeviceFormats(TQMCaptureEngine& capture) = 0;
    virtual void RefreshVideoCaptureDeviceFormats(TQMCaptureEngine& capture) = 0;
    virtual void RefreshVideoCaptureDeviceFrameRates(TQMCaptureEngine& capture) = 0;
};

class TQMCaptureEngine {
public:
    // Without an enumerator every device and codec list starts empty and the
    // refresh operations keep the lists as they are.
    explicit TQMCaptureEngine(std::unique_ptr<TQMEnumerator> enumerator = nullptr);
    virtual ~TQMCaptureEngine();
    TQMCaptureEngine(const TQMCaptureEngine&) = delete;
    TQMCaptureEngine& operator=(const TQMCaptureEngine&) = delete;

    // ---- operations ----
    // Builds and runs the graph for Mode; raises OnStart first (after Stop
    // when a graph runs). Never throws.
    void Start();
    // Stops and releases the graph; always raises OnStop. Never throws.
    void Stop();
    // Pause and run the graph again; nothing without a graph, no events.
    void Pause();
    void Resume();
    TQMStatus Status() const { return m_Status; }

    // ---- lists ----
    // Entry texts; empty when the index is out of range.
    QString Video_CaptureDevices(int Index) const;
    QString Audio_CaptureDevices(int Index) const;
    QString Audio_OutputDevices(int Index) const;
    QString Video_Codecs(int Index) const;
    QString Audio_Codecs(int Index) const;
    QString Audio_CaptureDevice_Lines(int Index) const;
    QString Audio_CaptureDevice_Formats(int Index) const;
    QString Video_CaptureDevice_Formats(int Index) const;
    QString Video_CaptureDevice_FrameRates(int Index) const;
    int Video_CaptureDevices_GetCount() const;
    int Audio_CaptureDevices_GetCount() const;
    int Audio_OutputDevices_GetCount() const;
    int Video_Codecs_GetCount() const;
    int Audio_Codecs_GetCount() const;
    int Audio_CaptureDevice_Lines_GetCount() const;
    int Audio_CaptureDevice_Formats_GetCount() const;
    int Video_CaptureDevice_Formats_GetCount() const;
    int Video_CaptureDevice_FrameRates_GetCount() const;
    void Audio_CaptureDevice_Lines_Refresh();
    void Audio_CaptureDevice_Formats_Refresh();
    void Video_CaptureDevice_Formats_Refresh();
    void Video_CaptureDevice_FrameRates_Refresh();

    // The one place the lists are filled: the enumerator writes here, tests
    // may too. A refresh never changes the selected texts in the properties.
    TQMCaptureLists& Lists() { return m_Lists; }
    const TQMCaptureLists& Lists() const { return m_Lists; }
    // Replaces the enumerator and re-reads devices, codecs and filters.
    void SetEnumerator(std::unique_ptr<TQMEnumerator> enumerator);

    // Reports a failure through OnError (when assigned); never throws.
    void RaiseError(int Code, const QString& ErrorText);

    // ---- events ----
    TQMStartEvent OnStart;
    TQMStopEvent OnStop;
    TQMErrorEvent OnError;
    TQMFrameEvent OnFrame;
    TQMFrameEvent OnStillFrame;
    TQMChangedFrameEvent OnChangedFrame;
    TQMMotionEvent OnMotion;
    TQMTVTunerTuneChannelsEvent OnTVTunerTuneChannels;
    TQMDVDeviceEvent OnDVDeviceEvent;
    TQMMouseLeftDownEvent OnMouseLeftDown;
    TQMMouseLeftUpEvent OnMouseLeftUp;
    TQMMouseRightDownEvent OnMouseRightDown;
    TQMMouseRightUpEvent OnMouseRightUp;
    TQMMouseMiddleDownEvent OnMouseMiddleDown;
    TQMMouseMiddleUpEvent OnMouseMiddleUp;
    TQMMouseLeftDoubleClickEvent OnMouseLeftDoubleClick;
    TQMMouseRightDoubleClickEvent OnMouseRightDoubleClick;
    TQMMouseMiddleDoubleClickEvent OnMouseMiddleDoubleClick;
    TQMKeyDown OnKeyDown;
    TQMKeyUp OnKeyUp;

    // ---- published properties: general and output ----
    TQMMode Mode = Mode_Video_Capture;
    TQMOutputFormat OutputFormat = Format_AVI;
    QString OutputFilename;
    QString Control_Version = QStringLiteral("3.58");
    bool Debug_Mode = false;
    QString Debug_Dir;
    bool Plugins_Enabled = false;
    bool Startup_UseGDIPlus = false;

    // ---- screen source ----
    int Screen_Capture_Left = 0;
    int Screen_Capture_Top = 0;
    int Screen_Capture_Right = 0;
    int Screen_Capture_Bottom = 0;
    bool Screen_Capture_FullScreen = false;
    double Screen_Capture_FrameRate = 0;
    bool Screen_Capture_Grab_Mouse_Cursor = false;

    // ---- preview window ----
    TQMVideoRenderer Video_Renderer = VR_VideoRenderer;
    bool Screen_FullScreen = false;
    bool Screen_Stretch = false;
    bool Screen_Flip_Vertical = false;
    bool Screen_Flip_Horizontal = false;
    QString Video_Renderer_Deinterlace_Mode;
    bool Video_Renderer_Deinterlace_UseDefault = false;

    // ---- video capture device ----
    QString Video_CaptureDevice;
    QString Video_CaptureFormat;
    bool Video_CaptureFormat_UseBest = false;
    double Video_FrameRate = 0;
    bool Video_CaptureDevice_IsAudioSource = false;
    QString Video_CaptureDevice_InternalMPEGEncoder_Name;
    QString MPEG_Video_Decoder;
    QString MPEG_Audio_Decoder;
    int DV_Capture_Audio_Channels = 0;
    int DV_Capture_Audio_SampleRate = 0;
    TQMDVVideoFormat DV_Capture_Video_Format = DVF_PAL;
    bool DV_Capture_Type2 = false;
    TQMDVVideoResolution DV_Decoder_Video_Resolution = DVR_FULL;

    // ---- video compression ----
    QString Video_Codec;
    bool Video_Use_Compression = true;
    bool Video_Use_Compression_DecodeUncompressedToRGB = true;
    bool Video_AVI10Compability = false;
    TQMInterleaving Video_AVI_Interleaving = Int_None;

    // ---- audio ----
    bool Audio_RecordAudio = false;
    bool Audio_PlayAudio = false;
    QString Audio_CaptureDevice;
    QString Audio_CaptureLine;
    QString Audio_CaptureFormat;
    bool Audio_CaptureFormat_UseBest = false;
    QString Audio_OutputDevice;
    bool Audio_OutputDevice_ShowOnlyDirectSound_Devices = true; // kept for the host only
    QString Audio_Codec;
    bool Audio_Use_Compression = true;
    int Audio_SampleRate = 44100;
    int Audio_BPS = 16;
    int Audio_Channels = 2;
    int Audio_LAME_CBR_Bitrate = 0;
    int Audio_LAME_VBR_Min_Bitrate = 0;
    int Audio_LAME_VBR_Max_Bitrate = 0;
    int Audio_LAME_VBR_Quality = 0;
    int Audio_LAME_Encoding_Quality = 0;
    int Audio_LAME_Sample_Rate = 0;
    TQMLameChannelsMode Audio_LAME_Channels_Mode = CH_Standard_Stereo;
    bool Audio_LAME_VBR_Mode = false;
    bool Audio_LAME_Copyright = false;
    bool Audio_LAME_Original = false;
    bool Audio_LAME_CRC_Protected = false;
    bool Audio_LAME_Force_Mono = false;
    bool Audio_LAME_Strictly_Enforce_VBR_Min_Bitrate = false;
    bool Audio_LAME_Voice_Encoding_Mode = false;
    bool Audio_LAME_Keep_All_Frequencies = false;
    bool Audio_LAME_Strict_ISO_Compilance = false;
    bool Audio_LAME_Disable_Short_Blocks = false;
    bool Audio_LAME_Enable_Xing_VBR_Tag = false;
    bool Audio_LAME_Mode_Fixed = false;
    bool Audio_LAME_UseInAVI = false;

    // ---- other outputs ----
    QString WMV_Profile_Filename;
    QString Custom_Output_Mux_Filter_Name;
    bool Custom_Output_Mux_Filter_Is_Encoder = false;
    QString Custom_Output_Video_Codec;
    QString Custom_Output_Audio_Codec;
    bool Custom_Output_Video_Codec_Use_Filters_Category = false;
    bool Custom_Output_Audio_Codec_Use_Filters_Category = false;
    bool Custom_Output_Special_FileWriter_Needed = false;
    QString Custom_Output_Special_FileWriter_Filter_Name;
    int FLV_Output_Audio_Bitrate = 0;
    int FLV_Output_Audio_SampleRate = 0;
    int FLV_Output_Audio_Channels = 0;
    int FLV_Output_Video_Bitrate = 0;
    bool Network_Streaming_Enabled = false;
    QString Network_Streaming_WMV_Profile_FileName;
    int Network_Streaming_Maximum_Clients = 10;
    int Network_Streaming_Network_Port = 100;
    QString Network_Streaming_URL; // written by Start

    // ---- video processing and frames ----
    bool Video_ResizeOrCrop_Enabled = false;
    TQMResizeMode Video_Resize_Mode = rm_NearestNeighbor;
    bool Video_Resize_LetterBox = false;
    int Video_Resize_NewWidth = 0;
    int Video_Resize_NewHeight = 0;
    int Video_Crop_Left = 0;
    int Video_Crop_Top = 0;
    int Video_Crop_Right = 0;
    int Video_Crop_Bottom = 0;
    bool Deinterlace_Use = false;
    TQMInterpolationMode Deinterlace_InterpolationMode = im_Blend;
    int Deinterlace_Threshold = 0;
    bool Deinterlace_Denoise = false;
    bool Deinterlace_MotionDetection = false;
    bool Video_UseEffects = false;
    bool Frame_Grabber_Enabled = true;
    double Frame_Save_ZoomRatio = 1.0;
    int Video_Changed_Frame_Difference_Value = 0;
    bool Video_Changed_Frame_Get_Differential_Frame = false;
    bool MotionDetection_Enabled = false;
    int MotionDetection_Matrix_Width = 8;
    int MotionDetection_Matrix_Height = 8;
    int MotionDetection_FrameInterval = 0;
    bool MotionDetection_Compare_Red = false;
    bool MotionDetection_Compare_Green = false;
    bool MotionDetection_Compare_Blue = false;
    bool MotionDetection_Compare_Greyscale = false;
    bool MotionDetection_Highlight_Enabled = false;
    int MotionDetection_Highlight_Color = 0;
    int MotionDetection_Highlight_Threshold = 0;
    bool MotionDetection_DropFrames_Enabled = false;
    int MotionDetection_DropFrames_Threshold = 0;

    // ---- TV tuner ----
    QString TVTuner_Name;
    QString TVTuner_Mode;
    QString TVTuner_TVFormat;
    QString TVTuner_Country;
    QString TVTuner_InputType;
    int TVTuner_Channel = 0;
    int TVTuner_Frequency = 0;
    int TVTuner_VideoFrequency() const { return m_TVTuner_VideoFrequency; }
    int TVTuner_AudioFrequency() const { return m_TVTuner_AudioFrequency; }
    int TVTuner_ChannelMin() const { return m_TVTuner_ChannelMin; }
    int TVTuner_ChannelMax() const { return m_TVTuner_ChannelMax; }
    int TVTuner_VideoSubChannel() const { return m_TVTuner_VideoSubChannel; }
    int TVTuner_AudioSubChannel() const { return m_TVTuner_AudioSubChannel; }
    bool TVTuner_Signal() const { return m_TVTuner_Signal; }
    int TVTuner_FM_Tuning_Step = 50000;
    int TVTuner_FM_Tuning_StartFrequency = 80000000;
    int TVTuner_FM_Tuning_StopFrequency = 160000000;

    // Audio renderer volume 0..1000 and balance -100..100 of the preview.
    int AudioVolume() const { return m_AudioVolume; }
    int AudioBalance() const { return m_AudioBalance; }

protected:
    // The panel repaints itself after Stop; nothing to do without one.
    virtual void RepaintPanel() {}

private:
    void BuildGraph();
    void ReleaseGraph();

    TQMStatus m_Status = Status_FREE;
    TQMCaptureLists m_Lists;
    std::unique_ptr<TQMEnumerator> m_Enumerator;

    int m_TVTuner_VideoFrequency = 0;
    int m_TVTuner_AudioFrequency = 0;
    int m_TVTuner_ChannelMin = 0;
    int m_TVTuner_ChannelMax = 0;
    int m_TVTuner_VideoSubChannel = 0;
    int m_TVTuner_AudioSubChannel = 0;
    bool m_TVTuner_Signal = false;
    int m_AudioVolume = 700;
    int m_AudioBalance = 0;
};
