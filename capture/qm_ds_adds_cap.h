// Graph routines shared by the engine and the action interpreter: pin lookup,
// the MPEG-2 demultiplexer set-up, graph saving, frame comparison and small
// conversions.
#pragma once

#include "graph/FilterGraph.h"
#include "qm_filters_api.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

namespace tandrel {

using ::HRESULT;
using ::S_OK;

constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT STG_E_CANTSAVE = static_cast<HRESULT>(0x80030103u);

// The n-th pin (from 1) of a direction in the filter's pin order; none when
// there are fewer.
gst::Pin GetPin(GstElement* filter, gst::PinDirection direction, int n);
// Whether one of the pin's media types has that major type.
bool PinHasMajorType(const gst::Pin& pin, gst::MajorType major);
// The first unconnected pin of that direction offering that major type.
gst::Pin GetFreePin(GstElement* filter, gst::PinDirection direction, gst::MajorType major);
// The first output pin one of whose media types is of a capture major type.
bool FindCapturePin(GstElement* filter, gst::Pin& pin);

// The demuxSlots SetupMPEG2Demux reads and fills.
struct TQMMpeg2DemuxSlots {
    gst::Pin VideoPin;
    gst::Pin AudioPin;
    gst::ElementRef VideoDecoder;
    gst::ElementRef AudioDecoder;
    gst::ElementRef AVIDecompressor;
    gst::ElementRef VIHConverter;
};

// Puts an "MPEG-2 Demultiplexer" behind `sourcePin` with "Video" and "Audio"
// outputs, decoders by name (empty names add none) and converters until the
// video pin offers RGB. Returns 0 or a code of the engine's error table. For a
// transport stream it runs the graph until the program is known, at most
// `programWaitMs`.
int SetupMPEG2Demux(gst::FilterGraph& graph, GstElement* demux, gst::Pin sourcePin,
                    const QString& videoDecoderName, const QString& audioDecoderName,
                    TQMMpeg2DemuxSlots& demuxSlots, int programWaitMs = 5000);

// Writes the graph as a Graphviz DOT file; a ".grf" name is written as ".dot".
HRESULT SaveGraphFile(GstElement* graph, const QString& fileName);
// Appends the whole file to `stream`; false on any failure or without a stream.
bool LoadFileToStream(const QString& fileName, QByteArray* stream);
// Index of the image encoder whose MIME type equals `mimeType` (the last when
// several do), its format name copied to `clsid`; -1 when none.
int GetEncoderClsid(const QString& mimeType, QByteArray* clsid);
// Names the deinterlacing technique flags.
QString DeinterlaceTechText(std::uint32_t flags);

// The out values of CompareFrames.
struct TQMFrameDifference {
    double AreaPercent = 0;
    int Left = 0;
    int Top = 0;
    int ChangedPercent = 0;
};

// Whether two frames count as unchanged: fewer than `threshold` percent of the
// pixels changed. With `boundingBox` the changed area of `second` is copied to
// `difference`.
bool CompareFrames(const QImage& first, const QImage& second, std::uint8_t threshold,
                   bool boundingBox, QImage* difference, TQMFrameDifference& out);

} // namespace tandrel
