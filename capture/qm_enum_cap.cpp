/*
 * Fills the capture engine's lists of devices, codecs, filters, audio input lines, capture formats
 * and frame rates. Audio input lines come from `pactl` for PulseAudio sources and from the
 * device's declared "ports" property otherwise. Video formats are the device's own media types
 * plus fixed probe sizes that its caps can meet. DV and MPEG devices tell their formats only while
 * streaming, so ReadThroughSplitter builds a throwaway graph with a splitter and null renderers,
 * runs it briefly and reads the negotiated caps. Each refresh method of TQMDeviceEnumerator clears
 * its list in capture.Lists() first and reports failures through capture.RaiseError with
 * QMErrorText codes.
 */
#include "qm_enum_cap.h"

#include "catalogue/CodecCatalogue.h"
#include "catalogue/DeviceCatalogue.h"
#include "catalogue/FilterCatalogue.h"
#include "graph/FilterGraph.h"
#include "graph/GstInit.h"
#include "qm_ds_adds_cap.h"
#include "qm_errors_cap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace tandrel;
using tandrel::catalogue::DeviceCategory;

// Lists whole rates from low to high inclusive, adding "29.97" between 29 and 30 when the range
// covers both; 25..31 gives 25, 26, 27, 28, 29, 29.97, 30, 31, and low > high gives an empty list.
QStringList QMFrameRateTexts(int low, int high) {
    QStringList texts;
    // A range that does not reach both 29 and 30 has no place for 29.97.
    if (low > 29 || high < 30) {
        for (int r = low; r <= high; ++r)
            texts << QString::number(r);
        return texts;
    }
    for (int r = low; r <= 29; ++r)
        texts << QString::number(r);
    texts << QStringLiteral("29.97");
    for (int r = 30; r <= high; ++r)
        texts << QString::number(r);
    return texts;
}

namespace {

// The frame interval in 100 ns units a rate stands for; 0 for no rate.
long long IntervalOf(int num, int den) {
    // The product is taken in double because 1e7 is a double; 30/1 gives 333333 and 30000/1001
    // gives 333667.
    if (num <= 0 || den <= 0)
        return 0;
    return std::llround(1e7 * den / num);
}

int RateOf(long long interval) {
    return static_cast<int>(std::nearbyint(1000.0 / (static_cast<double>(interval) / 10000.0)));
}

} // namespace

// Accepts a single fraction, a fraction range or a list of fractions under "framerate"; any other
// value, a missing field or a zero rate returns false and leaves low and high untouched.
bool QMFrameRateRange(const GstStructure* capability, int& low, int& high) {
    if (!capability)
        return false;
    const GValue* rate = gst_structure_get_value(capability, "framerate");
    if (!rate)
        return false;
    int minNum = 0, minDen = 1, maxNum = 0, maxDen = 1;
    if (GST_VALUE_HOLDS_FRACTION(rate)) {
        minNum = maxNum = gst_value_get_fraction_numerator(rate);
        minDen = maxDen = gst_value_get_fraction_denominator(rate);
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(rate)) {
        const GValue* lo = gst_value_get_fraction_range_min(rate);
        const GValue* hi = gst_value_get_fraction_range_max(rate);
        minNum = gst_value_get_fraction_numerator(lo);
        minDen = gst_value_get_fraction_denominator(lo);
        maxNum = gst_value_get_fraction_numerator(hi);
        maxDen = gst_value_get_fraction_denominator(hi);
    } else if (GST_VALUE_HOLDS_LIST(rate) && gst_value_list_get_size(rate) > 0) {
        double lowest = 0, highest = 0;
        for (guint i = 0; i < gst_value_list_get_size(rate); ++i) {
            const GValue* v = gst_value_list_get_value(rate, i);
            if (!GST_VALUE_HOLDS_FRACTION(v))
                continue;
            const int n = gst_value_get_fraction_numerator(v);
            const int d = gst_value_get_fraction_denominator(v);
            // A zero denominator counts as 0 fps, so it becomes the lowest and IntervalOf then
            // returns 0, which makes the whole call fail.
            const double fps = d ? static_cast<double>(n) / d : 0;
            if (i == 0 || fps < lowest) {
                lowest = fps;
                minNum = n;
                minDen = d;
            }
            if (i == 0 || fps > highest) {
                highest = fps;
                maxNum = n;
                maxDen = d;
            }
        }
    } else {
        return false;
    }
    // The slowest rate is the longest interval.
    const long long maxInterval = IntervalOf(minNum, minDen);
    const long long minInterval = IntervalOf(maxNum, maxDen);
    if (maxInterval == 0 || minInterval == 0)
        return false;
    // A 15/1 to 30/1 range gives intervals 666667 and 333333, so low is 15 and high is 30.
    low = RateOf(maxInterval);
    high = RateOf(minInterval);
    return true;
}

