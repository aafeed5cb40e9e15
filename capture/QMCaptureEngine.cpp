/*
 * Drives one capture run at a time, a TQMCaptureRun built as a GStreamer graph, and turns its life
 * into host callbacks. Start builds the run through BuildGraph, bus messages reach OnGraphMessage,
 * and Stop ends the run asynchronously through FinishStop, which releases the run, raises OnStop
 * and replays any start queued meanwhile. The flags m_Building, m_Stopping, m_StartPending and
 * m_StopPending keep re-entrant calls from host callbacks in order. m_RunSerial tags queued motion
 * notices so that those from an earlier run are dropped. The remaining members serve device and
 * codec lists filled by an enumerator, report progress, and pass logo edits on, catching every
 * exception.
 */
#include "QMCaptureEngine.h"

#include "QMCaptureRun.h"
#include "QMRuntimeErrors.h"
#include "qm_errors_cap.h"
#include "streaming/NetworkWriter.h"

#include <QFileInfo>
#include <QObject>
#include <QTimer>

namespace {

// Copied in this order into m_Lists.TVFormats by the constructor, so a format's index is its
// position here.
const char* const kTVFormats[] = {"Current", "NTSC M",   "NTSC M J", "NTSC 433", "PAL B",
                                  "PAL D",   "PAL H",    "PAL I",    "PAL M",    "PAL N",
                                  "PAL 60",  "SECAM B",  "SECAM D",  "SECAM G",  "SECAM H",
                                  "SECAM K", "SECAM K1", "SECAM L",  "SECAM L1", "PAL N COMBO"};

// A negative or out-of-range index gives an empty string instead of failing.
QString entry(const QStringList& list, int index) {
    return index >= 0 && index < list.size() ? list[index] : QString();
}

// How long a stop waits for the writers: enough to drain what a slow encoder
// has queued (two seconds of pictures) and write the index.
constexpr int kFinishMs = 10000;

} // namespace

// Without useBest, this returns the first format whose text matches exactly, or null. With
// useBest, a format replaces the current choice only if it is at least as wide and at least as
// tall, and later formats win ties. For example, 640x480, 1280x720 and 1920x1080 give 1920x1080.
// However, 1280x720 followed by 1024x768 keeps 1280x720, because the second is narrower. An empty
// list gives null.
const TQMVideoCaptureFormat* QMChooseVideoCaptureFormat(const QList<TQMVideoCaptureFormat>& formats,
                                                        bool useBest, const QString& text) {
    const TQMVideoCaptureFormat* chosen = nullptr;
    int bestW = 0, bestH = 0;
    for (const TQMVideoCaptureFormat& f : formats) {
        if (!useBest) {
            if (f.Text == text)
                return &f;
        } else if (f.Width >= bestW && f.Height >= bestH) {
            bestW = f.Width;
            bestH = f.Height;
            chosen = &f;
        }
    }
    return chosen;
}

// m_Context is a plain QObject. It parents the DV polling timer, and queued motion notices and
// stop results are delivered to its thread. The enumerator fills the device lists during
// construction.
TQMCaptureEngine::TQMCaptureEngine(std::unique_ptr<TQMEnumerator> enumerator)
    : m_Context(std::make_unique<QObject>()) {
    for (const char* f : kTVFormats)
        m_Lists.TVFormats << QString::fromLatin1(f);
    SetEnumerator(std::move(enumerator));
    try {
        m_DeviceProfiles = QMLoadDeviceProfiles();
    } catch (...) {
        // Without profiles every device is set up the engine's own way.
    }
}

// Ends any run synchronously, so the object never dies with a graph still writing.
TQMCaptureEngine::~TQMCaptureEngine() {
    FinishRunNow();
}

// Unlike Stop, this blocks until the graph has stopped or kFinishMs has passed. It skips
// FinishStop, so neither OnStop nor a pending start follows.
void TQMCaptureEngine::FinishRunNow() {
    // No motion callback may run into a component being destroyed.
    if (m_Run && m_Run->MotionDetection)
        m_Run->MotionDetection->put_Callback(nullptr);
    // A recording still running when its owner goes is finished, not lost;
    // the owner hears nothing more.
    if (m_Run && m_Run->Graph.State() >= GST_STATE_PAUSED)
        m_Run->Graph.Stop(kFinishMs);
    m_Run.reset();
}

