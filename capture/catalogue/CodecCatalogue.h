// The video and audio compressors the engine offers: friendly name -> encoder
// element with settings, and the containers its output fits.
#pragma once

#include "graph/GstRef.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace tandrel::catalogue {

enum class CodecKind { Video, Audio };

struct CodecEntry {
    const char* name;
    // An element factory, or a bin description in gst-launch syntax.
    const char* element;
    std::vector<std::pair<const char*, const char*>> settings;
    QStringList containers; // "AVI", "MKV", "FLV", "WAV"
};

// The element factory each container is written by.
const char* ContainerMuxer(const QString& container);

// Every entry we know, whether or not this machine can make it; the first
// usable video entry is the default a missing stored codec falls back to.
const std::vector<CodecEntry>& KnownCodecs(CodecKind kind);
// Entries whose elements this machine's GStreamer can make, in catalogue order.
std::vector<const CodecEntry*> UsableCodecs(CodecKind kind);
QStringList CodecNames(CodecKind kind);
// The encoder (with its settings applied); empty when unknown or unusable.
gst::ElementRef CreateCodec(CodecKind kind, const QString& name);
const CodecEntry* FindCodec(CodecKind kind, const QString& name);

// Settings the user made in a codec's dialog; they outlive the dialog and are
// applied (after the catalogue's own) to every encoder made afterwards.
void SetCodecSetting(CodecKind kind, const QString& name, const QString& key, const QString& value);
QList<std::pair<QString, QString>> CodecSettings(CodecKind kind, const QString& name);

// Left out of the codec lists: nameless entries and DirectX media objects.
QStringList FilterCodecNames(const QStringList& names);

} // namespace tandrel::catalogue
