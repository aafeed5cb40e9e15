#pragma once
// The capture engine's error table, the texts its OnError reports carry, and
// the names and contents of the debug files written with Debug_Mode.

#include <QString>
#include <QStringList>

#include <gst/gst.h>

#include <optional>
#include <vector>

namespace tandrel::gst {
class FilterGraph;
}

// Number of entries in the error table; a report's code is an index into it.
constexpr int QM_ERROR_COUNT = 160;

// Codes whose report text is not the plain table entry.
constexpr int QM_ERROR_FILTER_NOT_FOUND = 73;
constexpr int QM_ERROR_STANDARD_MPEG = 137;
constexpr int QM_ERROR_PLUGIN_LOAD = 147;
constexpr int QM_ERROR_PLUGIN_METHOD = 148;

// Free texts reported under code 0 besides its table entry.
inline const QString QM_TEXT_CONSTRUCTOR_EXCEPTION = QStringLiteral("Constructor exception!");
inline const QString QM_TEXT_DV_EVENTS_THREAD = QStringLiteral("Can't create DV Events thread");

// The table entry of a code; empty for codes outside the table.
QString QMErrorTableText(int code);

// The table in code order; never changes.
const QStringList& QMErrorTable();

// The text a report of `code` carries when it has no extra details (the plain
// form, and the fixed prefix of code 137).
QString QMErrorText(int code);

// Code 73: the missing filter's or codec's name in front of the entry.
QString QMErrorTextFilterNotFound(const QString& filterName);

// Codes 147 and 148: the entry followed by the plug-in's filter name, library
// path and entry point.
QString QMErrorTextPlugin(int code, const QString& filterName, const QString& libraryPath,
                          const QString& entryPoint);

// The code-0 text of a classified video capture device (Debug_Mode only).
QString QMErrorTextDeviceType(int deviceType);

// Every doubled separator replaced by one, left to right, as the last-run
// debug paths are cleaned before use.
QString QMReduceDoubledSeparators(const QString& path);

// Debug file paths from Debug_Dir, taken unchanged. The graph is dumped as
// Graphviz DOT; the profile and grabber dumps keep a doubled separator when
// Debug_Dir ends with one, the last-run files do not.
QString QMDebugProfileGraphPath(const QString& debugDir);
QString QMDebugGrabberGraphPath(const QString& debugDir);
QString QMDebugLastGraphPath(const QString& debugDir);
QString QMDebugLastLogPath(const QString& debugDir);

// A plain description of a graph for its text log, in the graph's filter
// enumeration order and each filter's pin enumeration order.
struct TQMGraphLogPeer {
    QString FilterName;
    QString PinName;
};

struct TQMGraphLogPin {
    QString Name;
    bool Output = false;
    // The pin's connection; empty when unconnected or when asking failed.
    std::optional<TQMGraphLogPeer> ConnectedTo;
    // Text descriptions of the media types the pin offers.
    QStringList MediaTypes;
};

struct TQMGraphLogFilter {
    QString Name;
    std::vector<TQMGraphLogPin> Pins;
};

// The graph log's lines, without line ends.
QStringList QMFormatGraphLog(const std::vector<TQMGraphLogFilter>& filters);

// Writes lines ended by CR LF, replacing the file. Returns false when the
// file could not be written; callers go on without it.
bool QMWriteDebugLines(const QString& path, const QStringList& lines);

// Writes raw bytes (a DOT dump), replacing the file. Returns false on failure.
bool QMWriteDebugFile(const QString& path, const QByteArray& data);

// Saves the graph as a Graphviz DOT file (the graph file of a debug dump),
// replacing the file. Returns false on failure; callers go on without it.
bool QMSaveGraphDot(GstBin* graph, const QString& path);

// The dumps of a run that has started: the graph as "grf_last.dot" and its
// log as "log_last.txt" in Debug_Dir. Failures are ignored.
void QMWriteLastRunDebugFiles(GstBin* graph, const std::vector<TQMGraphLogFilter>& description,
                              const QString& debugDir);

// The log's description of a graph of the engine.
std::vector<TQMGraphLogFilter> QMDescribeGraph(const tandrel::gst::FilterGraph& graph);

// The last-run dumps of a graph of the engine.
void QMWriteLastRunDebugFiles(const tandrel::gst::FilterGraph& graph, const QString& debugDir);