// Replacing the enumerator enumerates again at once. A null enumerator leaves the lists as they
// are.
void TQMCaptureEngine::SetEnumerator(std::unique_ptr<TQMEnumerator> enumerator) {
    m_Enumerator = std::move(enumerator);
    if (!m_Enumerator)
        return;
    try {
        m_Enumerator->Enumerate(*this);
    } catch (...) {
        // An enumeration failure leaves the lists as far as they were filled.
    }
}

// With no OnError handler set, the error is dropped.
void TQMCaptureEngine::RaiseError(int Code, const QString& ErrorText) {
    if (!OnError)
        return;
    try {
        OnError(Code, ErrorText);
    } catch (...) {
        // The engine never throws to its host, not even the host's own errors.
    }
}

// Start runs in this order: queue behind a stop in progress; stop a running graph; queue again if
// that stop is still finishing asynchronously; otherwise raise OnStart and build.
void TQMCaptureEngine::Start() {
    // A host's nested event loop (a message box in OnError) may let a second
    // start through while building: it is the same start.
    if (m_Building)
        return;
    try {
        if (m_Stopping) {
            m_StartPending = true;
            return;
        }
        if (m_Status == Status_WORK) {
            Stop();
            if (m_Run) {
                // Starts when the files of the running graph are finished.
                m_StartPending = true;
                return;
            }
        }
        if (OnStart)
            OnStart();
        BuildGraph();
    } catch (...) {
        // m_Building is cleared first, because otherwise Stop would only mark a pending stop
        // instead of tearing down.
        m_Building = false;
        RaiseError(97, QMErrorText(97));
        Stop();
    }
}

void TQMCaptureEngine::BuildGraph() {
    // The last run's graph, if a build ended early, goes now.
    m_Run.reset();
    // The serial is bumped before the new run exists, so motion notices still queued from the
    // previous run fail the check in DeliverMotion.
    ++m_RunSerial;
    m_Run = std::make_unique<TQMCaptureRun>(*this, *this, PreviewWindow());
    m_Run->Graph.SetMessageHandler(
        [this](const tandrel::gst::GraphMessage& m) { OnGraphMessage(m); });
    m_Run->OnPreviewVideoSize = [this](QSize size) { PreviewVideoSizeChanged(size); };
    // While this is true, a re-entrant Start returns at once and a Stop is deferred through
    // m_StopPending.
    m_Building = true;
    TQMBuildEnd end = TQMBuildEnd::Ran;
    try {
        // The flag is cleared before the exception goes on to Start, which reports error 97 and
        // stops.
        end = m_Run->Build();
    } catch (...) {
        m_Building = false;
        throw;
    }
    m_Building = false;
    // Ran marks the engine as working. Ended leaves the status as it was. EndThroughStop reports
    // the graph's errors and stops.
    switch (end) {
    case TQMBuildEnd::Ran:
        m_Status = Status_WORK;
        // The preview's first set-up, with the panel as it is now.
        Video_Renderer_Update();
        if (m_Run->DVTransport && OnDVDeviceEvent) {
            // The last mode is given a starting value before the first poll. A poll reports only a
            // mode that differs from the last one seen.
            m_LastDVMode = 4300;
            // The timer's only handle is its object name under m_Context. Stop and PollDVTransport
            // find it by that name to end it.
            auto* timer = new QTimer(m_Context.get());
            timer->setObjectName(QStringLiteral("DVTransport"));
            QObject::connect(timer, &QTimer::timeout, m_Context.get(),
                             [this] { PollDVTransport(); });
            timer->start(300);
        }
        break;
    case TQMBuildEnd::Ended:
        break;
    case TQMBuildEnd::EndThroughStop:
        ReportRunErrors();
        // The pending flag is cleared because Stop is called right here. The return skips the
        // later pending-stop check.
        m_StopPending = false;
        Stop();
        return;
    }
    // A Stop that arrived while Build ran is carried out now.
    if (m_StopPending) {
        m_StopPending = false;
        Stop();
    }
}