const std::vector<std::pair<int, int>>& QMProbeSizes() {
    // Built once on first call; QMVideoFormatsFromCaps tries each size in this order.
    static const std::vector<std::pair<int, int>> sizes = {
        {160, 120}, {176, 144}, {240, 176}, {240, 180}, {320, 240},
        {352, 240}, {352, 288}, {640, 288}, {640, 480}, {704, 576},
        {720, 240}, {720, 288}, {720, 480}, {720, 576}, {768, 576}};
    return sizes;
}

// Formats read straight from the caps come first and are all kept; only probed formats are checked
// against `seen`, so they never repeat an entry already listed.
QList<TQMVideoCaptureFormat> QMVideoFormatsFromCaps(const GstCaps* deviceCaps) {
    QList<TQMVideoCaptureFormat> formats;
    // ANY or empty caps yield no formats at all, not even probed ones.
    if (!deviceCaps || gst_caps_is_any(deviceCaps) || gst_caps_is_empty(deviceCaps))
        return formats;
    QStringList seen;
    for (const gst::MediaType& t : gst::MediaTypesOf(deviceCaps)) {
        if (t.major != gst::MajorType::Video && t.major != gst::MajorType::Interleaved)
            continue;
        TQMVideoCaptureFormat f;
        f.Text = t.text;
        f.Caps = t.text;
        const GstStructure* s = gst_caps_get_structure(t.caps.get(), 0);
        // Width and height keep the struct's defaults when the caps leave them out.
        gst_structure_get_int(s, "width", &f.Width);
        gst_structure_get_int(s, "height", &f.Height);
        formats << f;
        seen << f.Text;
    }
    // Each probed size as 24-bit RGB at the first capability's rate; the
    // graph converts whatever layout the device sends at that size.
    const GstStructure* first = gst_caps_get_structure(deviceCaps, 0);
    // When the first structure has no "framerate", the probed formats carry no rate.
    const GValue* rate = gst_structure_get_value(first, "framerate");
    for (const auto& [w, h] : QMProbeSizes()) {
        gst::CapsRef wanted = gst::CapsRef::adopt(gst_caps_new_simple(
            "video/x-raw", "width", G_TYPE_INT, w, "height", G_TYPE_INT, h, nullptr));
        // The wanted caps name no format, so a size matches if the device can send it in any
        // layout.
        if (!gst_caps_can_intersect(wanted.get(), deviceCaps))
            continue;
        GstStructure* s = gst_structure_new("video/x-raw", "format", G_TYPE_STRING, "BGR", "width",
                                            G_TYPE_INT, w, "height", G_TYPE_INT, h, nullptr);
        if (rate)
            gst_structure_set_value(s, "framerate", rate);
        gst::CapsRef probed = gst::CapsRef::adopt(gst_caps_new_full(s, nullptr));
        TQMVideoCaptureFormat f;
        f.Text = gst::MediaTypeText(probed.get(), 0);
        f.Caps = f.Text;
        f.Width = w;
        f.Height = h;
        // The text is built before the check because the comparison is on the full media type
        // text, not on the size alone.
        if (seen.contains(f.Text))
            continue;
        seen << f.Text;
        formats << f;
    }
    return formats;
}

// ---- input lines ----------------------------------------------------------

