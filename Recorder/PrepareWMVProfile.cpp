/*
 * Makes the per-recording profile copy: PrepareWMVProfileText edits the text in memory, and
 * PrepareWMVProfile wraps it in reading the profile and writing the temporary file, handing back
 * the original path whenever either step fails.
 */
#include "PrepareWMVProfile.h"

#include "GFunctions.h"

#include <QFileInfo>

namespace {

QString EvenText(int side) {
    // Odd sides round up: 641 gives "642", and 640 stays "640".
    return QString::number(side + side % 2);
}

} // namespace

QString PrepareWMVProfileText(const QString& text, int width, int height, bool recordAudio) {
    QString out = text;
    // The height is replaced only inside this check, so a profile without "Width666" keeps any
    // "Height666" as it is.
    if (out.contains(QLatin1String("Width666"))) {
        out.replace(QLatin1String("Width666"), EvenText(width));
        out.replace(QLatin1String("Height666"), EvenText(height));
    }
    if (!recordAudio) {
        static const QString audioStream =
            QStringLiteral("<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\"");
        static const QString streamEnd = QStringLiteral("</streamconfig>");
        const qsizetype from = out.indexOf(audioStream);
        const qsizetype to = out.indexOf(streamEnd);
        // The cut runs from the audio block's start through its closing tag; when the first
        // closing tag comes earlier, nothing is removed.
        if (from >= 0 && to >= 0 && from < to)
            out.remove(from, to + streamEnd.size() - from);
    }
    return out;
}

QString PrepareWMVProfile(const QString& profileFile, int width, int height, bool recordAudio) {
    if (!QFileInfo(profileFile).isFile())
        return profileFile;
    const QString text = LoadUnicodeText(profileFile, true);
    const QString copy = GetTempFolder() + QStringLiteral("/temp.prx");
    if (!SaveUnicodeText(copy, PrepareWMVProfileText(text, width, height, recordAudio), true))
        return profileFile;
    return copy;
}
