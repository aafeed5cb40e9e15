// One run of the capture component: the graph that Start builds from a copy
// of the properties, its slots and cursors, and what the run needs while it
// records. Built and torn down on the component's thread.
#pragma once

#include "QMCaptureProperties.h"
#include "QMFrameGrabber.h"
#include "catalogue/CodecCatalogue.h"
#include "graph/FilterGraph.h"
#include "qm_action_manager.h"
#include "qm_filters_api.h"

#include <QSize>
#include <QString>

namespace tandrel::streaming {
class IQMNetworkWriter;
class TQMAddressAccess;
} // namespace tandrel::streaming

#include <functional>
#include <memory>
#include <vector>

class TQMCaptureEngine;
class TQMVideoWindow;

// How a build ended.
enum class TQMBuildEnd {
    Ran,            // the graph runs
    Ended,          // the build returned early; no OnStop
    EndThroughStop, // Stop follows
};

class TQMCaptureRun {
public:
    // `window` is the preview surface (0 headless: previews go to a null
    // renderer).
    TQMCaptureRun(TQMCaptureEngine& engine, const TQMCaptureProperties& properties,
                  quintptr window);
    ~TQMCaptureRun();
    TQMCaptureRun(const TQMCaptureRun&) = delete;
    TQMCaptureRun& operator=(const TQMCaptureRun&) = delete;

    TQMBuildEnd Build();

    const TQMCaptureProperties P;
    tandrel::gst::FilterGraph Graph;

    // The preview renderer as built (VR_NONE without a window) and its
    // control; null for VR_NONE or when it could not be made.
    TQMVideoRenderer RendererKind = VR_NONE;
    TQMVideoWindow* VideoWindow = nullptr;
    // Given to the renderer before the build: called on a streaming thread
    // when the size of the pictures it shows becomes known or changes.
    std::function<void(QSize)> OnPreviewVideoSize;

    // The screen source's control interface (screen modes), for live moves.
    IQMScreenCapture* ScreenCapture = nullptr;
    // The motion detector's control interface, for live updates; it lives as
    // long as the element held beside it.
    IQMMotDetConfig* MotionDetection = nullptr;
    tandrel::gst::ElementRef MotionElement;
    std::unique_ptr<TQMFrameGrabber> Grabber;
    // The effects filter's control, once the graph is built; lives as long as the run.
    IQMEffects* Effects = nullptr;
    // The file writer of the output chain; its end is the file's.
    tandrel::gst::ElementRef FileWriter;
    // The DV device's transport mode property, polled while running.
    tandrel::gst::ElementRef DVTransport;
    // The network writer's control and its sink's access list, while the
    // run has them.
    tandrel::streaming::IQMNetworkWriter* NetworkWriter = nullptr;
    tandrel::streaming::TQMAddressAccess* NetworkAccess = nullptr;
    // Stop's first step: every client of the stream is disconnected.
    void DisconnectNetworkClients();
    int SourceWidth = 0;
    int SourceHeight = 0;
    // The graph's failure has been reported, by this element; what follows
    // it are echoes.
    bool FailureReported = false;
    tandrel::gst::Ref<GstObject> FailedElement;

private:
    using Pin = tandrel::gst::Pin;
    using ElementRef = tandrel::gst::ElementRef;

    void Report(int code);
    void Report(int code, const QString& text);
    // Adds under `name` and runs the plug-in hook; false when it could not.
    bool Add(const ElementRef& filter, const QString& name, bool hook = true);
    void RunPluginHook(const ElementRef& filter, const QString& name);

    // The steps of the build; false where the build ends (`end_` says how).
    bool AddScreenSource();
    bool AddVideoDevice();
    bool SetUpDVDevice();
    bool SetUpMpegDevice(int deviceType);
    void ChooseCaptureFormat();
    void CreateVideoRenderer();
    bool BuildProcessingChain();
    void InsertDeinterlacer();
    void InsertMotionDetection();
    bool InsertResizer();
    void InsertEffects();
    void InsertCustomFilters();
    void HandEffectsToFilter();
    bool InsertFrameGrabber();
    bool AddAudioSource();
    void ChooseAudioFormat();
    void SetAudioBuffers(GstElement* source);
    // Network streaming (QMNetworkStreaming.cpp).
    bool BuildNetworkStreaming();
    bool NetworkWriterWritesFile() const;
    bool BuildPreviewSplitAndOutputs();
    // "Video Smart Tee": the preview on its second output, the cursor on
    // its first.
    void SplitPreview();
    bool BuildAudioOutputAndPlayback();
    void SetAudioRendererLevel();
    void EndOpenOutputs();
    bool RunGraph();