namespace {

// `name` is what `pactl set-source-port` takes; `description` is what the user sees when it is not
// empty.
struct PulsePort {
    QString name;
    QString description;
};

// The PulseAudio source name behind a device, empty when it is no Pulse device.
QString PulseSourceName(GstDevice* device) {
    // Devices whose class lacks an "internal-name" property are treated as non-Pulse devices.
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name"))
        return {};
    gchar* raw = nullptr;
    g_object_get(device, "internal-name", &raw, nullptr);
    gst::GCharPtr name(raw);
    return QString::fromUtf8(raw ? raw : "");
}

// Collects the ports of every source whose name matches exactly. A timeout (5 s), a failed start
// or a non-zero exit sets *ok to false; on success *ok is not written, so the caller must preset
// it. Output that does not parse as a JSON array yields no ports.
std::vector<PulsePort> PulsePorts(const QString& source, bool* ok) {
    std::vector<PulsePort> ports;
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("--format=json"), QStringLiteral("list"),
                                          QStringLiteral("sources")});
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) {
        if (ok)
            *ok = false;
        return ports;
    }
    const QJsonArray sources = QJsonDocument::fromJson(pactl.readAllStandardOutput()).array();
    for (const QJsonValue& v : sources) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("name")).toString() != source)
            continue;
        for (const QJsonValue& p : o.value(QStringLiteral("ports")).toArray()) {
            const QJsonObject port = p.toObject();
            ports.push_back({port.value(QStringLiteral("name")).toString(),
                             port.value(QStringLiteral("description")).toString()});
        }
    }
    return ports;
}

QString DisplayName(GstDevice* device) {
    gst::GCharPtr name(gst_device_get_display_name(device));
    return QString::fromUtf8(name ? name.get() : "");
}

// Reads the string entries of the device's "ports" list property; non-string entries are skipped
// and a missing or non-list property gives an empty list.
QStringList DeclaredPorts(GstDevice* device) {
    QStringList lines;
    gst::StructurePtr props(gst_device_get_properties(device));
    if (!props)
        return lines;
    const GValue* ports = gst_structure_get_value(props.get(), "ports");
    if (!ports || !GST_VALUE_HOLDS_LIST(ports))
        return lines;
    for (guint i = 0; i < gst_value_list_get_size(ports); ++i) {
        const GValue* v = gst_value_list_get_value(ports, i);
        if (G_VALUE_HOLDS_STRING(v))
            lines << QString::fromUtf8(g_value_get_string(v));
    }
    return lines;
}

} // namespace

// A blank name returns an empty list with ok true; an unknown device sets ok to false. For a
// non-Pulse device ok stays true even when it declares no ports.
QStringList QMAudioInputLines(const QString& deviceName, bool* ok) {
    if (ok)
        *ok = true;
    QStringList lines;
    if (deviceName.trimmed().isEmpty())
        return lines;
    gst::DeviceRef device = catalogue::FindDevice(DeviceCategory::AudioInput, deviceName);
    if (!device) {
        if (ok)
            *ok = false;
        return lines;
    }
    const QString source = PulseSourceName(device.get());
    if (source.isEmpty())
        return DeclaredPorts(device.get());
    bool pulseOk = true;
    for (const PulsePort& p : PulsePorts(source, &pulseOk))
        lines << (p.description.isEmpty() ? p.name : p.description);
    // Here ok reflects only whether `pactl` succeeded.
    if (ok)
        *ok = pulseOk;
    // Many sources (monitors, virtual and some USB ones) have no ports; they
    // still record, so they get one line named after the device itself.
    if (pulseOk && lines.isEmpty())
        lines << DisplayName(device.get());
    return lines;
}