void TQMCaptureEngine::ReportRunErrors() {
    // A graph that failed to start said why on its bus; it is released before
    // those messages would be delivered.
    if (!m_Run || m_Run->Graph.State() >= GST_STATE_PAUSED)
        return;
    // Each error is drained with a zero wait. m_Run is checked again on every pass because the
    // host's OnError runs in between. An echo of the failure already reported is skipped, the same
    // rule OnGraphMessage uses.
    while (m_Run) {
        const tandrel::gst::MessagePtr m = m_Run->Graph.WaitMessage(GST_MESSAGE_ERROR, 0);
        if (!m)
            break;
        const tandrel::gst::GraphMessage d = tandrel::gst::GraphBus::Describe(m.get());
        if (m_Run->FailureReported && QMIsEchoOfFailure(d, m_Run->FailedElement.get()))
            continue;
        m_Run->FailureReported = true;
        m_Run->FailedElement = d.source;
        const TQMRuntimeError e = QMRuntimeError(d, m_Run->FileWriter.get());
        RaiseError(e.Code, e.Text);
    }
}

void TQMCaptureEngine::OnGraphMessage(const tandrel::gst::GraphMessage& m) {
    if (!m_Run)
        return;
    switch (m.type) {
    case GST_MESSAGE_ERROR: {
        // Side-branch errors are still reported, but they neither set the recorded failure nor
        // stop the run.
        if (!m.sideBranch) {
            if (m_Run->FailureReported && QMIsEchoOfFailure(m, m_Run->FailedElement.get()))
                break;
            m_Run->FailureReported = true;
            m_Run->FailedElement = m.source;
        }
        const TQMRuntimeError e = QMRuntimeError(m, m_Run->FileWriter.get());
        RaiseError(e.Code, e.Text);
        // A preview that fails leaves the recording alone; anything else ends
        // it, keeping what was written.
        if (!m.sideBranch && !m_Stopping)
            Stop();
        break;
    }
    case GST_MESSAGE_EOS:
        // Every source came to its end by itself.
        if (!m.sinkEos && m_Status == Status_WORK && !m_Stopping)
            Stop();
        break;
    case GST_MESSAGE_CLOCK_LOST:
        // The sound device that gave the clock went; pick another.
        gst_element_set_state(m_Run->Graph.pipeline(), GST_STATE_PAUSED);
        gst_element_set_state(m_Run->Graph.pipeline(), GST_STATE_PLAYING);
        break;
    default:
        break;
    }
}

tandrel::streaming::TQMAddressAccess* TQMCaptureEngine::NetworkAddressAccess() const {
    // Null while no run exists.
    return m_Run ? m_Run->NetworkAccess : nullptr;
}

int TQMCaptureEngine::NetworkClientCount() const {
    // Zero while there is no run or no network writer.
    return m_Run && m_Run->NetworkWriter ? m_Run->NetworkWriter->ClientCount() : 0;
}

void TQMCaptureEngine::Stop() {
    if (m_Building) {
        m_StopPending = true;
        return;
    }
    try {
        // The DV timer is ended on every call, before the stopping check, so a repeated Stop still
        // removes it.
        if (QTimer* timer = m_Context->findChild<QTimer*>(QStringLiteral("DVTransport"))) {
            timer->stop();
            timer->deleteLater();
        }
        if (m_Stopping)
            return;
        // Clients first: the stream ends before the files are finished.
        if (m_Run)
            m_Run->DisconnectNetworkClients();
        // Returns once a running callback is done; the callback only posts, so
        // this cannot wait on a thread that waits for this one.
        if (m_Run && m_Run->MotionDetection)
            m_Run->MotionDetection->put_Callback(nullptr);
        // Only a graph at PAUSED or beyond needs an asynchronous stop. Otherwise the run ends
        // immediately as Finished.
        if (m_Run && m_Run->Graph.State() >= GST_STATE_PAUSED) {
            // m_Stopping is set before StopAsync, so until the result arrives, Start queues itself
            // and further Stops return early.
            m_Stopping = true;
            m_Run->Graph.StopAsync(kFinishMs, m_Context.get(),
                                   [this, run = m_Run.get()](tandrel::gst::StopResult r) {
                                       // The captured run pointer is compared with the current
                                       // one, so a stop result that arrives after a newer run has
                                       // replaced this one is ignored.
                                       if (m_Run.get() == run)
                                           FinishStop(r);
                                   });
            return;
        }
    } catch (...) {
        // Tearing down goes on regardless; OnStop is always raised.
    }
    FinishStop(tandrel::gst::StopResult::Finished);
}

