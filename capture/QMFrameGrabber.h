// The frame grabber of a run: it watches the frames passing the "Sample
// Grabber" element, keeps the last one for Frame_Save, and hands frames to the
// host's OnFrame and OnChangedFrame.
//
// Threads: the watching and both events run on the graph's streaming thread;
// one lock serialises the events (a slow handler holds up the next frame, not
// a second handler). LastFrame and Save may be called from any thread.
#pragma once

#include "QMTypes.h"
#include "graph/GstRef.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

class TQMFrameGrabber {
public:
    struct Settings {
        bool Enabled = true;
        int DifferenceValue = 0;
        bool DifferentialFrame = false;
        TQMFrameEvent OnFrame;
        TQMChangedFrameEvent OnChangedFrame;
    };

    explicit TQMFrameGrabber(Settings settings);
    ~TQMFrameGrabber();
    TQMFrameGrabber(const TQMFrameGrabber&) = delete;
    TQMFrameGrabber& operator=(const TQMFrameGrabber&) = delete;

    // Watches the frames leaving the grabber element.
    void Attach(const tandrel::gst::ElementRef& grabber);

    // The last frame as a 24-bit RGB picture; null before the first.
    QImage LastFrame() const;
    // Frame_Save: the last frame in one of the five formats; false when there
    // is none or it cannot be written.
    bool Save(const QString& fileName, int format, int quality, double zoomRatio) const;
    // Frames seen so far.
    std::uint64_t Frames() const;

    struct State;

private:
    tandrel::gst::PadRef pad_;
    gulong probe_ = 0;
    std::shared_ptr<State> state_;
};
