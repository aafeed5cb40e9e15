/*
 * Graph helpers over GStreamer elements seen as filters with pins: pin lookup by direction, media
 * type and connection state, MPEG-2 demultiplexer set-up, and small utilities for graph
 * description files, file reading, image-writer format lookup, deinterlace flag text and frame
 * comparison. SetupMPEG2Demux creates Video and Audio output pins on the demultiplexer and
 * connects the source to its first input. For program streams it then chains decoders and
 * converters onto those pins, moving each pin slot on to the newest free output. For transport
 * streams it instead runs the pipeline until the inner demuxer signals no-more-pads, then sets the
 * pipeline back to NULL. Everything it creates is recorded in the TQMMpeg2DemuxSlots the caller
 * passes in.
 */
#include "qm_ds_adds_cap.h"

#include "catalogue/FilterCatalogue.h"

#include <QFile>
#include <QImageWriter>
#include <QSaveFile>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace tandrel {

using gst::MajorType;
using gst::Pin;
using gst::PinDirection;

// n is 1-based among pins of the given direction, e.g. with pins [in, out, out] an Output request
// with n = 2 returns the third pin; a null filter or n below 1 gives an empty pin.
Pin GetPin(GstElement* filter, PinDirection direction, int n) {
    if (!filter || n < 1)
        return {};
    int seen = 0;
    for (Pin& pin : gst::EnumPins(filter)) {
        if (pin.direction() == direction && ++seen == n)
            return pin;
    }
    return {};
}

bool PinHasMajorType(const Pin& pin, MajorType major) {
    if (!pin)
        return false;
    for (const gst::MediaType& t : gst::EnumMediaTypes(pin)) {
        if (t.major == major)
            return true;
    }
    return false;
}

// Returns the first pin in enumeration order that has the direction, is unconnected and offers any
// media type of that major type.
Pin GetFreePin(GstElement* filter, PinDirection direction, MajorType major) {
    for (Pin& pin : gst::EnumPins(filter)) {
        if (pin.direction() == direction && !pin.isConnected() && PinHasMajorType(pin, major))
            return pin;
    }
    return {};
}

// Pin order takes precedence over list order: the first output pin offering any listed major type
// is chosen. On false, pin is left as it was.
bool FindCapturePin(GstElement* filter, Pin& pin) {
    static const MajorType captureTypes[] = {
        MajorType::Video,         MajorType::Interleaved,       MajorType::Stream,
        MajorType::AnalogVideo,   MajorType::Mpeg2Pack,         MajorType::Mpeg2Pes,
        MajorType::Mpeg2Sections, MajorType::Mpeg1SystemStream, MajorType::Null};
    for (Pin& candidate : gst::EnumPins(filter)) {
        if (candidate.direction() != PinDirection::Output)
            continue;
        for (const gst::MediaType& t : gst::EnumMediaTypes(candidate)) {
            for (MajorType m : captureTypes) {
                if (t.major == m) {
                    pin = candidate;
                    return true;
                }
            }
        }
    }
    return false;
}

// ---- MPEG-2 demultiplexer -------------------------------------------------

namespace {

// Caps given to the Video and Audio output pins created on the demultiplexer.
constexpr const char* kVideoPinCaps = "video/mpeg, mpegversion=(int)2, systemstream=(boolean)false";
constexpr const char* kAudioPinCaps =
    "audio/mpeg, mpegversion=(int)1, layer=(int)2, rate=(int)48000, channels=(int)2";

// Accepts only packed RGB raw video formats; the caller checks just the first structure of each
// media type.
bool IsRgb(const GstStructure* s) {
    if (!gst_structure_has_name(s, "video/x-raw"))
        return false;
    const char* format = gst_structure_get_string(s, "format");
    if (!format)
        return false;
    for (const char* rgb : {"BGR", "RGB", "BGRx", "RGBx", "xRGB", "xBGR", "BGRA", "RGBA"}) {
        if (g_str_equal(format, rgb))
            return true;
    }
    return false;
}

// Adds the decoder of that name and moves `pin` to its output; false when the
// pin ends unconnected.
bool AddDecoder(gst::FilterGraph& graph, const QString& name, MajorType major, Pin& pin,
                gst::ElementRef& slot) {
    // A graph AddFilter that returns an empty name counts as failure and drops the slot, so no
    // input pin is searched.
    slot = catalogue::CreateFilter(name);
    if (slot && graph.AddFilter(slot, name).isEmpty())
        slot.reset();
    Pin input;
    if (slot) {
        // An input offering the major type is preferred, with the first input as fallback.
        input = GetFreePin(slot.get(), PinDirection::Input, major);
        if (!input)
            input = GetPin(slot.get(), PinDirection::Input, 1);
    }
    // A direct link is tried first and intelligent connect only when it fails; success is judged
    // afterwards by pin.isConnected, not by either return value.
    if (input && !graph.ConnectDirect(pin, input))
        graph.Connect(pin, input);
    if (!pin.isConnected())
        return false;
    // The pin moves to the decoder's first free output of the major type; this can be an empty pin
    // even though the call returns true.
    pin = GetFreePin(slot.get(), PinDirection::Output, major);
    return true;
}

void OnNoMorePads(GstElement*, gpointer flag) {
    // The flag is atomic because it is read by the waiting loop while the signal may fire on
    // another thread.
    static_cast<std::atomic<bool>*>(flag)->store(true);
}

} // namespace