// m_Stopping is cleared and the run released before OnStop, so the host may call Start from inside
// OnStop.
void TQMCaptureEngine::FinishStop(tandrel::gst::StopResult result) {
    try {
        switch (result) {
        case tandrel::gst::StopResult::Finished:
            m_LastStopResult = Stop_Finished;
            break;
        case tandrel::gst::StopResult::TimedOut:
            m_LastStopResult = Stop_TimedOut;
            break;
        case tandrel::gst::StopResult::Failed:
            m_LastStopResult = Stop_Failed;
            break;
        }
        m_Status = Status_FREE;
        m_Stopping = false;
        m_Run.reset();
        RepaintPanel();
    } catch (...) {
    }
    try {
        if (OnStop)
            OnStop();
    } catch (...) {
    }
    // A start queued while stopping is replayed only after OnStop, so the host always sees the
    // stop before the next start.
    if (m_StartPending) {
        m_StartPending = false;
        Start();
    }
}

TQMVideoRenderer TQMCaptureEngine::PreviewRendererKind() const {
    return m_Run ? m_Run->RendererKind : VR_NONE;
}

TQMVideoWindow* TQMCaptureEngine::PreviewRenderer() const {
    // Null while stopping, so the host does not reach the preview window of a graph being torn
    // down.
    return m_Run && !m_Stopping ? m_Run->VideoWindow : nullptr;
}

bool TQMCaptureEngine::Stopping() const {
    return m_Stopping;
}

bool TQMCaptureEngine::Paused() const {
    // Reports a pause only while a run is working.
    return m_Run && m_Status == Status_WORK && m_Run->Graph.RecordingPaused();
}

void TQMCaptureEngine::Pause() {
    // Pause and Resume are ignored while building, after a stop has begun, or with no run.
    if (m_Run && m_Status == Status_WORK && !m_Stopping)
        m_Run->Graph.PauseRecording();
}

void TQMCaptureEngine::Resume() {
    if (m_Run && m_Status == Status_WORK && !m_Stopping)
        m_Run->Graph.ResumeRecording();
}

// Frames are the buffers passed by every video record gate, summed. Drops are counted only for
// screen capture. Bytes are the current size of the output file on disk. With no run, every field
// keeps its default.
TQMCaptureProgress TQMCaptureEngine::Progress() const {
    TQMCaptureProgress p;
    if (!m_Run)
        return p;
    for (const auto& gate : m_Run->Graph.RecordGates()) {
        if (gate->IsVideo())
            p.Frames += gate->Passed();
    }
    if (m_Run->ScreenCapture) {
        std::uint64_t produced = 0, dropped = 0;
        m_Run->ScreenCapture->get_FrameCounts(&produced, &dropped);
        p.Dropped = dropped;
    }
    // Recorded time is in nanoseconds. For example, 2 500 000 000 becomes 2.5 seconds.
    p.Seconds = double(m_Run->Graph.RecordedTime()) / GST_SECOND;
    if (m_Run->FileWriter)
        p.Bytes = QFileInfo(m_Run->P.OutputFilename).size();
    return p;
}

void TQMCaptureEngine::Screen_Capture_UpdatePosition(int Left, int Top, bool GrabCursor) {
    try {
        if (!m_Run || !m_Run->ScreenCapture)
            return;
        // A move keeps the rectangle's width and height. For example, 100,50–740,530 moved to 0,0
        // becomes 0,0–640,480. Position and cursor changes are each sent to the source only when
        // they differ from the stored values.
        if (Left != Screen_Capture_Left || Top != Screen_Capture_Top) {
            const int width = Screen_Capture_Right - Screen_Capture_Left;
            const int height = Screen_Capture_Bottom - Screen_Capture_Top;
            Screen_Capture_Left = Left;
            Screen_Capture_Top = Top;
            Screen_Capture_Right = Left + width;
            Screen_Capture_Bottom = Top + height;
            m_Run->ScreenCapture->put_CaptureRect(Screen_Capture_Left, Screen_Capture_Top,
                                                  Screen_Capture_Right, Screen_Capture_Bottom);
        }
        if (GrabCursor != Screen_Capture_Grab_Mouse_Cursor) {
            Screen_Capture_Grab_Mouse_Cursor = GrabCursor;
            m_Run->ScreenCapture->put_GrabMouseCursor(GrabCursor);
        }
    } catch (...) {
    }
}

