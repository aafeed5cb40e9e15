/*
 * Holds the Options dialog's stateless value rules: mapping stored texts, rates and channel counts
 * to list indexes, reading whole numbers with the INI file's integer parser, building format
 * captions from GStreamer caps strings, and converting between stored hotkey texts and Qt key
 * sequences. Both hotkey directions go through the shared hotkey parser and Qt's portable text, so
 * a text written by HotkeyTextOf reads back through HotkeySequence. VideoFormatCaption initialises
 * GStreamer before parsing, so it can be called before any graph exists.
 */
#include "OptionsRules.h"

#include "HotkeyText.h"
#include "IniFile.h"
#include "graph/GstInit.h"

#include <gst/gst.h>

// Example: 7 and -1 both give opGeneral (0), while 4 stays opHotkeys.
int ClampOptionsPage(int page) {
    return page >= opGeneral && page <= opAbout ? page : opGeneral;
}

QString OutputFormatShortName(const QString& entry) {
    // The " (" search comes first so the blank before the bracket is not kept; "WMV(x)" misses it,
    // falls to the plain "(" search and also gives "WMV".
    qsizetype end = entry.indexOf(QLatin1String(" ("));
    if (end < 0)
        end = entry.indexOf(u'(');
    return end < 0 ? entry : entry.left(end);
}

int StoredTextIndex(const QStringList& entries, const QString& stored) {
    if (entries.isEmpty())
        return -1;
    const qsizetype found = entries.indexOf(stored);
    // A stored text that is in no entry falls back to entry 0 instead of leaving the list
    // unselected.
    return found < 0 ? 0 : int(found);
}

int FrameRateIndex(const QStringList& entries, double rate) {
    if (entries.isEmpty())
        return -1;
    for (int i = 0; i < entries.size(); ++i) {
        bool ok = false;
        // Entries are trimmed before reading, so " 30 " matches a rate of 30, and "15.5" matches
        // 15.5.
        const double value = entries[i].trimmed().toDouble(&ok);
        if (ok && value == rate)
            return i;
    }
    return 0;
}

int FLVChannelsIndex(int channels, int entryCount) {
    return channels >= 1 && channels <= entryCount ? channels - 1 : -1;
}

bool ReadInteger(const QString& text, int& value) {
    int read = 0;
    // On failure the caller's value is left untouched; only a successful parse writes it.
    if (!TIniFile::ParseInteger(text.trimmed(), read))
        return false;
    value = read;
    return true;
}

bool StoreIntegers(std::initializer_list<TIntegerStep> steps) {
    for (const TIntegerStep& step : steps) {
        int value = 0;
        // Each target runs before the next text is read, so targets before a bad text have already
        // taken their numbers.
        if (!ReadInteger(step.first, value))
            return false;
        step.second(value);
    }
    return true;
}

namespace {

// Whole rates print bare and others with two decimals: 30/1 gives "30" and 30000/1001 gives
// "29.97". A zero or negative denominator gives an empty text.
QString rateText(int num, int den) {
    if (den <= 0)
        return {};
    return num % den == 0 ? QString::number(num / den) : QString::number(double(num) / den, 'f', 2);
}

// "30", "5-30" or empty, from a fraction or a fraction range.
QString frameRateText(const GValue* rate) {
    if (!rate)
        return {};
    if (GST_VALUE_HOLDS_FRACTION(rate))
        return rateText(gst_value_get_fraction_numerator(rate),
                        gst_value_get_fraction_denominator(rate));
    if (GST_VALUE_HOLDS_FRACTION_RANGE(rate)) {
        const GValue* low = gst_value_get_fraction_range_min(rate);
        const GValue* high = gst_value_get_fraction_range_max(rate);
        const QString a = rateText(gst_value_get_fraction_numerator(low),
                                   gst_value_get_fraction_denominator(low));
        const QString b = rateText(gst_value_get_fraction_numerator(high),
                                   gst_value_get_fraction_denominator(high));
        // A range whose ends print the same collapses to one number; otherwise 5/1 to 30/1 gives
        // "5-30".
        return a == b ? a : a + u'-' + b;
    }
    return {};
}

} // namespace

QString VideoFormatCaption(const QString& formatText) {
    tandrel::gst::EnsureInit();
    // A caps string that GStreamer cannot parse comes back unchanged as its own caption.
    GstStructure* s = gst_structure_from_string(formatText.toUtf8().constData(), nullptr);
    if (!s)
        return formatText;
    const QString media = QString::fromUtf8(gst_structure_get_name(s));
    QString kind;
    // The kind is the "format" field when present, else a fixed name for DV, MPEG and JPEG, else
    // the media type's last part: "video/x-h264" gives "x-h264".
    if (const char* format = gst_structure_get_string(s, "format"))
        kind = QString::fromUtf8(format);
    else if (media == QLatin1String("video/x-dv"))
        kind = QStringLiteral("DV");
    else if (media == QLatin1String("video/mpeg"))
        kind = QStringLiteral("MPEG");
    else if (media == QLatin1String("image/jpeg"))
        kind = QStringLiteral("MJPG");
    else
        kind = media.section(u'/', -1);
    int width = 0, height = 0;
    QString caption = kind;
    // The size is added only when both fields are plain integers; ranged sizes leave it out.
    if (gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height))
        caption += QStringLiteral(" %1x%2").arg(width).arg(height);
    const QString rate = frameRateText(gst_structure_get_value(s, "framerate"));
    if (!rate.isEmpty())
        caption += QStringLiteral(", %1 fps").arg(rate);
    gst_structure_free(s);
    // Trimming drops the leading blank when the kind is empty and only the size follows.
    return caption.trimmed();
}

QKeySequence HotkeySequence(const QString& text) {
    const auto key = tandrel::ParseHotkeyText(text.toStdString());
    // An unparsable stored text gives an empty sequence, which the caller sees as no hotkey.
    if (!key)
        return {};
    return QKeySequence::fromString(QString::fromStdString(tandrel::HotkeyPortableText(*key)),
                                    QKeySequence::PortableText);
}

QString HotkeyTextOf(const QKeySequence& sequence) {
    if (sequence.isEmpty())
        return {};
    // Only the first key of the sequence counts; any later chords are dropped.
    const QKeyCombination first = sequence[0];
    // Any modifier besides Shift, Ctrl and Alt, Meta included, gives an empty text.
    if (first.keyboardModifiers() & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return {};
    // The key goes out in Qt's portable text so the hotkey parser reads fixed English modifier
    // names whatever the display language.
    const QString portable = QKeySequence(first).toString(QKeySequence::PortableText);
    const auto key = tandrel::ParseHotkeyText(portable.toStdString());
    return key ? QString::fromStdString(tandrel::HotkeyText(*key)) : QString();
}