// Result codes seen here: 0, 118 (source not connected, or program never found), 126 (video
// decoder), 127 (audio decoder), 128 (decompressor), 131 (no inner demuxer). A later failure
// overwrites an earlier code, e.g. a failed video decoder followed by a failed audio decoder
// returns 127. If the Video pin cannot be created, the call returns 0 at once.
int SetupMPEG2Demux(gst::FilterGraph& graph, GstElement* demux, Pin sourcePin,
                    const QString& videoDecoderName, const QString& audioDecoderName,
                    TQMMpeg2DemuxSlots& demuxSlots, int programWaitMs) {
    int result = 0;
    if (!catalogue::CreateDemuxOutputPin(demux, QStringLiteral("Video"),
                                         QString::fromUtf8(kVideoPinCaps)))
        return result;
    // The Audio pin's creation result is not checked; AudioPin simply stays empty if it is
    // missing.
    catalogue::CreateDemuxOutputPin(demux, QStringLiteral("Audio"),
                                    QString::fromUtf8(kAudioPinCaps));
    for (Pin& p : gst::EnumPins(demux)) {
        if (p.name() == QLatin1String("Video"))
            demuxSlots.VideoPin = p;
        else if (p.name() == QLatin1String("Audio"))
            demuxSlots.AudioPin = p;
    }

    gst::CapsRef streamCaps;
    // Without a source pad the caps stay empty and PrepareDemux receives null.
    if (sourcePin.pad())
        streamCaps = gst::CapsRef::adopt(gst_pad_query_caps(sourcePin.pad().get(), nullptr));
    Pin input = GetPin(demux, PinDirection::Input, 1);
    if (!catalogue::PrepareDemux(demux, streamCaps.get()) || !input ||
        !graph.ConnectDirect(sourcePin, input)) {
        // On failure both pin slots are cleared so the caller does not use outputs of an
        // unconnected demultiplexer.
        demuxSlots.VideoPin = {};
        demuxSlots.AudioPin = {};
        return 118;
    }
    // The stream kind is decided by the name of the first caps structure only.
    const bool transport =
        gst_structure_has_name(gst_caps_get_structure(streamCaps.get(), 0), "video/mpegts");

    if (!transport) {
        if (!videoDecoderName.isEmpty() &&
            !AddDecoder(graph, videoDecoderName, MajorType::Video, demuxSlots.VideoPin,
                        demuxSlots.VideoDecoder))
            result = 126;

        bool usable = false;
        bool videoInfo = false;
        // RGB output means the video needs no further conversion, so both later converter steps
        // are skipped.
        for (const gst::MediaType& t : gst::EnumMediaTypes(demuxSlots.VideoPin)) {
            if (IsRgb(gst_caps_get_structure(t.caps.get(), 0))) {
                // Raw video here always carries its plain picture layout.
                usable = true;
                videoInfo = true;
                break;
            }
        }
        // Without RGB output an AVI Decompressor is tried; if it cannot be added or connected the
        // result is 128 and the video pin stays where it was.
        if (!usable && demuxSlots.VideoPin) {
            demuxSlots.AVIDecompressor =
                catalogue::CreateFilter(QStringLiteral("AVI Decompressor"));
            Pin in;
            if (demuxSlots.AVIDecompressor &&
                !graph.AddFilter(demuxSlots.AVIDecompressor, QStringLiteral("AVI Decompressor"))
                     .isEmpty())
                in = GetPin(demuxSlots.AVIDecompressor.get(), PinDirection::Input, 1);
            if (in && graph.Connect(demuxSlots.VideoPin, in)) {
                videoInfo = true;
                demuxSlots.VideoPin = GetFreePin(demuxSlots.AVIDecompressor.get(),
                                                 PinDirection::Output, MajorType::Video);
            } else {
                result = 128;
            }
        }
        // The VIH converter is tried only when the decompressor did not connect; its own failure
        // leaves the result code unchanged.
        if (!videoInfo && demuxSlots.VideoPin) {
            demuxSlots.VIHConverter = catalogue::CreateFilter(QStringLiteral("VIHConvMPEG"));
            Pin in;
            if (demuxSlots.VIHConverter &&
                !graph.AddFilter(demuxSlots.VIHConverter, QStringLiteral("VIHConvMPEG")).isEmpty())
                in = GetPin(demuxSlots.VIHConverter.get(), PinDirection::Input, 1);
            if (in && graph.Connect(demuxSlots.VideoPin, in))
                demuxSlots.VideoPin =
                    GetPin(demuxSlots.VIHConverter.get(), PinDirection::Output, 1);
        }

        if (!audioDecoderName.isEmpty() &&
            !AddDecoder(graph, audioDecoderName, MajorType::Audio, demuxSlots.AudioPin,
                        demuxSlots.AudioDecoder))
            result = 127;
        return result;
    }

    // Transport stream: run until the demuxer has read the program tables.
    gst::ElementRef inner = gst::ElementRef::adopt(gst_bin_get_by_name(GST_BIN(demux), "demux"));
    if (!inner)
        return 131;
    std::atomic<bool> programKnown{false};
    const gulong handler =
        g_signal_connect(inner.get(), "no-more-pads", G_CALLBACK(OnNoMorePads), &programKnown);
    // The wait ends when no-more-pads fires, when programWaitMs has passed, or when any EOS or
    // error message arrives; each wait blocks up to 200 ms, so 1000 ms allows about five waits.
    if (graph.Run()) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(programWaitMs);
        while (!programKnown && std::chrono::steady_clock::now() < deadline) {
            gst::MessagePtr msg = graph.WaitMessage(
                static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR), 200);
            if (msg)
                break;
        }
    }
    // The handler is removed before the stack flag goes out of scope, so the signal can no longer
    // write to it.
    g_signal_handler_disconnect(inner.get(), handler);
    gst_element_set_state(graph.pipeline(), GST_STATE_NULL);
    // A demultiplexer that failed or never found the program has connected
    // nothing, whatever its output pins say.
    return programKnown ? result : 118;
}