// Copies every motion setting held by the engine to the live component. Without a run, nothing is
// sent.
void TQMCaptureEngine::MotionDetection_Update() {
    if (!m_Run || !m_Run->MotionDetection)
        return;
    IQMMotDetConfig* c = m_Run->MotionDetection;
    c->put_Enabled(MotionDetection_Enabled);
    c->put_HighlightEnabled(MotionDetection_Highlight_Enabled);
    c->put_HighlightColor(MotionDetection_Highlight_Color);
    c->put_HighlightThreshold(MotionDetection_Highlight_Threshold);
    c->put_MatrixWidth(MotionDetection_Matrix_Width);
    c->put_MatrixHeight(MotionDetection_Matrix_Height);
    c->put_DropFramesEnabled(MotionDetection_DropFrames_Enabled);
    c->put_DropFramesThreshold(MotionDetection_DropFrames_Threshold);
    c->put_FrameInterval(MotionDetection_FrameInterval);
    c->put_CompareChannels(MotionDetection_Compare_Red, MotionDetection_Compare_Green,
                           MotionDetection_Compare_Blue, MotionDetection_Compare_Greyscale);
}

std::int32_t TQMCaptureEngine::MotionCallback(void* Context, const std::uint8_t* Matrix,
                                              std::int32_t Valid, std::int32_t Level,
                                              std::int32_t MatrixWidth, std::int32_t MatrixHeight) {
    // Returns 0 on every path. A missing engine, an invalid result or a null matrix produces no
    // notice.
    auto* engine = static_cast<TQMCaptureEngine*>(Context);
    if (!engine || !Valid || !Matrix)
        return 0;
    try {
        // The text is built here, from the sides the detector measured with:
        // a width changed meanwhile must not read past its matrix.
        const QString text = QMMotionMatrixText(Matrix, MatrixWidth, MatrixHeight);
        // The run serial is taken on the calling thread. The notice is queued onto m_Context's
        // thread, where DeliverMotion compares the serial again.
        const unsigned run = engine->m_RunSerial.load();
        QMetaObject::invokeMethod(
            engine->m_Context.get(),
            [engine, run, Level, text] { engine->DeliverMotion(run, Level, text); },
            Qt::QueuedConnection);
    } catch (...) {
        // A notification lost is better than a streaming thread brought down.
    }
    return 0;
}

void TQMCaptureEngine::DeliverMotion(unsigned run, int level, const QString& matrix) {
    // Notices from an earlier run, or arriving after the run ended, are dropped.
    if (run != m_RunSerial.load() || !m_Run || !OnMotion)
        return;
    try {
        OnMotion(level, matrix);
    } catch (...) {
    }
}

// Produces Width lines of Height numbers each, with every number followed by a space and every
// line ending in CRLF. For example, Width 2 and Height 3 with 1 to 6 give "1 2 3 \r\n4 5 6 \r\n".
// Null or non-positive sides give an empty string.
QString QMMotionMatrixText(const std::uint8_t* Matrix, int Width, int Height) {
    QString text;
    if (!Matrix || Width <= 0 || Height <= 0)
        return text;
    // The reservation allows four characters per number plus the line break: up to three digits
    // and a space.
    text.reserve(Width * (Height * 4 + 2));
    const std::uint8_t* next = Matrix;
    for (int group = 0; group < Width; ++group) {
        for (int i = 0; i < Height; ++i) {
            text += QString::number(*next++);
            text += QLatin1Char(' ');
        }
        text += QLatin1String("\r\n");
    }
    return text;
}

bool TQMCaptureEngine::Frame_Save(const QString& FileName, int Format, int Quality) {
    try {
        // False with no run, no grabber, or when the save throws.
        return m_Run && m_Run->Grabber &&
               m_Run->Grabber->Save(FileName, Format, Quality, Frame_Save_ZoomRatio);
    } catch (...) {
        return false;
    }
}

void TQMCaptureEngine::PollDVTransport() {
    // Once the run, the transport, the working state or the handler is gone, the timer schedules
    // its own deletion and polling ends.
    if (!m_Run || !m_Run->DVTransport || m_Status != Status_WORK || !OnDVDeviceEvent) {
        if (QTimer* timer = m_Context->findChild<QTimer*>(QStringLiteral("DVTransport")))
            timer->deleteLater();
        return;
    }
    int mode = 0;
    g_object_get(m_Run->DVTransport.get(), "transport-mode", &mode, nullptr);
    // Only a change of transport mode reaches the host, as a DV event code.
    if (mode == m_LastDVMode)
        return;
    m_LastDVMode = mode;
    try {
        OnDVDeviceEvent(QMDVEventCode(mode));
    } catch (...) {
    }
}