// The line is matched against the same texts QMAudioInputLines offers, after trimming both sides,
// so the two functions must build their line texts alike.
bool QMEnableAudioInputLine(const QString& deviceName, const QString& line) {
    gst::DeviceRef device = catalogue::FindDevice(DeviceCategory::AudioInput, deviceName);
    if (!device)
        return false;
    const QString wanted = line.trimmed();
    const QString source = PulseSourceName(device.get());
    if (source.isEmpty()) {
        for (const QString& l : DeclaredPorts(device.get())) {
            if (l.trimmed() == wanted &&
                g_object_class_find_property(G_OBJECT_GET_CLASS(device.get()), "active-port")) {
                g_object_set(device.get(), "active-port", l.toUtf8().constData(), nullptr);
                return true;
            }
        }
        return false;
    }
    const std::vector<PulsePort> ports = PulsePorts(source, nullptr);
    // With no ports (including a failed `pactl` run) only the fallback line named after the device
    // exists; choosing it succeeds without switching anything.
    if (ports.empty())
        return wanted == DisplayName(device.get()).trimmed();
    for (const PulsePort& p : ports) {
        if ((p.description.isEmpty() ? p.name : p.description).trimmed() != wanted)
            continue;
        // The port is switched by its name even when it was matched by its description; success is
        // `pactl` exiting with 0.
        return QProcess::execute(QStringLiteral("pactl"),
                                 {QStringLiteral("set-source-port"), source, p.name}) == 0;
    }
    return false;
}

// ---- DV and MPEG devices --------------------------------------------------

bool QMIsMpegStreamPin(const gst::Pin& pin) {
    // A pin whose name contains "656" counts as an MPEG stream whatever its media types.
    if (pin.name().contains(QLatin1String("656")))
        return true;
    for (const gst::MediaType& t : gst::EnumMediaTypes(pin)) {
        if (t.major == gst::MajorType::Mpeg2Pack || t.major == gst::MajorType::Mpeg1SystemStream)
            return true;
        const GstStructure* s = gst_caps_get_structure(t.caps.get(), 0);
        if (s && gst_structure_has_name(s, "video/mpegts"))
            return true;
    }
    return false;
}

// The name markers decide first, and the longer "(DV/MPEG/Tape Device)" is tested before "(DV)".
// Without a name marker or a device the type is unknown; otherwise output pins are scanned, and
// MPEG stream pins never count towards plain video.
TQMVideoDeviceType QMVideoDeviceType(const QString& friendlyName, GstElement* device) {
    if (friendlyName.contains(QLatin1String("(DV/MPEG/Tape Device)")))
        return dtDVMpegTape;
    if (friendlyName.contains(QLatin1String("(DV)")))
        return dtDV;
    if (!device)
        return dtUnknown;
    bool mpeg = false;
    bool video = false;
    for (const gst::Pin& pin : gst::EnumPins(device)) {
        if (pin.direction() != gst::PinDirection::Output)
            continue;
        if (QMIsMpegStreamPin(pin)) {
            mpeg = true;
            continue;
        }
        for (const gst::MediaType& t : gst::EnumMediaTypes(pin)) {
            if (t.major == gst::MajorType::Video)
                video = true;
        }
    }
    if (mpeg)
        return video ? dtMpegAndVideo : dtMpeg;
    return video ? dtVideo : dtUnknown;
}

