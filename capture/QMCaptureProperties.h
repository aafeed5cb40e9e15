/*
 * Holds every setting a capture run is built from, as one plain value type whose defaults come
 * from member initialisers. The run's build reads these fields directly. Mode picks the source and
 * which chains are made. The audio and network flags add their branches. The remaining fields
 * configure the elements those steps create, and the build, not this type, decides what a zero or
 * empty value means.
 */
#pragma once
// The published properties of the capture component: every setting a run is
// built from. A run works on a copy taken at Start, so changing a property
// while recording affects the next run (the few live updates go through
// their own operations).

#include "QMTypes.h"

#include <QString>

// Nothing here checks a value; each consumer in the build clamps, rejects or reports what it gets,
// as the notes below trace.
struct TQMCaptureProperties {
    // ---- published properties: general and output ----
    TQMMode Mode = Mode_Video_Capture;
    TQMOutputFormat OutputFormat = Format_AVI;
    // Also passed to the device profiles when they wire up the capture device.
    QString OutputFilename;
    QString Control_Version = QStringLiteral("3.58");
    // With Debug_Dir, makes the build save graph files at several points, report the detected
    // device type and write debug files once the graph runs.
    bool Debug_Mode = false;
    QString Debug_Dir;
    // When false, no plugin library is loaded for any element the run adds.
    bool Plugins_Enabled = false;
    bool Startup_UseGDIPlus = false;

    // ---- screen source ----
    int Screen_Capture_Left = 0;
    int Screen_Capture_Top = 0;
    int Screen_Capture_Right = 0;
    int Screen_Capture_Bottom = 0;
    // When set, the four edges above are ignored and the rectangle runs from 0,0 to the display
    // size the source reports, so a 1920x1080 display gives a 1920x1080 source.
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
    // When set, the best listed format is used and its size becomes the source size even if the
    // format then fails to apply; when clear, Video_CaptureFormat names the format.
    bool Video_CaptureFormat_UseBest = false;
    // Turned into a caps fraction: 25 gives 25/1, 29.97 gives 30000/1001, and 0 or less gives 1/1.
    double Video_FrameRate = 0;
    // In audio modes this still adds the video device, and its free output pins are searched for
    // the sound.
    bool Video_CaptureDevice_IsAudioSource = false;
    QString Video_CaptureDevice_InternalMPEGEncoder_Name;
    // Both decoder names are trimmed before they reach the MPEG demultiplexer setup, and both are
    // also handed to device profiles.
    QString MPEG_Video_Decoder;
    QString MPEG_Audio_Decoder;
    int DV_Capture_Audio_Channels = 0;
    int DV_Capture_Audio_SampleRate = 0;
    TQMDVVideoFormat DV_Capture_Video_Format = DVF_PAL;
    bool DV_Capture_Type2 = false;
    // Passed as an int to a DV decoder's lowres property; a decoder without that property is
    // reported when anything but DVR_FULL is asked for.
    TQMDVVideoResolution DV_Decoder_Video_Resolution = DVR_FULL;

    // ---- video compression ----
    QString Video_Codec;
    // Also decides where the frame grabber sits: inline on the recorded stream when set, on a tee
    // side branch when clear.
    bool Video_Use_Compression = true;
    bool Video_Use_Compression_DecodeUncompressedToRGB = true;
    bool Video_AVI10Compability = false;
    TQMInterleaving Video_AVI_Interleaving = Int_None;

    // ---- audio ----
    bool Audio_RecordAudio = false;
    bool Audio_PlayAudio = false;
    QString Audio_CaptureDevice;
    // Trimmed, and enabled only for a separate audio device that lists this line; ignored when the
    // video device is the sound source.
    QString Audio_CaptureLine;
    QString Audio_CaptureFormat;
    // When set, an audio type wins only if its bits and channels both match or beat the pick so
    // far; when clear, Audio_CaptureFormat must equal a type's text exactly.
    bool Audio_CaptureFormat_UseBest = false;
    QString Audio_OutputDevice;
    bool Audio_OutputDevice_ShowOnlyDirectSound_Devices = true; // kept for the host only
    QString Audio_Codec;
    bool Audio_Use_Compression = true;
    // Asked for with Audio_Channels inside the chosen capture format, and dropped when the device
    // cannot give both. It also sizes a 50 ms buffer, so 44100 gives 2205 samples.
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
    // Makes the build add the network branch before the preview split, so the split then works
    // from that branch's tee.
    bool Network_Streaming_Enabled = false;
    QString Network_Streaming_WMV_Profile_FileName;
    int Network_Streaming_Maximum_Clients = 10;
    int Network_Streaming_Network_Port = 100;
    QString Network_Streaming_URL; // written by Start

    // ---- video processing and frames ----
    bool Video_ResizeOrCrop_Enabled = false;
    TQMResizeMode Video_Resize_Mode = rm_NearestNeighbor;
    bool Video_Resize_LetterBox = false;
    // If either size is 0 the resizer only crops, to the source size less the crop margins, with
    // at least 1 pixel each way.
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
    // When clear, the deinterlacer is told to process every frame.
    bool Deinterlace_MotionDetection = false;
    bool Video_UseEffects = false;
    // Goes into the grabber's settings; the grabber element is inserted whether this is set or
    // not.
    bool Frame_Grabber_Enabled = true;
    double Frame_Save_ZoomRatio = 1.0;
    int Video_Changed_Frame_Difference_Value = 0;
    bool Video_Changed_Frame_Get_Differential_Frame = false;
    // Inserts the detector, whose callback reaches the engine; a detector that fails to load or
    // link is left out without a report.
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
    int TVTuner_FM_Tuning_Step = 50000;
    int TVTuner_FM_Tuning_StartFrequency = 80000000;
    int TVTuner_FM_Tuning_StopFrequency = 160000000;
};