// Each indexed list accessor returns an empty string for an index outside its list.
QString TQMCaptureEngine::Video_CaptureDevices(int Index) const {
    return entry(m_Lists.VideoCaptureDevices, Index);
}
QString TQMCaptureEngine::Audio_CaptureDevices(int Index) const {
    return entry(m_Lists.AudioCaptureDevices, Index);
}
QString TQMCaptureEngine::Audio_OutputDevices(int Index) const {
    return entry(m_Lists.AudioOutputDevices, Index);
}
QString TQMCaptureEngine::Video_Codecs(int Index) const {
    return entry(m_Lists.VideoCodecs, Index);
}
QString TQMCaptureEngine::Audio_Codecs(int Index) const {
    return entry(m_Lists.AudioCodecs, Index);
}
QString TQMCaptureEngine::Audio_CaptureDevice_Lines(int Index) const {
    return entry(m_Lists.AudioCaptureDeviceLines, Index);
}
QString TQMCaptureEngine::Audio_CaptureDevice_Formats(int Index) const {
    return entry(m_Lists.AudioCaptureFormats, Index);
}
QString TQMCaptureEngine::Video_CaptureDevice_Formats(int Index) const {
    const auto& l = m_Lists.VideoCaptureFormats;
    // Video formats are stored as structs, and only their text is returned here.
    return Index >= 0 && Index < l.size() ? l[Index].Text : QString();
}
QString TQMCaptureEngine::Video_CaptureDevice_FrameRates(int Index) const {
    return entry(m_Lists.VideoFrameRates, Index);
}

int TQMCaptureEngine::Video_CaptureDevices_GetCount() const {
    // Counts are converted to int for the host interface.
    return int(m_Lists.VideoCaptureDevices.size());
}
int TQMCaptureEngine::Audio_CaptureDevices_GetCount() const {
    return int(m_Lists.AudioCaptureDevices.size());
}
int TQMCaptureEngine::Audio_OutputDevices_GetCount() const {
    return int(m_Lists.AudioOutputDevices.size());
}
int TQMCaptureEngine::Video_Codecs_GetCount() const {
    return int(m_Lists.VideoCodecs.size());
}
int TQMCaptureEngine::Audio_Codecs_GetCount() const {
    return int(m_Lists.AudioCodecs.size());
}
int TQMCaptureEngine::Audio_CaptureDevice_Lines_GetCount() const {
    return int(m_Lists.AudioCaptureDeviceLines.size());
}
int TQMCaptureEngine::Audio_CaptureDevice_Formats_GetCount() const {
    return int(m_Lists.AudioCaptureFormats.size());
}
int TQMCaptureEngine::Video_CaptureDevice_Formats_GetCount() const {
    return int(m_Lists.VideoCaptureFormats.size());
}
int TQMCaptureEngine::Video_CaptureDevice_FrameRates_GetCount() const {
    return int(m_Lists.VideoFrameRates.size());
}

void TQMCaptureEngine::Audio_CaptureDevice_Lines_Refresh() {
    // Each refresh does nothing without an enumerator and swallows any exception, leaving the list
    // as far as it was filled.
    try {
        if (m_Enumerator)
            m_Enumerator->RefreshAudioCaptureDeviceLines(*this);
    } catch (...) {
    }
}

void TQMCaptureEngine::Audio_CaptureDevice_Formats_Refresh() {
    try {
        if (m_Enumerator)
            m_Enumerator->RefreshAudioCaptureDeviceFormats(*this);
    } catch (...) {
    }
}

void TQMCaptureEngine::Video_CaptureDevice_Formats_Refresh() {
    try {
        if (m_Enumerator)
            m_Enumerator->RefreshVideoCaptureDeviceFormats(*this);
    } catch (...) {
    }
}

void TQMCaptureEngine::Video_CaptureDevice_FrameRates_Refresh() {
    try {
        if (m_Enumerator)
            m_Enumerator->RefreshVideoCaptureDeviceFrameRates(*this);
    } catch (...) {
    }
}