    // Output chains: the video half from the video cursor, the audio half
    // from the audio cursor.
    bool BuildVideoOutput();
    bool BuildAudioOutput();
    bool BuildAviMkvVideo();
    bool BuildAviMkvAudio();
    bool BuildWmvVideo();
    // Gives an ASF writer the Windows Media profile in `file`; reports `code`
    // (with the reason) when it is no usable profile, and the writer keeps
    // its own settings.
    void ConfigureAsfWriter(GstElement* writer, const QString& file, int code);
    bool BuildFlvVideo();
    // The sound half of the two writers that encode for themselves.
    bool BuildWriterAudio();
    // "Smart Tee Audio" when the sound is played as well, and the recording's
    // gate on the sound.
    void InsertAudioTee();
    // Connects with intelligent connection, reporting `code` on failure.
    bool Connect(Pin& out, Pin& in, int code,
                 tandrel::gst::BranchPolicy policy = tandrel::gst::BranchPolicy::Record);
    ElementRef BindFilter(const QString& name);

    // The further formats (QMOutputChainsMore.cpp).
    bool BuildMoreVideoOutput();
    bool BuildMoreAudioOutput();
    bool BuildDvVideo();
    bool BuildDvAudio();
    int DvAudioRate() const;
    bool BuildPcmAcmAudio();
    bool BuildLameAudio();
    bool BuildWmaAudio();
    bool BuildCustomContainer();
    bool BuildCustomVideo();
    bool BuildCustomAudio();
    bool BuildStandardMpegVideo();
    bool BuildStandardMpegAudio();
    // "Smart Tee Audio" at the audio cursor, which moves to its first output.
    bool InsertAudioSmartTee();
    // The audio cursor through a converter into the encoder, whose output
    // is then set to the format matching the request; its output pin.
    Pin EncodeAudio(const ElementRef& encoder, const QString& name, int rate, int channels,
                    int bits, bool* matched);
    // A "File Writer" on OutputFilename behind `from`; `code` when it has
    // no file sink.
    ElementRef AddFileWriter(const Pin& from, int code);
    // A filter or codec of the custom chain; code 73 (the build ends)
    // when it is not there.
    ElementRef BindCustom(const QString& name, bool filtersCategory,
                          tandrel::catalogue::CodecKind kind);
    Pin MuxerInput(tandrel::gst::MajorType major, int warnCode, int missingCode, int fallback);
    // The device's own stream: "MPEG Inf Tee" with a "Dump" on its first
    // output; returns where the device's graph goes on.
    bool WantsDirectStream(int deviceType) const;
    Pin AddDirectStreamBranch(Pin stream);

    TQMCaptureEngine& engine_;
    quintptr window_ = 0;
    TQMBuildEnd end_ = TQMBuildEnd::Ran;

    // Slots of the run.
    ElementRef source_;
    ElementRef videoDevice_;
    ElementRef audioSource_;
    ElementRef videoRenderer_;
    ElementRef audioRenderer_;
    ElementRef videoTee_;
    ElementRef audioTee_;
    ElementRef videoInfTee_;
    ElementRef audioInfTee_;
    ElementRef networkWriter_;
    ElementRef grabberElement_;
    ElementRef effects_;
    ElementRef multiplexer_;
    ElementRef aviMux_;
    ElementRef customVideoCodec_;
    ElementRef customAudioCodec_;
    bool directStream_ = false;
    int deviceType_ = -1;
    bool profiled_ = false;
    TQMActionManager actions_;
    TQMActionContext profileContext_;

    // The two cursors and the renderer's input.
    Pin video_;
    Pin audio_;
    Pin rendererIn_;
};

// The frame rate a property asks for, as an exact fraction: whole rates as
// they are, 29.97 as 30000/1001 and its kin; 0 or less counts as 1.
void QMFrameRateFraction(double rate, int& num, int& den);

// Transport modes of a DV device mapped to the codes OnDVDeviceEvent carries.
int QMDVEventCode(int transportMode);
