/*
 * Turns capture error codes into report texts and writes the debug dumps of a graph. The texts
 * come from a fixed table, built once into a QStringList whose index is the code; the helpers
 * check the code's range and add the prefix or details a few codes need. For a dump,
 * QMDescribeGraph walks the graph's elements and pads into plain records, QMFormatGraphLog turns
 * those into text lines, and QMWriteLastRunDebugFiles saves the DOT file first and the log after
 * it. Every file write goes through QSaveFile, so a failed write leaves an earlier file of that
 * name as it was, and a failure only shows as a false result.
 */
#include "qm_errors_cap.h"

#include "graph/FilterGraph.h"
#include "qm_ds_adds_cap.h"

#include <QFile>
#include <QSaveFile>

#include <array>

namespace {

// Several texts repeat under different codes; each code keeps its own place
// so that every code keeps its meaning, including those of operations this
// engine does not have.
constexpr std::array<const char*, QM_ERROR_COUNT> kErrorTable = {
    /*   0 */ "Unable to read TV formats",
    /*   1 */ "Unable to read TV Tuner properties",
    /*   2 */ "Unable to set TV Tuner country code",
    /*   3 */ "Unable to set TV Tuner new input",
    /*   4 */ "Unable to set TV Tuner channel",
    /*   5 */ "Unable to set FM Radio frequency",
    /*   6 */ "Set FM Radio mode first",
    /*   7 */ "Unable to apply TV tuner parameters",
    /*   8 */ "Unable to add DV Splitter",
    /*   9 */ "Unable to connect DV Splitter to video capture device.",
    /*  10 */ "Unable to get DV Splitter video output pin.",
    /*  11 */ "Unable to add MPEG Demultiplexer",
    /*  12 */ "Unable to connect MPEG Demultiplexer to video capture device.",
    /*  13 */ "Unable to get MPEG Demultiplexer video output pin.",
    /*  14 */ "Unable to get video capture device formats!",
    /*  15 */ "Unable to get video capture lines!",
    /*  16 */ "Unable to add DV Splitter",
    /*  17 */ "Unable to connect DV Splitter to video capture device.",
    /*  18 */ "Unable to get DV Splitter video output pin.",
    /*  19 */ "Unable to add MPEG-2 Demultiplexer",
    /*  20 */ "Unable to connect MPEG-2 Demultiplexer to video capture device.",
    /*  21 */ "Unable to get MPEG-2 Demultiplexer video output pin.",
    /*  22 */ "Unable to get video capture device formats!",
    /*  23 */ "Unable to apply crossbar properties",
    /*  24 */ "Unable to get IAMExtTransport interface",
    /*  25 */ "Unable to add DV Splitter",
    /*  26 */ "Unable to connect DV Splitter to video capture device.",
    /*  27 */ "Unable to get DV Splitter video output pin.",
    /*  28 */ "Unable to get IAMExtTransport interface",
    /*  29 */ "Unable to add MPEG Demultiplexer",
    /*  30 */ "Unable to connect MPEG Demultiplexer to video capture device.",
    /*  31 */ "Unable to get MPEG Demultiplexer video output pin.",
    /*  32 */ "Unknown input media format",
    /*  33 */ "Bad video capture format",
    /*  34 */ "Bad video capture format",
    /*  35 */ "Unable to connect renderer to video capture device.",
    /*  36 */ "Unable to connect renderer to DV Splitter or MPEG-2 Demultiplexer.",
    /*  37 */ "Unable to connect Video Renderer (2)",
    /*  38 */ "Quillmoor Screen Capture filter not found!",
    /*  39 */ "Unable to create resize filter",
    /*  40 */ "Unable to add resize filter",
    /*  41 */ "Unable to connect resize filter to video output",
    /*  42 */ "Unable to create effects filter",
    /*  43 */ "Unable to add effects filter",
    /*  44 */ "Unable to connect effects filter to video output",
    /*  45 */ "Unable to find audio input device (output pin)",
    /*  46 */ "Unable to find audio input device (output pin) (2)",
    /*  47 */ "Bad audio capture format",
    /*  48 */ "Bad audio capture format (2)",
    /*  49 */ "Unable to create VideoInfTee (NS)",
    /*  50 */ "Unable to add VideoInfTee (NS)",
    /*  51 */ "Unable to get VideoInfTee input pin (NS)",
    /*  52 */ "Unable to connect VideoOutput pin to VideoInfTee input (NS)",
    /*  53 */ "Unable to create WMASF Writer (network) (NS)",
    /*  54 */ "Unable to add WM ASF Writer (network) (NS)",
    /*  55 */ "Unable to get IFileSinkFilter interface (NS)",
    /*  56 */ "Unable to create temp WMV file for WMV network translation (NS)",
    /*  57 */ "Unable to set file name using IFileSinkFilter (NS)",
    /*  58 */ "Unable to create WM Profile Manager (NS)",
    /*  59 */ "Unable to get IConfigAsfWriter interface (NS)",
    /*  60 */ "Unable to configure ASF Writer using WMV profile (NS)",
    /*  61 */ "Windows Media Profile is invalid (NS)",
    /*  62 */ "Unable to get VideoInfTee output pin (NS)",
    /*  63 */ "Unable to get ASF Writer input video pin (NS)",
    /*  64 */ "Unable to connect writer to source (NS)",
    /*  65 */ "Unable to get IWMAddressAccess interface (NS)",
    /*  66 */ "Network streaming: Unable to connect writer to source (audio) (NS)",
    /*  67 */ "Unable to connect Smart Tee filter to video capture device (2nd step, capture).",
    /*  68 */ "Unable to connect renderer to Smart Tee filter.",
    /*  69 */ "Unable to connect Video codec to Smart Tee.",
    /*  70 */ "Unable to connect muxer to video codec.",
    /*  71 */ "Windows Media Profile is invalid",
    /*  72 */ "Unable to connect Video codec to Smart Tee.",
    /*  73 */ " filter not found",
    /*  74 */ "Unable to set output file name",
    /*  75 */ "Unable to set output file name (2)",
    /*  76 */ "Unable to add custom video codec",
    /*  77 */ "Unable to connect video output to codec",
    /*  78 */ "Warning: Muxer video input pin not recognized. Trying first.",
    /*  79 */ "Muxer video input pin not found",
    /*  80 */ "Unable to connect video codec to muxer",
    /*  81 */ "Unable to set DV encoder parameters (1)",
    /*  82 */ "Unable to connect Video codec to Smart Tee.",
    /*  83 */ "Unable to connect muxer to video codec.",
    /*  84 */ "Warning: Muxer audio input pin not recognized. Trying second pin.",
    /*  85 */ "Muxer video input pin not found",
    /*  86 */ "Warning: Muxer audio input pin not recognized. Trying second pin.",
    /*  87 */ "Muxer video input pin not found",
    /*  88 */ "Dump filter not found or not registered",
    /*  89 */ "Unable to add LAME",
    /*  90 */ "Windows Media Profile is invalid",
    /*  91 */ "Unable to set audio parameters",
    /*  92 */ "WAV Dest filter not found or not registered",
    /*  93 */ "Unable to receive IVideoWindow Interface",
    /*  94 */ "Unable to set audio volume",
    /*  95 */ "Unable to set audio balance",
    /*  96 */ "Unable to get IBasicAudio interface",
    /*  97 */ "Unknown error (Capture)",
    /*  98 */ "Unable to load WMV profile from file!",
    /*  99 */ "Unable to set deinterlace mode",
    /* 100 */ "Unable to query IMFVideoRenderer interface",
    /* 101 */ "Unable to query IEVRFilterConfig interface",
    /* 102 */ "Unable to query IMFGetService interface",
    /* 103 */ "Unable to query IMFVideoDisplayControl interface",
    /* 104 */ "Unable to use network streaming and audio/video capture at the same time",
    /* 105 */
    "You must stop capturing before applying crossbar parameters. Also you can use "
    "Video_CaptureDevice_CrossBar_ClearConnections if needed.",
    /* 106 */ "Unable to set audio volume: E_INVALIDARG",
    /* 107 */ "Unable to set audio volume: E_NOTIMPL",
    /* 108 */ "Unable to set audio volume: E_FAIL",
    /* 109 */ "Unable to set audio volume: Unknown error",
    /* 110 */ "Unable to get audio volume",
    /* 111 */ "Unable to set audio balance",
    /* 112 */ "Unable to get audio balance",
    /* 113 */ "You must use Preview mode for this function.",
    /* 114 */ "Unable to tune TV channel: ",
    /* 115 */ "Unable to tune FM channel: ",
    /* 116 */ "Unable to tune TV channels",
    /* 117 */ "Unable to connect muxer in DirectStream DV or MPEG mode",
    /* 118 */
    "Unable to connect MPEG Demultiplexer to video capture device (before creating output pins)",
    /* 119 */ "Unable to get TS and PS interfaces for video pin",
    /* 120 */ "Unable to get TS and PS interfaces for audio pin",
    /* 121 */ "Unable to map video stream (PS)",
    /* 122 */ "Unable to map audio stream (PS)",
    /* 123 */ "Unable to get output pin for MPEG capture",
    /* 124 */ "Unable to connect internal MPEG encoder to source",
    /* 125 */ "Unable to connect MPEG Inf Tee to internal MPEG encoder",
    /* 126 */ "Unable to connect MPEG Video Decoder to MPEG Demultiplexer",
    /* 127 */ "Unable to connect MPEG Audio Decoder to MPEG Demultiplexer",
    /* 128 */ "Unable to connect AVI Decompressor to MPEG Video Decoder",
    /* 129 */ "Unable to connect Sample Grabber to video source",
    /* 130 */ "Unable to connect renderer to video output pin (sample grabber, resizer or effects)",
    /* 131 */ "Unable to create PSI Parser filter",
    /* 132 */ "Unable to get PSI PID mapping interface",
    /* 133 */ "Unable to route PSI stream",
    /* 134 */ "Unable to create PSI pin",
    /* 135 */ "Unable to connect PSI Parser to Demultiplexer",
    /* 136 */ "Unable to receive IMpeg2PsiParser interface",
    /* 137 */ "Unable to create Standard MPEG filter",
    /* 138 */ "Unable to connect SG Inf Tee to video input",
    /* 139 */ "Unable co connect Sample Grabber to SG Inf Tee",
    /* 140 */ "Unable to connect SG Null Renderer to Sample Grabber",
    /* 141 */ "Unable to add deinterlace filter",
    /* 142 */ "Unable to get deinterlace interface",
    /* 143 */ "Unable to add 3rd-party DirectShow filter",
    /* 144 */ "Unable to get 3rd-party DirectShow filter input pin",
    /* 145 */ "Unable to connect 3rd-party DirectShow filter",
    /* 146 */ "Unable to get 3rd-party DirectShow filter output pin",
    /* 147 */ "Unable to load plugin",
    /* 148 */ "Unable to call plugin method",
    /* 149 */ "VMR-9 mixer control interface not found. VMR-9 Renderer required for PIP.",
    /* 150 */ "VMR-9 config interface not found. VMR-9 Renderer required for PIP.",
    /* 151 */ "VMR-9 is requered for PIP",
    /* 152 */ "Unable to get EVR Video Mixer Control interface",
    /* 153 */ "Unable to get VMR-9 Mixer Bitmap interface",
    /* 154 */ "Unable to set audio recording volume",
    /* 155 */ "Unable to set audio recording volume: auto-gain not supported",
    /* 156 */ "Unable to set DV Video Decoder resolution",
    /* 157 */ "",
    /* 158 */ "",
    /* 159 */ "",
};

// Every debug path is joined with this forward slash whatever the platform, and it is also the one
// character QMReduceDoubledSeparators collapses.
const QString kSeparator = QStringLiteral("/");

} // namespace