// ---- logos ---------------------------------------------------------------

TQMEffectList& TQMCaptureEngine::LiveEffects() {
    // Effect edits are routed to the running graph's effects only while working. Otherwise the
    // list is given no filter.
    m_Effects.SetFilter(m_Status == Status_WORK && m_Run ? m_Run->Effects : nullptr);
    return m_Effects;
}

namespace {

// Logo edits never fail the host.
template <typename Edit> void Swallowing(Edit&& edit) {
    // Every logo edit below runs through this wrapper, so an exception from the effect list never
    // reaches the host.
    try {
        edit();
    } catch (...) {
    }
}

} // namespace

void TQMCaptureEngine::Effects_Text_Logo_Set(int ID, bool Enabled, std::int64_t Value1,
                                             std::int64_t Value2, const QString& Text, int Left,
                                             int Top, const QString& FontName, int FontSize,
                                             bool Bold, bool Italic, bool Underline, bool StrikeOut,
                                             int FontColor) {
    Swallowing([&] {
        // Every argument is passed on to the effect list unchanged.
        LiveEffects().Text_Logo_Set(ID, Enabled, Value1, Value2, Text, Left, Top, FontName,
                                    FontSize, Bold, Italic, Underline, StrikeOut, FontColor);
    });
}

void TQMCaptureEngine::Effects_Graphic_Logo_Set(const QString& FileName, int ID,
                                                std::int64_t Value1, std::int64_t Value2,
                                                bool Enabled, int Left, int Top, int Value3,
                                                int Transparency, int TransparentColor,
                                                bool UseTransparentColor) {
    Swallowing([&] {
        LiveEffects().Graphic_Logo_Set(FileName, ID, Value1, Value2, Enabled, Left, Top, Value3,
                                       Transparency, TransparentColor, UseTransparentColor);
    });
}

void TQMCaptureEngine::Effects_Text_Logo_Size(int ID, bool UseSize, int Width, int Height) {
    Swallowing([&] { LiveEffects().Text_Logo_Size(ID, UseSize, Width, Height); });
}

void TQMCaptureEngine::Effects_Text_Logo_Options(int ID, bool Flag, int Option1,
                                                 std::uint8_t Option2, std::uint8_t Option3,
                                                 std::uint8_t Option4, std::uint8_t Option5,
                                                 std::uint8_t Option6) {
    Swallowing([&] {
        LiveEffects().Text_Logo_Options(ID, Flag, Option1, Option2, Option3, Option4, Option5,
                                        Option6);
    });
}

void TQMCaptureEngine::Effects_Text_Logo_Transparency(int ID, int Transparency) {
    Swallowing([&] { LiveEffects().Text_Logo_Transparency(ID, Transparency); });
}

void TQMCaptureEngine::Effects_Text_Logo_Gradient(int ID, bool Enabled, int Mode, int Color1,
                                                  int Color2) {
    Swallowing([&] { LiveEffects().Text_Logo_Gradient(ID, Enabled, Mode, Color1, Color2); });
}

void TQMCaptureEngine::Effects_Text_Logo_Border(int ID, int Mode, int Color1, int Color2, int Size1,
                                                int Size2) {
    Swallowing([&] { LiveEffects().Text_Logo_Border(ID, Mode, Color1, Color2, Size1, Size2); });
}

void TQMCaptureEngine::Effects_Text_Logo_Rotation(int ID, int RotationMode, int FlipMode) {
    Swallowing([&] { LiveEffects().Text_Logo_Rotation(ID, RotationMode, FlipMode); });
}

void TQMCaptureEngine::Effects_Text_Logo_Background(int ID, bool Enabled, int Value1, int Left,
                                                    int Top, int Width, int Height, int Color) {
    Swallowing([&] {
        LiveEffects().Text_Logo_Background(ID, Enabled, Value1, Left, Top, Width, Height, Color);
    });
}

void TQMCaptureEngine::Effects_Enable(int ID, bool Enabled) {
    // Enable and Delete act on the same ID space as the logo setters above.
    Swallowing([&] { LiveEffects().Enable(ID, Enabled); });
}

void TQMCaptureEngine::Effects_Delete(int ID) {
    Swallowing([&] { LiveEffects().Delete(ID); });
}
