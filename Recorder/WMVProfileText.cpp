/*
 * Rewrites a Windows Media profile for one recording, from the profile's text alone.
 * PrepareWMVProfileText fills in the size placeholders and, without sound, cuts out the sound
 * stream's block; PrepareWMAProfileText cuts out the video stream's block instead. Both copy
 * functions go through WriteCopy, which reads the profile file, applies one rule and saves the
 * result in the Temp folder, falling back to the profile's own path.
 */
#include "WMVProfileText.h"

#include "GFunctions.h"

#include <QFileInfo>

#include <functional>

QString PrepareWMVProfileText(const QString& profile, int width, int height, bool recordAudio) {
    QString text = profile;
    if (text.contains(QLatin1String("Width666"))) {
        // Odd sizes go up by one, so a 641x481 area becomes 642x482; Height666 is only replaced
        // when Width666 is present.
        auto even = [](int a) { return a + (a % 2); };
        text.replace(QLatin1String("Width666"), QString::number(even(width)));
        text.replace(QLatin1String("Height666"), QString::number(even(height)));
    }
    if (!recordAudio) {
        const QString open =
            QStringLiteral("<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\"");
        const QString close = QStringLiteral("</streamconfig>");
        // The cut runs from the first sound opening tag to the first closing tag anywhere in the
        // text, and is taken only when that closing tag comes after the opening one.
        const qsizetype from = text.indexOf(open);
        const qsizetype to = text.indexOf(close);
        if (from >= 0 && to >= 0 && from < to)
            text.remove(from, to + close.size() - from);
    }
    return text;
}

namespace {

QString WriteCopy(const QString& profileFile, const QString& copyName,
                  const std::function<QString(const QString&)>& rule) {
    // A missing profile is returned as it is, and nothing is written.
    if (!QFileInfo(profileFile).isFile())
        return profileFile;
    const QString text = rule(LoadUnicodeText(profileFile, true));
    const QString copy = GetTempFolder() + u'/' + copyName;
    return SaveUnicodeText(copy, text, true) ? copy : profileFile;
}

} // namespace

QString PrepareWMVProfileCopy(const QString& profileFile, int width, int height, bool recordAudio,
                              const QString& copyName) {
    return WriteCopy(profileFile, copyName, [&](const QString& text) {
        return PrepareWMVProfileText(text, width, height, recordAudio);
    });
}

QString PrepareWMAProfileText(const QString& profile) {
    QString text = profile;
    const QString open =
        QStringLiteral("<streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\"");
    const QString close = QStringLiteral("</streamconfig>");
    const qsizetype from = text.indexOf(open, 0, Qt::CaseInsensitive);
    // The closing tag is searched from the opening one, so the cut always ends that stream's own
    // block.
    const qsizetype to = from >= 0 ? text.indexOf(close, from) : -1;
    if (to >= 0)
        text.remove(from, to + close.size() - from);
    return text;
}

QString PrepareWMAProfileCopy(const QString& profileFile) {
    return WriteCopy(profileFile, QStringLiteral("temp.prx"), PrepareWMAProfileText);
}
