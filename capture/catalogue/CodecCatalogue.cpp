/*
 * Turns fixed tables of video and audio encoders into GStreamer elements, and keeps the settings
 * the user makes for each codec. KnownCodecs holds the entries. Usable builds each entry once as a
 * test, so UsableCodecs and CodecNames list only what this machine's GStreamer can make, in table
 * order. CreateCodec finds an entry by name without regard to case, builds it through Make with
 * the table's settings, then applies the stored user settings on top. Those settings live in a
 * hash guarded by a mutex, keyed by kind and lower-cased name, and shared by every caller.
 */
#include "catalogue/CodecCatalogue.h"

#include "graph/GstInit.h"

#include <QHash>
#include <QMutex>

namespace tandrel::catalogue {

using namespace tandrel::gst;

namespace {

// A '!' marks a gst-launch pipeline, as in the PCM entry; a plain factory name has none.
bool IsBinDescription(const char* element) {
    return strchr(element, '!') != nullptr;
}

// A bin description is parsed into one bin with its unlinked pads ghosted (the TRUE argument); a
// plain name goes through the element factory. A table setting is applied only when the element's
// class has that property, so a key this machine's plugin lacks is skipped and the entry still
// builds.
ElementRef Make(const CodecEntry& e) {
    EnsureInit();
    ElementRef element;
    if (IsBinDescription(e.element)) {
        GError* raw = nullptr;
        element = ElementRef::sink(gst_parse_bin_from_description(e.element, TRUE, &raw));
        // ErrorPtr releases any parse error; whether the parse worked is judged by the element
        // alone.
        ErrorPtr err(raw);
    } else {
        element = ElementRef::sink(gst_element_factory_make(e.element, nullptr));
    }
    if (!element)
        return {};
    for (const auto& [key, value] : e.settings) {
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(element.get()), key))
            gst_util_set_object_arg(G_OBJECT(element.get()), key, value);
    }
    return element;
}

// A plain factory is looked up first, so a missing plugin is rejected without trying a build.
// Either way the entry counts only if Make succeeds, so listing the catalogue builds and drops one
// element per entry.
bool Usable(const CodecEntry& e) {
    EnsureInit();
    if (!IsBinDescription(e.element)) {
        auto factory = FactoryRef::adopt(gst_element_factory_find(e.element));
        if (!factory)
            return false;
    }
    return static_cast<bool>(Make(e));
}

} // namespace

// The match is case-sensitive, so "avi" in lower case or any unlisted container gives null.
const char* ContainerMuxer(const QString& container) {
    if (container == QLatin1String("AVI"))
        return "avimux";
    if (container == QLatin1String("MKV"))
        return "matroskamux";
    if (container == QLatin1String("FLV"))
        return "flvmux";
    if (container == QLatin1String("WAV"))
        return "wavenc";
    return nullptr;
}

const std::vector<CodecEntry>& KnownCodecs(CodecKind kind) {
    // H.264 leads: it fits every container we write, gives the best picture
    // per bit, and x264's fast presets keep up with a live screen on two cores.
    static const std::vector<CodecEntry> video = {
        {"H.264 Video",
         "x264enc",
         {{"speed-preset", "superfast"},
          {"tune", "zerolatency"},
          {"pass", "qual"},
          {"quantizer", "21"},
          {"key-int-max", "250"}},
         {"AVI", "MKV", "FLV"}},
        {"H.264 Video (OpenH264)",
         "openh264enc",
         {{"bitrate", "4000000"}, {"complexity", "low"}},
         {"AVI"}},
        {"MPEG-4 Part 2 Video", "avenc_mpeg4", {{"bitrate", "4000000"}}, {"AVI", "MKV"}},
        {"Motion JPEG", "jpegenc", {{"quality", "85"}}, {"AVI", "MKV"}},
        {"VP8 Video",
         "vp8enc",
         {{"deadline", "1"}, {"cpu-used", "8"}, {"target-bitrate", "4000000"}},
         {"MKV"}},
    };
    static const std::vector<CodecEntry> audio = {
        {"PCM",
         "audioconvert ! audioresample ! capsfilter caps=audio/x-raw,format=S16LE",
         {},
         {"AVI", "MKV", "FLV", "WAV"}},
        {"MPEG Layer-3",
         "lamemp3enc",
         {{"target", "bitrate"}, {"bitrate", "128"}},
         {"AVI", "MKV", "FLV"}},
        {"IMA ADPCM", "avenc_adpcm_ima_wav", {}, {"MKV"}},
        {"CCITT A-Law", "alawenc", {}, {"AVI", "MKV", "FLV", "WAV"}},
        {"CCITT u-Law", "mulawenc", {}, {"AVI", "MKV", "FLV", "WAV"}},
        {"AAC", "avenc_aac", {{"bitrate", "128000"}}, {"AVI", "MKV", "FLV"}},
        {"Vorbis", "vorbisenc", {}, {"MKV"}},
        {"Opus", "opusenc", {}, {"MKV"}},
    };
    // Both tables are built on the first call and live for the program, so the entry pointers that
    // UsableCodecs and FindCodec hand out stay valid.
    return kind == CodecKind::Video ? video : audio;
}

