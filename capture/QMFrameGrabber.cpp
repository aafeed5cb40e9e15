/*
 * Takes frames from the grabber element's src pad through a pad probe. On the streaming thread,
 * the probe stores the latest buffer and caps in the shared State under lastLock and counts
 * frames. When enabled, it also converts the buffer to a QImage for the host's OnFrame and
 * OnChangedFrame handlers. LastFrame, Save and Frames read that state from other threads. The
 * probe holds its own shared_ptr to State, freed by the probe's destroy notify, so State stays
 * alive for as long as GStreamer can still call the probe.
 */
#include "QMFrameGrabber.h"

#include "frames/QMFrameImage.h"
#include "qm_ds_adds_cap.h"

#include <atomic>
#include <mutex>

using namespace tandrel;

struct TQMFrameGrabber::State {
    Settings settings;
    // The last frame and its caps, swapped under the lock.
    mutable std::mutex lastLock;
    gst::BufferRef last;
    gst::CapsRef caps;
    std::atomic<std::uint64_t> frames{0};
    // Held while the host's handlers run.
    std::mutex eventLock;
    QImage previous;

    // The buffer is stored and counted before the Enabled check, so LastFrame and Frames keep
    // working when the handlers are off. The caps are read under the same lock so that buffer and
    // caps stay a matching pair.
    void OnBuffer(GstBuffer* buffer) {
        gst::CapsRef current;
        {
            std::lock_guard g(lastLock);
            last = gst::BufferRef::retain(buffer);
            current = caps;
        }
        frames.fetch_add(1, std::memory_order_relaxed);
        if (!settings.Enabled || (!settings.OnFrame && !settings.OnChangedFrame))
            return;
        // eventLock makes handler calls run one at a time, which also guards the previous
        // reference image.
        std::lock_guard busy(eventLock);
        try {
            const QImage frame = QMFrameToImage(buffer, current.get());
            if (frame.isNull())
                return;
            if (settings.OnFrame)
                settings.OnFrame(frame);
            if (settings.OnChangedFrame)
                Changed(frame);
        } catch (...) {
            // A host's handler never takes the streaming thread down.
        }
    }

    // The first frame is always reported, with a null difference image and zeros, and becomes the
    // reference. Each later frame is compared with the reference, with DifferenceValue cast to a
    // byte (300 becomes 44). The difference image is requested only when DifferentialFrame is set;
    // otherwise it stays null and reports a height and width of 0.
    void Changed(const QImage& frame) {
        if (previous.isNull()) {
            previous = frame.copy();
            settings.OnChangedFrame(frame, QImage(), 0, 0, 0, 0, 0, 0, 0, 0);
            return;
        }
        QImage difference;
        TQMFrameDifference out;
        const bool unchanged = CompareFrames(
            previous, frame, static_cast<std::uint8_t>(settings.DifferenceValue),
            settings.DifferentialFrame, settings.DifferentialFrame ? &difference : nullptr, out);
        // An unchanged frame leaves the reference as it was, so comparisons are always against the
        // last reported frame.
        if (unchanged)
            return;
        previous = frame.copy();
        settings.OnChangedFrame(frame, difference, out.Top, out.Left, difference.height(),
                                difference.width(), frame.height(), frame.width(), out.AreaPercent,
                                out.ChangedPercent);
    }

    // data is the heap shared_ptr made in Attach. Buffers go to OnBuffer, while a downstream CAPS
    // event replaces the stored caps used for later buffers. Data always passes on.
    static GstPadProbeReturn Probe(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto& self = **static_cast<std::shared_ptr<State>*>(data);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
            self.OnBuffer(GST_PAD_PROBE_INFO_BUFFER(info));
        } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
                GstCaps* c = nullptr;
                gst_event_parse_caps(event, &c);
                std::lock_guard g(self.lastLock);
                self.caps = gst::CapsRef::retain(c);
            }
        }
        return GST_PAD_PROBE_OK;
    }
};

TQMFrameGrabber::TQMFrameGrabber(Settings settings) : state_(std::make_shared<State>()) {
    state_->settings = std::move(settings);
}

TQMFrameGrabber::~TQMFrameGrabber() {
    if (probe_)
        gst_pad_remove_probe(pad_.get(), probe_);
}

// Attaches at most once: a null element or an existing probe does nothing, and without a src pad
// no probe is added.
void TQMFrameGrabber::Attach(const gst::ElementRef& grabber) {
    if (!grabber || probe_)
        return;
    pad_ = gst::PadRef::adopt(gst_element_get_static_pad(grabber.get(), "src"));
    if (!pad_)
        return;
    // Each probe gets its own new shared_ptr copy, deleted by the destroy notify passed last.
    probe_ = gst_pad_add_probe(pad_.get(),
                               static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                            GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                               State::Probe, new std::shared_ptr<State>(state_),
                               [](gpointer p) { delete static_cast<std::shared_ptr<State>*>(p); });
}

// References are copied under the lock and converted outside it, so the streaming thread never
// waits on a conversion. Before the first buffer or caps, the result is an empty image.
QImage TQMFrameGrabber::LastFrame() const {
    gst::BufferRef buffer;
    gst::CapsRef caps;
    {
        std::lock_guard g(state_->lastLock);
        buffer = state_->last;
        caps = state_->caps;
    }
    if (!buffer || !caps)
        return {};
    return QMFrameToImage(buffer.get(), caps.get());
}

// Returns false when there is no frame yet; otherwise returns whatever QMSaveFrameImage returns.
bool TQMFrameGrabber::Save(const QString& fileName, int format, int quality,
                           double zoomRatio) const {
    const QImage frame = LastFrame();
    return !frame.isNull() && QMSaveFrameImage(frame, fileName, format, quality, zoomRatio);
}

// A relaxed load is enough, since this is only a count and orders no other data.
std::uint64_t TQMFrameGrabber::Frames() const {
    return state_->frames.load(std::memory_order_relaxed);
}
