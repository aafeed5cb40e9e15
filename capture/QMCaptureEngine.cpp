#include "QMCaptureEngine.h"

#include "qm_errors_cap.h"

namespace {

const char* const kTVFormats[] = {"Current", "NTSC M",   "NTSC M J", "NTSC 433", "PAL B",
                                  "PAL D",   "PAL H",    "PAL I",    "PAL M",    "PAL N",
                                  "PAL 60",  "SECAM B",  "SECAM D",  "SECAM G",  "SECAM H",
                                  "SECAM K", "SECAM K1", "SECAM L",  "SECAM L1", "PAL N COMBO"};

QString entry(const QStringList& list, int index) {
    return index >= 0 && index < list.size() ? list[index] : QString();
}

} // namespace

TQMCaptureEngine::TQMCaptureEngine(std::unique_ptr<TQMEnumerator> enumerator) {
    for (const char* f : kTVFormats)
        m_Lists.TVFormats << QString::fromLatin1(f);
    SetEnumerator(std::move(enumerator));
}

TQMCaptureEngine::~TQMCaptureEngine() {
    // The host stops a running graph first; whatever is left goes with us.
    ReleaseGraph();
}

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

void TQMCaptureEngine::RaiseError(int Code, const QString& ErrorText) {
    if (!OnError)
        return;
    try {
        OnError(Code, ErrorText);
    } catch (...) {
        // The engine never throws to its host, not even the host's own errors.
    }
}

void TQMCaptureEngine::Start() {
    try {
        if (m_Status == Status_WORK)
            Stop();
        if (OnStart)
            OnStart();
        BuildGraph();
    } catch (...) {
        RaiseError(97, QMErrorText(97));
        Stop();
    }
}

void TQMCaptureEngine::BuildGraph() {
    // No graph layer is wired in yet: Start builds nothing and the status
    // stays free, so hosts see an honest "not running".
}

void TQMCaptureEngine::ReleaseGraph() {}

void TQMCaptureEngine::Stop() {
    try {
        m_Status = Status_FREE;
        ReleaseGraph();
        RepaintPanel();
    } catch (...) {
        // Tearing down goes on regardless; OnStop is always raised.
    }
    try {
        if (OnStop)
            OnStop();
    } catch (...) {
    }
}

// Pausing keeps Status_WORK and raises no event; with no graph there is
// nothing to pause or run.
void TQMCaptureEngine::Pause() {}

void TQMCaptureEngine::Resume() {}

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
    return Index >= 0 && Index < l.size() ? l[Index].Text : QString();
}
QString TQMCaptureEngine::Video_CaptureDevice_FrameRates(int Index) const {
    return entry(m_Lists.VideoFrameRates, Index);
}

int TQMCaptureEngine::Video_CaptureDevices_GetCount() const {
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