// Returns the same list on every call, so callers may keep the reference.
const QStringList& QMErrorTable() {
    // A function-local static is initialised once, and the language makes that first
    // initialisation thread-safe, so concurrent first callers all see the finished list.
    static const QStringList table = [] {
        QStringList t;
        // The list ends up with exactly QM_ERROR_COUNT entries, because the array's length is
        // fixed at that count and more initialisers would not compile.
        t.reserve(QM_ERROR_COUNT);
        // Appending in array order keeps each entry's index equal to its code. The entries are
        // plain ASCII, so Latin-1 decoding reproduces them unchanged.
        for (const char* text : kErrorTable)
            t.append(QString::fromLatin1(text));
        return t;
    }();
    return table;
}

QString QMErrorTableText(int code) {
    // Without this check, a negative code or one of QM_ERROR_COUNT and above would reach
    // QStringList::at out of range. Those codes get an empty string instead.
    if (code < 0 || code >= QM_ERROR_COUNT)
        return {};
    return QMErrorTable().at(code);
}

// Only code 137 differs from the plain entry. Every other code, in range or not, gives the same
// result as QMErrorTableText.
QString QMErrorText(int code) {
    // The prefix is joined directly to the entry, with no separator added between them.
    if (code == QM_ERROR_STANDARD_MPEG)
        return QStringLiteral("Standard MPEG") + QMErrorTableText(code);
    return QMErrorTableText(code);
}