// ---- small routines -------------------------------------------------------

HRESULT SaveGraphFile(GstElement* graph, const QString& fileName) {
    // A ".grf" name becomes ".dot", e.g. "graph.GRF" gives "graph.dot", because the content
    // written is GraphViz dot text.
    if (!graph || !GST_IS_BIN(graph))
        return E_POINTER;
    QString name = fileName;
    if (name.endsWith(QLatin1String(".grf"), Qt::CaseInsensitive))
        name = name.left(name.size() - 4) + QStringLiteral(".dot");
    gst::GCharPtr dot(gst_debug_bin_to_dot_data(GST_BIN(graph), GST_DEBUG_GRAPH_SHOW_ALL));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file untouched.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return E_FAIL;
    const qint64 size = static_cast<qint64>(strlen(dot.get()));
    if (file.write(dot.get(), size) != size)
        return STG_E_CANTSAVE;
    return file.commit() ? S_OK : STG_E_CANTSAVE;
}

bool LoadFileToStream(const QString& fileName, QByteArray* stream) {
    // Data is appended rather than replacing the buffer; on a read error nothing is appended.
    if (!stream)
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    stream->append(data);
    return true;
}

// Returns the index of the last matching MIME type in supportedMimeTypes, or -1. For "image/jpeg"
// the subtype "jpeg" is matched against the format names, with "jpg" also accepted, and an exact
// format name takes precedence at the end.
int GetEncoderClsid(const QString& mimeType, QByteArray* clsid) {
    const QList<QByteArray> mimeTypes = QImageWriter::supportedMimeTypes();
    const QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    int found = -1;
    for (int i = 0; i < mimeTypes.size(); ++i) {
        if (QString::fromLatin1(mimeTypes[i]) == mimeType)
            found = i;
    }
    if (found >= 0 && clsid) {
        // The writer's format name is what picks the encoder here.
        const QByteArray sub = mimeTypes[found].mid(mimeTypes[found].indexOf('/') + 1);
        QByteArray format = sub;
        for (const QByteArray& f : formats) {
            if (sub == f || sub == "x-" + f || (sub == "jpeg" && f == "jpg"))
                format = f;
        }
        if (formats.contains(sub))
            format = sub;
        *clsid = format;
    }
    return found;
}

