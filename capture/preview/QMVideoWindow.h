// A preview renderer: a bin of ours that brings the pictures to the size they
// are shown at and draws them into a window through GStreamer's video overlay.
//
//   [videoflip] ! videoconvert ! videoscale ! capsfilter ! <X sink>
//
// The X sink is ximagesink for "Video Renderer", glimagesink for "VMR9" and
// xvimagesink for "EVR", each falling back to ximagesink where it cannot draw
// on this display; only "VMR9" mirrors. The sink draws the picture centred in
// the window, so the size it is scaled to places it.
//
// Threads: the setters are called on the UI thread and act on the next
// picture; the video size is learnt on the streaming thread.
#pragma once

#include "QMTypes.h"
#include "graph/GstRef.h"

#include <QSize>

#include <functional>
#include <mutex>

class TQMVideoWindow {
public:
    // A renderer bin for VR_VideoRenderer, VR_VMR9 or VR_EVR; empty when none
    // of its sinks can be made. Its control lives on it (see Of).
    static tandrel::gst::ElementRef Make(TQMVideoRenderer kind);
    // The control of a bin Make made, or null.
    static TQMVideoWindow* Of(GstElement* renderer);
    // The sink that draws, for tests and debugging.
    GstElement* Sink() const { return sink_; }

    void SetWindowHandle(quintptr window);
    // The pictures fill `area` (fit: the largest rectangle of their shape in
    // it). An empty area leaves them at their own size.
    void SetTarget(QSize area, bool fit);
    void SetFlip(bool horizontal, bool vertical);
    // Draws the last picture again.
    void Expose();
    // The size of the pictures coming in; empty before the first.
    QSize VideoSize() const;
    // Called on the streaming thread when the pictures' size becomes known
    // or changes. Set it before the graph runs.
    std::function<void(QSize)> OnVideoSize;

    ~TQMVideoWindow();
    TQMVideoWindow(const TQMVideoWindow&) = delete;
    TQMVideoWindow& operator=(const TQMVideoWindow&) = delete;

private:
    TQMVideoWindow() = default;
    void ApplySize(); // with lock_ held
    static GstPadProbeReturn OnCaps(GstPad* pad, GstPadProbeInfo* info, gpointer self);

    GstElement* bin_ = nullptr; // owns this; not referenced here
    GstElement* sink_ = nullptr;
    GstElement* size_ = nullptr;
    GstElement* flip_ = nullptr;
    mutable std::mutex lock_;
    QSize area_;
    bool fit_ = true;
    QSize video_;
    QSize applied_;
};