std::vector<const CodecEntry*> UsableCodecs(CodecKind kind) {
    std::vector<const CodecEntry*> out;
    for (const CodecEntry& e : KnownCodecs(kind)) {
        if (Usable(e))
            out.push_back(&e);
    }
    return out;
}

QStringList CodecNames(CodecKind kind) {
    QStringList names;
    for (const CodecEntry* e : UsableCodecs(kind))
        names << QString::fromUtf8(e->name);
    return FilterCodecNames(names);
}

// Searches every known entry, usable or not, so a name found here can still give an empty element
// in CreateCodec.
const CodecEntry* FindCodec(CodecKind kind, const QString& name) {
    for (const CodecEntry& e : KnownCodecs(kind)) {
        if (name.compare(QString::fromUtf8(e.name), Qt::CaseInsensitive) == 0)
            return &e;
    }
    return nullptr;
}

namespace {

QMutex g_settingsLock;
QHash<QString, QList<std::pair<QString, QString>>> g_settings;

// Example: video "H.264 Video" is stored under "v:h.264 video", so settings made under any letter
// case land on the same list.
QString SettingsKey(CodecKind kind, const QString& name) {
    return (kind == CodecKind::Video ? QStringLiteral("v:") : QStringLiteral("a:")) +
           name.toLower();
}

} // namespace

// A key already stored for the codec is overwritten in place and keeps its first position; a new
// key goes to the end, so CreateCodec applies keys in the order they were first set.
void SetCodecSetting(CodecKind kind, const QString& name, const QString& key,
                     const QString& value) {
    QMutexLocker lock(&g_settingsLock);
    auto& list = g_settings[SettingsKey(kind, name)];
    for (auto& [k, v] : list) {
        if (k == key) {
            v = value;
            return;
        }
    }
    list.append({key, value});
}

QList<std::pair<QString, QString>> CodecSettings(CodecKind kind, const QString& name) {
    QMutexLocker lock(&g_settingsLock);
    // Returns a copy taken under the lock; a codec with no stored settings gives an empty list.
    return g_settings.value(SettingsKey(kind, name));
}

ElementRef CreateCodec(CodecKind kind, const QString& name) {
    const CodecEntry* e = FindCodec(kind, name);
    if (!e)
        return {};
    ElementRef element = Make(*e);
    if (!element)
        return {};
    // User settings come after Make has applied the table's own, so a key set in both ends with
    // the user's value; keys the element lacks are skipped.
    for (const auto& [key, value] : CodecSettings(kind, name)) {
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(element.get()),
                                         key.toUtf8().constData()))
            gst_util_set_object_arg(G_OBJECT(element.get()), key.toUtf8().constData(),
                                    value.toUtf8().constData());
    }
    return element;
}

// Drops any name that contains either marker anywhere (case-sensitive) and keeps the rest in
// order.
QStringList FilterCodecNames(const QStringList& names) {
    QStringList out;
    for (const QString& n : names) {
        if (!n.contains(QLatin1String("[no name]")) && !n.contains(QLatin1String("DMO")))
            out << n;
    }
    return out;
}

} // namespace tandrel::catalogue
