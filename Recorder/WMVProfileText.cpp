#include "WMVProfileText.h"

#include "GFunctions.h"

#include <QFileInfo>

QString PrepareWMVProfileText(const QString& profile, int width, int height, bool recordAudio) {
    QString text = profile;
    if (text.contains(QLatin1String("Width666"))) {
        auto even = [](int a) { return a + (a % 2); };
        text.replace(QLatin1String("Width666"), QString::number(even(width)));
        text.replace(QLatin1String("Height666"), QString::number(even(height)));
    }
    if (!recordAudio) {
        const QString open =
            QStringLiteral("<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\"");
        const QString close = QStringLiteral("</streamconfig>");
        const qsizetype from = text.indexOf(open);
        const qsizetype to = text.indexOf(close);
        if (from >= 0 && to >= 0 && from < to)
            text.remove(from, to + close.size() - from);
    }
    return text;
}

QString PrepareWMVProfileCopy(const QString& profileFile, int width, int height, bool recordAudio) {
    if (!QFileInfo(profileFile).isFile())
        return profileFile;
    const QString text =
        PrepareWMVProfileText(LoadUnicodeText(profileFile, true), width, height, recordAudio);
    const QString copy = GetTempFolder() + QStringLiteral("/temp.prx");
    return SaveUnicodeText(copy, text, true) ? copy : profileFile;
}