QString DeinterlaceTechText(std::uint32_t flags) {
    static const struct {
        std::uint32_t bit;
        const char* text;
    } names[] = {{0x80, "Motion Vector Steered, "}, {0x40, "Pixel Adaptive, "},
                 {0x20, "Field Adaptive, "},        {0x10, "Edge Filtering, "},
                 {0x04, "Median Filtering, "},      {0x02, "BOB Vertical Stretch, "},
                 {0x01, "BOB Line Replicate, "}};
    QString text;
    // Zero gets its own text; any other value with no named bits gives an empty string.
    if (flags == 0)
        text = QStringLiteral("Unknown/Proprietary");
    // Each bit is named only while the value left is below its next higher
    // bit, so an unnamed bit (0x08, or anything above 0x80) hides those below it.
    for (const auto& n : names) {
        // Example: 0x03 passes at 0x02 (3 is below 4) and leaves 1, which passes at 0x01, giving
        // "BOB Vertical Stretch, BOB Line Replicate, " before the clean-up below.
        if (flags >= n.bit && flags < 2 * n.bit) {
            text += QLatin1String(n.text);
            flags -= n.bit;
        }
    }
    // Trimming leaves a final comma, which is blanked and trimmed away, so the text ends with the
    // last name.
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(',')))
        text[text.size() - 1] = QLatin1Char(' ');
    return text.trimmed();
}

// Returns true when the frames count as alike. Only 24- and 32-bit frames of equal, non-empty size
// are scanned; for 8- and 16-bit frames, or unequal sizes, the count stays 0 and the result stays
// true.
bool CompareFrames(const QImage& first, const QImage& second, std::uint8_t threshold,
                   bool boundingBox, QImage* difference, TQMFrameDifference& out) {
    bool result = true;
    const int width = first.width();
    const int height = first.height();
    const int depth = first.depth();
    const double total = static_cast<double>(width) * height;
    long long count = 0;
    int left = width, right = 0, top = height, bottom = 0;

    const bool scannable = first.size() == second.size() &&
                           (depth == 24 || depth == 32 || depth == 16 || depth == 8) && total > 0;
    if (scannable) {
        out.AreaPercent = 0;
        // Both frames are read with the first one's layout.
        const QImage other =
            second.format() == first.format() ? second : second.convertToFormat(first.format());
        if (depth == 24) {
            // Rows run bottom to top; before each row the scan stops with false once the changed
            // share so far exceeds 100 minus threshold, e.g. with threshold 90 on 10000 pixels, at
            // 1001 changed pixels (89.99 is below 90).
            for (int y = height - 1; y >= 0; --y) {
                if (!boundingBox && threshold > 100.0 - count / total * 100.0)
                    return false;
                const uchar* a = first.constScanLine(y);
                const uchar* b = other.constScanLine(y);
                for (int x = width - 1; x >= 0; --x) {
                    const uchar* pa = a + 3 * x;
                    const uchar* pb = b + 3 * x;
                    // In 24-bit frames a pixel counts as changed only when some channel differs by
                    // more than 5.
                    if (std::abs(pa[0] - pb[0]) > 5 || std::abs(pa[1] - pb[1]) > 5 ||
                        std::abs(pa[2] - pb[2]) > 5) {
                        ++count;
                        if (boundingBox) {
                            left = std::min(left, x);
                            right = std::max(right, x);
                            top = std::min(top, y);
                            bottom = std::max(bottom, y);
                        }
                    }
                }
            }
        } else if (depth == 32) {
            for (int y = height - 1; y >= 0; --y) {
                if (threshold > 100.0 - count / total * 100.0)
                    return false;
                const uchar* a = first.constScanLine(y);
                const uchar* b = other.constScanLine(y);
                for (int x = width - 1; x >= 0; --x) {
                    const uchar* pa = a + 4 * x;
                    const uchar* pb = b + 4 * x;
                    // In 32-bit frames the first three bytes must match exactly; the fourth byte
                    // is ignored.
                    if (pa[0] != pb[0] || pa[1] != pb[1] || pa[2] != pb[2])
                        ++count;
                }
            }
        }
    }

    // Rounded to the nearest whole percent, e.g. 2540 changed pixels of 10000 give 25.
    out.ChangedPercent = total > 0 ? static_cast<int>(std::nearbyint(count / total * 100.0)) : 0;

    if (boundingBox && scannable) {
        // In bounding-box mode the frames differ only when the changed percent exceeds threshold,
        // e.g. 25 against a threshold of 20.
        if (threshold < out.ChangedPercent)
            result = false;
        if (!result) {
            // Width and height are the extent spans without adding one, so changed pixels at x 10
            // and x 20 give a width of 10; AreaPercent is that box's share of the frame.
            const int dw = std::abs(right - left);
            const int dh = std::abs(top - bottom);
            out.Left = left;
            out.Top = top;
            out.AreaPercent = static_cast<double>(dw) * dh / total * 100.0;
            if (difference) {
                *difference = QImage(dw, dh, second.format());
                // The box of 32-bit frames is never widened; its inverted start
                // values span the whole frame.
                const QRect box =
                    QRect(QPoint(std::min(left, right), std::min(top, bottom)), QSize(dw, dh));
                // A zero width or height makes the new image null, in which case no copy is made.
                if (!difference->isNull())
                    *difference = second.copy(box);
            }
        }
    }
    return result;
}

} // namespace tandrel
