#include "GFunctions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString withoutTrailingSeparator(QString path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

QString GetProgramFolder() {
    const QString home = qEnvironmentVariable("TANDREL_HOME");
    if (!home.isEmpty()) {
        QDir().mkpath(home);
        return withoutTrailingSeparator(QDir(home).absolutePath());
    }
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (!exeDir.isEmpty() && QFileInfo(exeDir).isWritable())
        return withoutTrailingSeparator(exeDir);
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = data + QStringLiteral("/Tandrel Recorder");
    QDir().mkpath(folder);
    return folder;
}

QString GetDefaultOutputFolder() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString base = docs.isEmpty() ? GetProgramFolder() : withoutTrailingSeparator(docs);
    return base + QStringLiteral("/Tandrel Recorder");
}
