#pragma once
// The capture component's state and operations without its window: every
// published property, the device and codec lists, the events, and the
// Start/Stop/Pause/Resume lifecycle. TQMVideoCapture adds the panel; a
// command-line front uses this class directly.
//
// Threads: create and call it on one thread that runs a Qt event loop (the
// UI thread). OnStart, OnStop and OnError are raised on that thread: from
// inside Start and Stop, or, for what the running graph reports (errors, the
// end of a stop), queued through that thread's event loop; so is OnMotion,
// which the motion detector's thread posts and never waits for. OnFrame and
// OnChangedFrame are raised on the graph's streaming thread; assign them
// before Start (a run keeps the handlers it started with) and touch no
// widgets in them.

#include "QMCaptureProperties.h"
#include "QMEffectList.h"
#include "QMTypes.h"
#include "qm_action_manager.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QObject;
class TQMCaptureRun;
class TQMVideoWindow;
namespace tandrel::gst {
struct GraphMessage;
enum class StopResult;
} // namespace tandrel::gst

// One entry of the video format list of a capture device.
struct TQMVideoCaptureFormat {
    QString Text; // the text hosts select and store in Video_CaptureFormat
    int Width = 0;
    int Height = 0;
    QString Caps; // the media type as a GStreamer caps string
};

// The entry a recording uses: the one named `text`, or with `useBest` the
// last one at least as wide and as tall as every earlier one. Null when none.
const TQMVideoCaptureFormat* QMChooseVideoCaptureFormat(const QList<TQMVideoCaptureFormat>& formats,
                                                        bool useBest, const QString& text);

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

// One entry of the plug-in list: after a filter of that name is added, the
// library's entry point is called with the filter and the parameter.
struct TQMPlugin {
    QString FilterName;
    QString LibraryPath;
    QString EntryPoint;
    std::uint32_t Parameter = 0;
};

// How the last stop ended.
enum TQMStopResult {
    Stop_Finished, // every file writer got to the end of its stream
    Stop_TimedOut, // the files hold what was written before the deadline
    Stop_Failed,   // a writer failed while finishing
};

// What a running recording has done so far.
struct TQMCaptureProgress {
    double Seconds = 0;        // recorded time, pauses left out
    std::uint64_t Frames = 0;  // pictures recorded
    std::uint64_t Dropped = 0; // pictures the source could not deliver in time
    std::int64_t Bytes = 0;    // size of the output file
};

// Where the lists come from. The device enumeration implements it; tests give
// their own. Each call rewrites its lists through Lists() and may report
// failures through RaiseError.
namespace tandrel::streaming {
class TQMAddressAccess;
} // namespace tandrel::streaming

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

class TQMCaptureEngine : public TQMCaptureProperties {
public:
    // Without an enumerator every device and codec list starts empty and the
    // refresh operations keep the lists as they are.
    explicit TQMCaptureEngine(std::unique_ptr<TQMEnumerator> enumerator = nullptr);
    virtual ~TQMCaptureEngine();
    TQMCaptureEngine(const TQMCaptureEngine&) = delete;
    TQMCaptureEngine& operator=(const TQMCaptureEngine&) = delete;

    // ---- operations ----
    // Builds and runs the graph for Mode from a copy of the properties;
    // raises OnStart first. With a graph running, it stops it first (OnStop)
    // and starts once that stop is done. Never throws.
    void Start();
    // Finishes the files, releases the graph and raises OnStop. Returns at
    // once; OnStop follows when the writers are done (at most a few seconds).
    // Without a running graph OnStop is raised before it returns. A Stop that
    // arrives while Start builds takes effect when the build is done. Never
    // throws.
    void Stop();
    // Closes and opens the gate in front of the recording: the sources and
    // the preview keep running, the files get nothing meanwhile and no gap
    // afterwards. Nothing without a graph, no events.
    void Pause();
    void Resume();
    TQMStatus Status() const { return m_Status; }
    // The recording's gate is closed (Status stays Status_WORK meanwhile).
    bool Paused() const;
    // A stop is finishing the files.
    bool Stopping() const;
    TQMStopResult LastStopResult() const { return m_LastStopResult; }
    TQMCaptureProgress Progress() const;
    // Moves the running screen capture (keeping its size) and switches its
    // pointer; nothing without a running screen source.
    void Screen_Capture_UpdatePosition(int Left, int Top, bool GrabCursor);
    // Applies the current panel size and preview properties (Screen_Stretch,
    // Screen_FullScreen, the flips) to the running preview. Nothing without a
    // panel, as with VR_NONE. Never throws.
    virtual void Video_Renderer_Update() {}
    // Sends the MotionDetection_* properties to the running motion detector;
    // nothing without one.
    void MotionDetection_Update();
    // The motion detector's callback (its streaming thread); `Context` is the
    // engine.
    static std::int32_t MotionCallback(void* Context, const std::uint8_t* Matrix,
                                       std::int32_t Valid, std::int32_t Level,
                                       std::int32_t MatrixWidth, std::int32_t MatrixHeight);
    // Saves the last frame of the running graph (0 BMP, 1 JPEG, 2 PNG, 3 GIF,
    // 4 TIFF); false when there is none or it cannot be written.
    bool Frame_Save(const QString& FileName, int Format, int Quality);

