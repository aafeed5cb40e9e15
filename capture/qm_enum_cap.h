// Device, format, frame-rate, input-line and codec lists of the capture
// component, read from GStreamer's device monitor and our catalogues.
#pragma once

#include "QMCaptureEngine.h"
#include "graph/FilterGraph.h"
#include "qm_action_manager.h"

#include <gst/gst.h>

#include <QString>
#include <QStringList>

#include <vector>

// Frame-rate texts from `low` to `high`, with "29.97" between 29 and 30 when
// the range spans both.
QStringList QMFrameRateTexts(int low, int high);
// Whole frames per second of a capability's slowest and fastest rate, through
// the 100 ns frame intervals the rates stand for. False when either interval
// is 0 (or the structure has no rate).
bool QMFrameRateRange(const GstStructure* capability, int& low, int& high);
// The format list of a device's caps: one entry per capability, in order, then
// one per probed size the device accepts.
QList<TQMVideoCaptureFormat> QMVideoFormatsFromCaps(const GstCaps* deviceCaps);
// The sizes probed after a device's own capabilities.
const std::vector<std::pair<int, int>>& QMProbeSizes();

// Device types of video capture devices: how the engine reads and wires them.
enum TQMVideoDeviceType {
    dtVideo = 0,        // plain video
    dtMpegAndVideo = 1, // an MPEG stream and plain video
    dtMpeg = 2,         // an MPEG stream alone
    dtDV = 3,           // a "(DV)" device
    dtDVMpegTape = 4,   // a "(DV/MPEG/Tape Device)"
    dtUnknown = 5,      // neither stream (or no pins to tell)
};
// By name first, then by what the device's output pins offer.
TQMVideoDeviceType QMVideoDeviceType(const QString& friendlyName, GstElement* device);
// Whether the pin carries an MPEG system, program or transport stream.
bool QMIsMpegStreamPin(const tandrel::gst::Pin& pin);

// Input lines of an audio input device: the ports of its PulseAudio source,
// or those a test device declares. Empty for a device without lines.
QStringList QMAudioInputLines(const QString& deviceName, bool* ok = nullptr);
// Makes `line` the device's active input. False when it has no such line.
bool QMEnableAudioInputLine(const QString& deviceName, const QString& line);

// The component's enumerator over the real device monitor and catalogues.
class TQMDeviceEnumerator : public TQMEnumerator {
public:
    explicit TQMDeviceEnumerator(std::vector<TQMDeviceProfile> profiles = QMLoadDeviceProfiles());

    void Enumerate(TQMCaptureEngine& capture) override;
    void RefreshAudioCaptureDeviceLines(TQMCaptureEngine& capture) override;
    void RefreshAudioCaptureDeviceFormats(TQMCaptureEngine& capture) override;
    void RefreshVideoCaptureDeviceFormats(TQMCaptureEngine& capture) override;
    void RefreshVideoCaptureDeviceFrameRates(TQMCaptureEngine& capture) override;

    // Filter names, trimmed and upper-cased, for the action manager.
    const QStringList& InstalledFilters() const { return m_InstalledFilters; }

private:
    bool HasProfile(const QString& deviceName) const;

    std::vector<TQMDeviceProfile> m_Profiles;
    QStringList m_InstalledFilters;
};
