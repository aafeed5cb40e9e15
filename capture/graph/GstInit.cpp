/*
 * Starts GStreamer exactly once per process and registers the program's plugin folder or folders
 * with the default registry. The folder comes from TANDREL_PLUGIN_PATH or from a fixed path next
 * to the running executable. PluginDir reports what was found.
 */
#include "graph/GstInit.h"

#include <gst/gst.h>

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace tandrel::gst {

namespace {

QString g_pluginDir;

QString FindPluginDir() {
    // Taken as given, with no existence check; EnsureInit splits it on ':' into several folders.
    const QByteArray env = qgetenv("TANDREL_PLUGIN_PATH");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    // The build tree and the install prefix share one layout.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // /proc/self/exe links to the executable's real path, so this is the folder it really lives
    // in.
    const QString exeDir = QFileInfo(exe.symLinkTarget()).absolutePath();
    const QString dir =
        QDir::cleanPath(exeDir + QStringLiteral("/../") + QStringLiteral(TANDREL_PLUGIN_SUBDIR));
    return QFileInfo(dir).isDir() ? dir : QString();
}

} // namespace

void EnsureInit() {
    static std::once_flag once;
    // call_once also publishes g_pluginDir to every thread that later returns from EnsureInit, so
    // PluginDir reads it without a lock.
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        g_pluginDir = FindPluginDir();
        if (!g_pluginDir.isEmpty()) {
            for (const QString& dir : g_pluginDir.split(QLatin1Char(':'), Qt::SkipEmptyParts))
                gst_registry_scan_path(gst_registry_get(), dir.toLocal8Bit().constData());
        }
    });
}

QString PluginDir() {
    EnsureInit();
    return g_pluginDir;
}

} // namespace tandrel::gst