namespace {

// Error codes of one way of reading a device through its splitter; 0 reports
// nothing.
struct SplitCodes {
    int add;       // the splitter cannot be made or added
    int connect;   // the device does not connect to it
    int videoPin;  // no video output results
    int noFormats; // the stream never tells its formats
};

// The media types negotiated on the video and audio outputs after the run; empty when nothing
// flowed.
struct SplitRead {
    std::vector<gst::MediaType> video;
    std::vector<gst::MediaType> audio;
};

// The device's pin that carries the stream a splitter takes apart.
gst::Pin StreamPin(GstElement* device, bool dv) {
    // DV takes the first output carrying interleaved data, MPEG the first stream pin; failing
    // that, the capture pin, which may stay empty and then makes the connect step fail.
    for (const gst::Pin& pin : gst::EnumPins(device)) {
        if (pin.direction() != gst::PinDirection::Output)
            continue;
        if (dv ? PinHasMajorType(pin, gst::MajorType::Interleaved) : QMIsMpegStreamPin(pin))
            return pin;
    }
    gst::Pin pin;
    FindCapturePin(device, pin);
    return pin;
}

// Only caps already negotiated on the pad count, so this stays empty until data flows; the wait
// loop polls it for that.
std::vector<gst::MediaType> CurrentTypes(const gst::Pin& pin) {
    if (!pin.pad())
        return {};
    gst::CapsRef caps = gst::CapsRef::adopt(gst_pad_get_current_caps(pin.pad().get()));
    return caps ? gst::MediaTypesOf(caps.get()) : std::vector<gst::MediaType>{};
}

// Reads the video and sound formats of a DV or MPEG device as its splitter
// hands them on. The streams tell their formats only once they flow, so the
// device runs in a graph of its own for at most `waitMs`.
SplitRead ReadThroughSplitter(TQMCaptureEngine& capture, bool dv, const SplitCodes& codes,
                              bool wantAudio, int waitMs = 5000) {
    SplitRead read;
    // Code 0 raises nothing, which lets a SplitCodes entry of 0 keep a failure silent.
    auto report = [&capture](int code) {
        if (code)
            capture.RaiseError(code, QMErrorText(code));
    };
    gst::FilterGraph graph;
    gst::ElementRef device =
        catalogue::BindDevice(DeviceCategory::VideoInput, capture.Video_CaptureDevice);
    if (!device || graph.AddFilter(device, capture.Video_CaptureDevice).isEmpty()) {
        report(codes.noFormats);
        return read;
    }
    const QString splitterName =
        dv ? QStringLiteral("DV Splitter") : QStringLiteral("MPEG Demultiplexer");
    // The MPEG path creates the "MPEG-2 Demultiplexer" but adds it to the graph under "MPEG
    // Demultiplexer".
    gst::ElementRef splitter =
        catalogue::CreateFilter(dv ? splitterName : QStringLiteral("MPEG-2 Demultiplexer"));
    if (!splitter || graph.AddFilter(splitter, splitterName).isEmpty()) {
        report(codes.add);
        return read;
    }
    gst::Pin source = StreamPin(device.get(), dv);
    gst::Pin videoPin;
    gst::Pin audioPin;
    if (dv) {
        gst::Pin input = GetPin(splitter.get(), gst::PinDirection::Input, 1);
        if (!source || !input || !graph.ConnectDirect(source, input)) {
            report(codes.connect);
            return read;
        }
        videoPin = GetFreePin(splitter.get(), gst::PinDirection::Output, gst::MajorType::Video);
        audioPin = GetFreePin(splitter.get(), gst::PinDirection::Output, gst::MajorType::Audio);
    } else {
        TQMMpeg2DemuxSlots demuxSlots;
        const int setup =
            SetupMPEG2Demux(graph, splitter.get(), source, capture.MPEG_Video_Decoder.trimmed(),
                            capture.MPEG_Audio_Decoder.trimmed(), demuxSlots);
        // Only result 118 stops here; any other result goes on with whatever pins were filled, and
        // the video pin check below decides.
        if (setup == 118) {
            report(codes.connect);
            return read;
        }
        videoPin = demuxSlots.VideoPin;
        audioPin = demuxSlots.AudioPin;
    }
    // A missing audio pin is allowed; a video pin offering video is required.
    if (!videoPin || !PinHasMajorType(videoPin, gst::MajorType::Video)) {
        report(codes.videoPin);
        return read;
    }

    // Every open output ends in a null renderer so the device may run.
    std::vector<gst::Pin> open;
    // Collects unconnected outputs of the device and the splitter; the next loop adds the chosen
    // video and audio pins when they lie on other filters, such as a decoder or converter set up
    // by SetupMPEG2Demux.
    for (GstElement* filter : {device.get(), splitter.get()}) {
        for (const gst::Pin& pin : gst::EnumPins(filter)) {
            if (pin.direction() == gst::PinDirection::Output && pin.pad() && !pin.isConnected())
                open.push_back(pin);
        }
    }
    for (gst::Pin* pin : {&videoPin, &audioPin}) {
        if (*pin && !pin->isConnected() && pin->filter().get() != splitter.get())
            open.push_back(*pin);
    }
    // A renderer that cannot be made is skipped and connect failures are ignored; the graph is run
    // regardless.
    for (gst::Pin& pin : open) {
        gst::ElementRef sink = catalogue::CreateFilter(QStringLiteral("Null Renderer"));
        if (!sink || graph.AddFilter(sink, QStringLiteral("Null Renderer")).isEmpty())
            continue;
        gst::Pin in = GetPin(sink.get(), gst::PinDirection::Input, 1);
        graph.ConnectDirect(pin, in);
    }

    // A stream with sound shows it along with its first pictures; one that
    // has shown pictures but no sound for a while has none.
    const bool audioWanted = wantAudio && audioPin;
    constexpr auto kSoundGrace = std::chrono::milliseconds(1000);
    // If Run fails there is no wait, and the types read below are whatever is already negotiated.
    if (graph.Run()) {
        using Clock = std::chrono::steady_clock;
        auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        bool pictures = false;
        while (Clock::now() < deadline) {
            if (!pictures && !CurrentTypes(videoPin).empty()) {
                pictures = true;
                if (!audioWanted)
                    break;
                // With waitMs 5000 and pictures at 800 ms, the deadline drops to 1800 ms; each
                // pass waits up to 50 ms, and an error message ends the loop at once.
                deadline = std::min(deadline, Clock::now() + kSoundGrace);
            }
            if (pictures && !CurrentTypes(audioPin).empty())
                break;
            if (graph.WaitMessage(GST_MESSAGE_ERROR, 50))
                break;
        }
    }
    read.video = CurrentTypes(videoPin);
    if (audioPin)
        read.audio = CurrentTypes(audioPin);
    // The types are read before the graph is stopped, since stopping may drop the negotiated caps.
    gst_element_set_state(graph.pipeline(), GST_STATE_NULL);
    if (read.video.empty())
        report(codes.noFormats);
    return read;
}

} // namespace