QString QMErrorTextFilterNotFound(const QString& filterName) {
    // Entry 73 begins with a space, so the name needs none of its own: "LAME" gives "LAME filter
    // not found".
    return filterName + QMErrorTableText(QM_ERROR_FILTER_NOT_FOUND);
}

QString QMErrorTextPlugin(int code, const QString& filterName, const QString& libraryPath,
                          const QString& entryPoint) {
    // With code 147, filter "Foo", library "/lib/foo.so" and entry point "Create", this gives
    // "Unable to load plugin: Foo (/lib/foo.so, Create)". A code outside the table leaves only the
    // text from ": " on.
    return QMErrorTableText(code) + QStringLiteral(": ") + filterName + QStringLiteral(" (") +
           libraryPath + QStringLiteral(", ") + entryPoint + QStringLiteral(")");
}

// The number is written in decimal as given, with no check against TQMVideoDeviceType values.
QString QMErrorTextDeviceType(int deviceType) {
    return QStringLiteral("Devicetype = ") + QString::number(deviceType);
}

QString QMReduceDoubledSeparators(const QString& path) {
    QString reduced = path;
    // QString::replace makes one left-to-right pass over non-overlapping matches, so a run of two
    // slashes becomes one, but "a///b" becomes "a//b", not "a/b".
    reduced.replace(kSeparator + kSeparator, kSeparator);
    return reduced;
}