    // ---- logos (effects chain) ----
    // The effect list survives Stop and Start; each Start hands it to the effects
    // filter, and while recording each edit reaches the filter at once. Setters other
    // than the two logo sets do nothing for an ID that is not in the list. Colours are
    // 0x00BBGGRR. Errors are swallowed.
    void Effects_Text_Logo_Set(int ID, bool Enabled, std::int64_t Value1, std::int64_t Value2,
                               const QString& Text, int Left, int Top, const QString& FontName,
                               int FontSize, bool Bold, bool Italic, bool Underline, bool StrikeOut,
                               int FontColor);
    void Effects_Graphic_Logo_Set(const QString& FileName, int ID, std::int64_t Value1,
                                  std::int64_t Value2, bool Enabled, int Left, int Top, int Value3,
                                  int Transparency, int TransparentColor, bool UseTransparentColor);
    // UseSize false: the box is as large as the text needs (Width and Height are dropped).
    void Effects_Text_Logo_Size(int ID, bool UseSize, int Width, int Height);
    void Effects_Text_Logo_Options(int ID, bool Flag, int Option1, std::uint8_t Option2,
                                   std::uint8_t Option3, std::uint8_t Option4, std::uint8_t Option5,
                                   std::uint8_t Option6);
    // 255 opaque.
    void Effects_Text_Logo_Transparency(int ID, int Transparency);
    // Mode 0 horizontal, 1 vertical, 2 forward diagonal, 3 backward diagonal.
    void Effects_Text_Logo_Gradient(int ID, bool Enabled, int Mode, int Color1, int Color2);
    // Mode 0 none, 1 inner, 2 outer, 3 inner and outer, 4 embossed, 5 outline, 6 filled
    // outline, 7 halo; colour and size 1 inner, 2 outer.
    void Effects_Text_Logo_Border(int ID, int Mode, int Color1, int Color2, int Size1, int Size2);
    // Rotation 0..3 (0, 90, 180, 270 degrees clockwise); flip 0 none, 1 X, 2 Y, 3 both.
    void Effects_Text_Logo_Rotation(int ID, int RotationMode, int FlipMode);
    void Effects_Text_Logo_Background(int ID, bool Enabled, int Value1, int Left, int Top,
                                      int Width, int Height, int Color);
    void Effects_Enable(int ID, bool Enabled);
    void Effects_Delete(int ID);
    const TQMEffectList& Effects() const { return m_Effects; }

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

    // The network stream's address access list while a streaming run has
    // one (allow and deny by address); null otherwise.
    tandrel::streaming::TQMAddressAccess* NetworkAddressAccess() const;
    // Clients of the network stream now.
    int NetworkClientCount() const;

    // Filled by the host; empty in this program.
    std::vector<TQMPlugin>& Plugins() { return m_Plugins; }
    QStringList& CustomFilters() { return m_CustomFilters; }
    const std::vector<TQMDeviceProfile>& DeviceProfiles() const { return m_DeviceProfiles; }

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

    // ---- TV tuner (read-only) ----
    int TVTuner_VideoFrequency() const { return m_TVTuner_VideoFrequency; }
    int TVTuner_AudioFrequency() const { return m_TVTuner_AudioFrequency; }
    int TVTuner_ChannelMin() const { return m_TVTuner_ChannelMin; }
    int TVTuner_ChannelMax() const { return m_TVTuner_ChannelMax; }
    int TVTuner_VideoSubChannel() const { return m_TVTuner_VideoSubChannel; }
    int TVTuner_AudioSubChannel() const { return m_TVTuner_AudioSubChannel; }
    bool TVTuner_Signal() const { return m_TVTuner_Signal; }
    // Audio renderer volume 0..1000 and balance -100..100 of the preview.
    int AudioVolume() const { return m_AudioVolume; }
    int AudioBalance() const { return m_AudioBalance; }

protected:
    // The panel repaints itself after Stop; nothing to do without one.
    virtual void RepaintPanel() {}
    // The window previews are drawn into; 0 sends them to a null renderer.
    virtual quintptr PreviewWindow() { return 0; }
    // The running preview's renderer as built, and its control (null for
    // VR_NONE, headless, or without a run).
    TQMVideoRenderer PreviewRendererKind() const;
    TQMVideoWindow* PreviewRenderer() const;
    // On a streaming thread: the preview's pictures have a new size.
    virtual void PreviewVideoSizeChanged(QSize) {}
    // Finishes a running recording at once (blocking) and releases the run,
    // without events: for owners going away.
    void FinishRunNow();

private:
    void BuildGraph();
    void ReportRunErrors();
    void OnGraphMessage(const tandrel::gst::GraphMessage& message);
    void FinishStop(tandrel::gst::StopResult result);
    void PollDVTransport();
    void DeliverMotion(unsigned run, int level, const QString& matrix);
    // The effect list with the running filter (if any) to send edits to.
    TQMEffectList& LiveEffects();

    TQMStatus m_Status = Status_FREE;
    std::unique_ptr<QObject> m_Context; // deliveries and timers of the runs
    std::unique_ptr<TQMCaptureRun> m_Run;
    // Counts the builds, so that motion posted by a run that has ended is
    // not raised after it.
    std::atomic<unsigned> m_RunSerial{0};
    bool m_Building = false;
    bool m_StopPending = false;
    bool m_StartPending = false;
    // From the stop's start until its OnStop: the graph may be done already
    // while its last bus messages, which must not stop it again, are still
    // on their way.
    bool m_Stopping = false;
    TQMStopResult m_LastStopResult = Stop_Finished;
    int m_LastDVMode = 4300; // the stop mode
    std::vector<TQMPlugin> m_Plugins;
    QStringList m_CustomFilters;
    std::vector<TQMDeviceProfile> m_DeviceProfiles;
    TQMCaptureLists m_Lists;
    std::unique_ptr<TQMEnumerator> m_Enumerator;
    TQMEffectList m_Effects;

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

// The motion matrix as text: `Width` lines, each the next `Height` levels of
// `Matrix` as decimal numbers followed by a blank, ended by CR LF.
QString QMMotionMatrixText(const std::uint8_t* Matrix, int Width, int Height);