// ---- the enumerator -------------------------------------------------------

TQMDeviceEnumerator::TQMDeviceEnumerator(std::vector<TQMDeviceProfile> profiles)
    : m_Profiles(std::move(profiles)) {}

// Matches the device name exactly and with case.
bool TQMDeviceEnumerator::HasProfile(const QString& deviceName) const {
    for (const TQMDeviceProfile& p : m_Profiles) {
        if (p.VideoCaptureDevice == deviceName)
            return true;
    }
    return false;
}

// Each list is replaced wholesale; m_InstalledFilters is rebuilt from the filter names, trimmed
// and upper-cased.
void TQMDeviceEnumerator::Enumerate(TQMCaptureEngine& capture) {
    TQMCaptureLists& lists = capture.Lists();
    lists.VideoCaptureDevices = catalogue::DeviceNames(DeviceCategory::VideoInput);
    lists.AudioCaptureDevices = catalogue::DeviceNames(DeviceCategory::AudioInput);
    lists.AudioOutputDevices = catalogue::DeviceNames(DeviceCategory::AudioRenderer);
    lists.TVTuners = catalogue::DeviceNames(DeviceCategory::TvTuner);
    lists.AudioCodecs = catalogue::CodecNames(catalogue::CodecKind::Audio);
    lists.VideoCodecs = catalogue::CodecNames(catalogue::CodecKind::Video);
    lists.Filters = catalogue::FilterNames();
    m_InstalledFilters.clear();
    for (const QString& name : lists.Filters)
        m_InstalledFilters << name.trimmed().toUpper();
}

void TQMDeviceEnumerator::RefreshAudioCaptureDeviceLines(TQMCaptureEngine& capture) {
    // The list is cleared first so a failure leaves no stale lines; error 15 covers an unknown
    // device and a failed `pactl` run alike.
    capture.Lists().AudioCaptureDeviceLines.clear();
    bool ok = true;
    const QStringList lines = QMAudioInputLines(capture.Audio_CaptureDevice, &ok);
    capture.Lists().AudioCaptureDeviceLines = lines;
    if (!ok)
        capture.RaiseError(15, QMErrorText(15));
}