// No reduction is applied here, so with a Debug_Dir of "logs/" the result is "logs//_prof.dot".
QString QMDebugProfileGraphPath(const QString& debugDir) {
    return debugDir + kSeparator + QStringLiteral("_prof.dot");
}

QString QMDebugGrabberGraphPath(const QString& debugDir) {
    return debugDir + kSeparator + QStringLiteral("connect_video_output_to_sg.dot");
}

// The reduction covers the whole path, not just the joint, so a Debug_Dir of "a//b/" gives
// "a/b/grf_last.dot".
QString QMDebugLastGraphPath(const QString& debugDir) {
    return QMReduceDoubledSeparators(debugDir + kSeparator + QStringLiteral("grf_last.dot"));
}

QString QMDebugLastLogPath(const QString& debugDir) {
    return QMReduceDoubledSeparators(debugDir + kSeparator + QStringLiteral("log_last.txt"));
}

// One filter with one unconnected output pin "src" and no media types gives six lines: "Filters
// count: 1", an empty line, "Filter name: X", "  Pin 0 - Output - src", and two empty lines.
QStringList QMFormatGraphLog(const std::vector<TQMGraphLogFilter>& filters) {
    QStringList lines;
    // The count is the number of records passed in, with an empty line after it. An empty vector
    // gives just these two lines.
    lines << QStringLiteral("Filters count: ") + QString::number(filters.size()) << QString();
    for (const TQMGraphLogFilter& filter : filters) {
        lines << QStringLiteral("Filter name: ") + filter.Name;
        // Pin numbers restart at 0 for each filter and follow the order of the Pins vector, inputs
        // and outputs counted together.
        int number = 0;
        for (const TQMGraphLogPin& pin : filter.Pins) {
            lines << QStringLiteral("  Pin ") + QString::number(number++) +
                         (pin.Output ? QStringLiteral(" - Output - ")
                                     : QStringLiteral(" - Input - ")) +
                         pin.Name;
            // An unconnected pin gets no line here, not an empty one, so the pin lines vary in
            // number.
            if (pin.ConnectedTo)
                lines << QStringLiteral("    Connected to: ") + pin.ConnectedTo->FilterName +
                             QStringLiteral(", ") + pin.ConnectedTo->PinName;
            // The "Mediatypes:" heading appears only when there is at least one type to list under
            // it.
            if (!pin.MediaTypes.isEmpty()) {
                lines << QStringLiteral("    Mediatypes:");
                for (const QString& type : pin.MediaTypes)
                    lines << QStringLiteral("      ") + type;
            }
        }
        // Two empty lines close every filter's block, including the last one.
        lines << QString() << QString();
    }
    return lines;
}

