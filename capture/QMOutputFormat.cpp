/*
 * Picks the caps an audio encoder's output is constrained to, and sets an MP3 encoder from the
 * LAME settings. QMMatchAudioFormat walks the offered caps structures in order. It tests rate and
 * channels with Admits and the sample width with LayoutOfWidth. It returns the first fit narrowed
 * to the request, or else a fixated copy of the first structure. QMConfigureMp3Encoder sets only
 * the properties that the element's class declares.
 */
#include "QMOutputFormat.h"

#include "QMOutputSettings.h"

#include <gst/audio/audio.h>

#include <algorithm>

using tandrel::gst::CapsRef;

namespace {

// True when the structure leaves the field out, or when its allowed value (fixed, range or list)
// intersects the single int; for example, a rate range of 8000 to 48000 admits 44100.
bool Admits(const GstStructure* s, const char* field, int value) {
    const GValue* allowed = gst_structure_get_value(s, field);
    if (!allowed)
        return true;
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_TYPE_INT);
    g_value_set_int(&v, value);
    const bool ok =
        gst_value_can_intersect(allowed, &v) && gst_value_intersect(nullptr, allowed, &v);
    g_value_unset(&v);
    return ok;
}

// Sample width in bits of a raw format name, or -1 when no format info comes back for it.
int WidthOf(const char* format) {
    const GstAudioFormatInfo* info =
        gst_audio_format_get_info(gst_audio_format_from_string(format));
    return info ? GST_AUDIO_FORMAT_INFO_WIDTH(info) : -1;
}

// The raw layout of that width the structure offers; "" when compressed (no
// layouts at all), null when it offers none of that width.
const char* LayoutOfWidth(const GstStructure* s, int bits) {
    const GValue* formats = gst_structure_get_value(s, "format");
    if (!formats)
        return "";
    if (G_VALUE_HOLDS_STRING(formats)) {
        const char* f = g_value_get_string(formats);
        return WidthOf(f) == bits ? f : nullptr;
    }
    if (GST_VALUE_HOLDS_LIST(formats)) {
        // Signed little-endian first: what WAV and AVI hold.
        const char* any = nullptr;
        for (guint i = 0; i < gst_value_list_get_size(formats); ++i) {
            const char* f = g_value_get_string(gst_value_list_get_value(formats, i));
            const GstAudioFormatInfo* info =
                gst_audio_format_get_info(gst_audio_format_from_string(f));
            if (!info || GST_AUDIO_FORMAT_INFO_WIDTH(info) != bits ||
                GST_AUDIO_FORMAT_INFO_IS_FLOAT(info))
                continue;
            // The wanted layout must be little-endian, and its signedness must equal bits > 8. At
            // 16 bits S16LE returns at once; at 8 bits an unsigned layout is wanted. Other layouts
            // of the width only serve as the fallback, and the first one found is kept.
            if (GST_AUDIO_FORMAT_INFO_IS_LITTLE_ENDIAN(info) &&
                GST_AUDIO_FORMAT_INFO_IS_SIGNED(info) == (bits > 8))
                return f;
            if (!any)
                any = f;
        }
        return any;
    }
    return nullptr;
}

} // namespace

QMAudioFormatChoice QMMatchAudioFormat(const GstCaps* offered, int rate, int channels, int bits) {
    QMAudioFormatChoice choice;
    if (!offered || gst_caps_is_any(offered) || gst_caps_is_empty(offered))
        return choice;
    // Structures are tried in the encoder's order, so the first admissible one wins even if a
    // later one would fit better.
    for (guint i = 0; i < gst_caps_get_size(offered); ++i) {
        const GstStructure* s = gst_caps_get_structure(offered, i);
        if (!Admits(s, "rate", rate) || !Admits(s, "channels", channels))
            continue;
        const char* layout = LayoutOfWidth(s, bits);
        if (!layout)
            continue;
        GstStructure* chosen = gst_structure_copy(s);
        gst_structure_set(chosen, "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT, channels,
                          nullptr);
        // An empty layout means the structure has no format field at all (compressed), so no
        // format is added to the copy.
        if (*layout)
            gst_structure_set(chosen, "format", G_TYPE_STRING, layout, nullptr);
        choice.Caps = CapsRef::adopt(gst_caps_new_full(chosen, nullptr));
        return choice;
    }
    // When no structure fits, the first one is copied and fixated to the nearest rate and
    // channels, and its format is fixated to a single value. Matched set to false tells the caller
    // the request was not met.
    choice.Matched = false;
    GstStructure* first = gst_structure_copy(gst_caps_get_structure(offered, 0));
    gst_structure_fixate_field_nearest_int(first, "rate", rate);
    gst_structure_fixate_field_nearest_int(first, "channels", channels);
    gst_structure_fixate_field(first, "format");
    choice.Caps = CapsRef::adopt(gst_caps_new_full(first, nullptr));
    return choice;
}

// Each property is probed first, since encoders differ in which ones they declare. In VBR mode
// target becomes quality and only quality is set; otherwise target becomes bitrate, and bitrate
// and cbr are set. The target is passed as a string so its enum nick is accepted.
void QMConfigureMp3Encoder(GstElement* encoder, const TQMCaptureProperties& p) {
    const TQMLameSettings s = QMLameSettings(p);
    auto has = [encoder](const char* name) {
        return g_object_class_find_property(G_OBJECT_GET_CLASS(encoder), name) != nullptr;
    };
    if (has("target"))
        gst_util_set_object_arg(G_OBJECT(encoder), "target", s.VBR ? "quality" : "bitrate");
    if (s.VBR && has("quality"))
        g_object_set(encoder, "quality", s.Quality, nullptr);
    if (!s.VBR && has("bitrate"))
        g_object_set(encoder, "bitrate", s.Bitrate, nullptr);
    if (!s.VBR && has("cbr"))
        g_object_set(encoder, "cbr", TRUE, nullptr);
    if (has("mono"))
        g_object_set(encoder, "mono", gboolean(s.Mono), nullptr);
}

bool QMIsAudioOnlyFormat(TQMOutputFormat format) {
    return format == Format_PCM_ACM || format == Format_WMA || format == Format_LAME;
}
