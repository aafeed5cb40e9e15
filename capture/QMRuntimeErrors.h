// What the engine tells its host about a failure the running graph reports:
// a code of the error table and its text, with the element and GStreamer's
// own words after it.
#pragma once

#include "graph/GraphBus.h"

#include <QString>

struct TQMRuntimeError {
    int Code = 97;
    QString Text;
};

// `fileWriter` is the run's file writer (or null): a writer that cannot open
// its file is the table's "Unable to set output file name"; a failing
// preview is "Unable to connect renderer to Smart Tee filter."; anything else
// is "Unknown error (Capture)".
TQMRuntimeError QMRuntimeError(const tandrel::gst::GraphMessage& message, GstElement* fileWriter);

// What GStreamer adds after a failure it has already reported (`failed` is
// the element that reported it): the general "state change failed" after a
// start that failed, the "Internal data stream error" of the elements
// upstream of the one that failed, and the failed element saying it again
// (a sound source that lost its server repeats it for every call it makes).
// The host hears of one failure once.
bool QMIsEchoOfFailure(const tandrel::gst::GraphMessage& message, GstObject* failed);