void TQMDeviceEnumerator::RefreshAudioCaptureDeviceFormats(TQMCaptureEngine& capture) {
    QStringList& list = capture.Lists().AudioCaptureFormats;
    list.clear();
    // When the video device carries the sound, DV and DV/MPEG tape devices (known by name only)
    // are read through their splitter with audio wanted; noFormats is 0 there, so missing video
    // raises nothing.
    const bool fromVideo = capture.Video_CaptureDevice_IsAudioSource;
    if (fromVideo) {
        const TQMVideoDeviceType type = QMVideoDeviceType(capture.Video_CaptureDevice, nullptr);
        if (type == dtDV || type == dtDVMpegTape) {
            const bool dv = type == dtDV;
            const SplitCodes codes = dv ? SplitCodes{8, 9, 10, 0} : SplitCodes{11, 12, 13, 0};
            for (const gst::MediaType& t : ReadThroughSplitter(capture, dv, codes, true).audio) {
                if (t.major == gst::MajorType::Audio)
                    list << t.text;
            }
            return;
        }
    }
    // Other devices offer their audio media types straight from their caps; an unknown device
    // leaves the list empty without an error.
    gst::DeviceRef device =
        fromVideo ? catalogue::FindDevice(DeviceCategory::VideoInput, capture.Video_CaptureDevice)
                  : catalogue::FindDevice(DeviceCategory::AudioInput, capture.Audio_CaptureDevice);
    if (!device)
        return;
    gst::CapsRef caps = gst::CapsRef::adopt(gst_device_get_caps(device.get()));
    for (const gst::MediaType& t : gst::MediaTypesOf(caps.get())) {
        if (t.major == gst::MajorType::Audio)
            list << t.text;
    }
}

void TQMDeviceEnumerator::RefreshVideoCaptureDeviceFormats(TQMCaptureEngine& capture) {
    QList<TQMVideoCaptureFormat>& list = capture.Lists().VideoCaptureFormats;
    list.clear();
    // Devices with a profile get no format list here.
    if (HasProfile(capture.Video_CaptureDevice))
        return;
    gst::DeviceRef device =
        catalogue::FindDevice(DeviceCategory::VideoInput, capture.Video_CaptureDevice);
    if (!device) {
        capture.RaiseError(14, QMErrorText(14));
        return;
    }
    gst::ElementRef element =
        catalogue::BindDevice(DeviceCategory::VideoInput, capture.Video_CaptureDevice);
    const TQMVideoDeviceType type = QMVideoDeviceType(capture.Video_CaptureDevice, element.get());
    // The bound element is only needed to judge the type and is released before
    // ReadThroughSplitter binds the device into its own graph.
    element.reset();
    // A plain MPEG device without a video output falls through to the caps path below.
    if (type == dtDV || type == dtMpegAndVideo || type == dtDVMpegTape) {
        const bool dv = type == dtDV;
        const SplitCodes codes = dv ? SplitCodes{16, 17, 18, 14} : SplitCodes{29, 31, 21, 22};
        for (const gst::MediaType& t : ReadThroughSplitter(capture, dv, codes, false).video) {
            TQMVideoCaptureFormat f;
            f.Text = t.text;
            f.Caps = t.text;
            const GstStructure* st = gst_caps_get_structure(t.caps.get(), 0);
            gst_structure_get_int(st, "width", &f.Width);
            gst_structure_get_int(st, "height", &f.Height);
            list << f;
        }
        return;
    }
    gst::CapsRef caps = gst::CapsRef::adopt(gst_device_get_caps(device.get()));
    list = QMVideoFormatsFromCaps(caps.get());
}

// Rates come from the first caps structure only; devices with a profile, unknown devices and ANY
// or empty caps leave the list empty.
void TQMDeviceEnumerator::RefreshVideoCaptureDeviceFrameRates(TQMCaptureEngine& capture) {
    QStringList& list = capture.Lists().VideoFrameRates;
    list.clear();
    if (HasProfile(capture.Video_CaptureDevice))
        return;
    gst::DeviceRef device =
        catalogue::FindDevice(DeviceCategory::VideoInput, capture.Video_CaptureDevice);
    if (!device)
        return;
    gst::CapsRef caps = gst::CapsRef::adopt(gst_device_get_caps(device.get()));
    if (!caps || gst_caps_is_any(caps.get()) || gst_caps_is_empty(caps.get()))
        return;
    int low = 0, high = 0;
    if (QMFrameRateRange(gst_caps_get_structure(caps.get(), 0), low, high))
        list = QMFrameRateTexts(low, high);
}