bool QMWriteDebugFile(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    // QSaveFile writes to a temporary file, so a failure to open it leaves any existing file at
    // the path untouched.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write counts as a failure, just like an error result of -1.
    if (file.write(data) != data.size()) {
        // Cancelling discards the temporary file, so the target never gets a partial dump.
        file.cancelWriting();
        return false;
    }
    // Only a successful commit replaces the target file; a commit failure is passed on as false.
    return file.commit();
}

bool QMWriteDebugLines(const QString& path, const QStringList& lines) {
    // Lines are encoded in the local 8-bit encoding, and every line, the last included, ends in CR
    // LF. An empty list writes an empty file.
    QByteArray data;
    for (const QString& line : lines)
        data += line.toLocal8Bit() + "\r\n";
    return QMWriteDebugFile(path, data);
}

bool QMSaveGraphDot(GstBin* graph, const QString& path) {
    // A null graph returns false without touching the file. Otherwise success means the library's
    // S_OK and nothing else.
    return graph && tandrel::SaveGraphFile(GST_ELEMENT(graph), path) == tandrel::S_OK;
}

void QMWriteLastRunDebugFiles(GstBin* graph, const std::vector<TQMGraphLogFilter>& description,
                              const QString& debugDir) {
    // The two writes are independent: their results are dropped, and a failed DOT dump does not
    // stop the log from being written.
    QMSaveGraphDot(graph, QMDebugLastGraphPath(debugDir));
    QMWriteDebugLines(QMDebugLastLogPath(debugDir), QMFormatGraphLog(description));
}

std::vector<TQMGraphLogFilter> QMDescribeGraph(const tandrel::gst::FilterGraph& graph) {
    using namespace tandrel::gst;
    std::vector<TQMGraphLogFilter> filters;
    // Records follow the graph's filter enumeration order, and the log's pin numbers come from the
    // pin order kept below.
    for (const ElementRef& element : graph.Filters()) {
        // The pin list starts empty and is filled below, one record per pad the element
        // enumerates.
        TQMGraphLogFilter filter{FilterName(element.get()), {}};
        for (const Pin& pin : EnumPins(element.get())) {
            TQMGraphLogPin entry;
            entry.Name = pin.name();
            // Any direction other than Output, unknown included, is logged as an input.
            entry.Output = pin.direction() == PinDirection::Output;
            // Only a linked pad has a peer. For an unlinked one, ConnectedTo stays empty.
            if (const PadRef peer = pin.peer()) {
                // gst_pad_get_parent_element returns a new reference or null; adopting it hands
                // the release to the ElementRef.
                const ElementRef owner = ElementRef::adopt(gst_pad_get_parent_element(peer.get()));
                // A peer without an owner leaves only its connection line out.
                if (owner) {
                    // gst_pad_get_name returns a fresh copy of the pad's name; GCharPtr holds it
                    // only until it has been converted to a QString.
                    const GCharPtr peerName(gst_pad_get_name(peer.get()));
                    entry.ConnectedTo =
                        TQMGraphLogPeer{FilterName(owner.get()), QString::fromUtf8(peerName.get())};
                }
            }
            // Media types are listed for every pin, whether or not it is connected.
            for (const MediaType& type : EnumMediaTypes(pin))
                entry.MediaTypes << type.text;
            // The record is moved into place, so entry must not be used after this.
            filter.Pins.push_back(std::move(entry));
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

void QMWriteLastRunDebugFiles(const tandrel::gst::FilterGraph& graph, const QString& debugDir) {
    // The description is built from the same graph whose pipeline is dumped, so the DOT file and
    // the log show the same state.
    QMWriteLastRunDebugFiles(GST_BIN(graph.pipeline()), QMDescribeGraph(graph), debugDir);
}
