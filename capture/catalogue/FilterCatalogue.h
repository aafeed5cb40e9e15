// "All DirectShow filters": the filters the engine binds by friendly name or
// creates by class identifier, each made by a GStreamer element or a bin of ours.
#pragma once

#include "graph/GstRef.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace tandrel::catalogue {

struct FilterEntry {
    const char* name;
    const char* clsid; // empty when the filter has no class identifier of its own
    std::function<gst::ElementRef()> make;
};

const std::vector<FilterEntry>& KnownFilters();
// Names of the filters this machine can make, nameless entries left out.
QStringList FilterNames();
// By friendly name, compared without regard to case (the last match wins).
gst::ElementRef CreateFilter(const QString& name);
// By class identifier such as "{CC58E280-8AA1-11D1-B3F1-00AA003761C5}".
gst::ElementRef CreateFilterByClsid(const QString& clsid);

// Adds an output pin to an "MPEG-2 Demultiplexer" made by this catalogue:
// `name` carries what `caps` describes once the stream behind the input is
// known. Returns false when the filter is no such demultiplexer.
bool CreateDemuxOutputPin(GstElement* demux, const QString& name, const QString& caps);
// Puts the demultiplexer for `streamCaps` (program or transport stream) behind
// the input pin. False when GStreamer has no demultiplexer for it.
bool PrepareDemux(GstElement* demux, const GstCaps* streamCaps);

} // namespace tandrel::catalogue
