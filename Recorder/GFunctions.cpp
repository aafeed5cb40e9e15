/*
 * Helpers for the program's folders, file names, file contents, day-count dates, web pages and
 * child processes. The folder functions start from GetProgramFolder, which picks an environment
 * override, then a portable or build-tree executable folder, then a per-user data folder; the
 * subfolder getters create what they return. Dates move between QDateTime and a day count held in
 * a double, which file rows store and compare. MakeTimeStampedFileName chains FormatTimeStamp,
 * MakeUniqueFileName and ForceFileFolder to give a new, free path whose folder exists.
 */
#include "GFunctions.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimeZone>
#include <QUrl>

#include <array>
#include <cmath>

namespace {

QString withoutTrailingSeparator(QString path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// base + "/" + sub, created; empty when base is unknown.
QString programSubfolder(const QString& sub) {
    const QString base = GetProgramFolder();
    if (base.isEmpty())
        return QString();
    const QString folder = base + u'/' + sub;
    // Creates the folder and its parents, so callers can write into it at once.
    QDir().mkpath(folder);
    return folder;
}

QString exeRelative(const char* envName, const QString& relative) {
    const QString env = qEnvironmentVariable(envName);
    // An environment variable overrides the path relative to the executable, and either one is
    // normalised by cleanPath.
    if (!env.isEmpty())
        return withoutTrailingSeparator(QDir::cleanPath(env));
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (exeDir.isEmpty())
        return QString();
    return QDir::cleanPath(exeDir + u'/' + relative);
}

// Replaces the separators between fields of a Qt date/time pattern, leaving
// quoted literals alone.
QString replaceSeparators(const QString& pattern, const QString& separators, QChar with) {
    QString out;
    out.reserve(pattern.size());
    bool quoted = false;
    for (const QChar c : pattern) {
        // A single quote toggles literal mode, so only separators outside quotes change: with
        // "/.-" and '-', dd/MM/yyyy becomes dd-MM-yyyy.
        if (c == u'\'')
            quoted = !quoted;
        out += (!quoted && separators.contains(c)) ? with : c;
    }
    return out;
}

// Drops the time zone fields ("t") a Qt long time pattern may carry.
QString withoutTimeZone(const QString& pattern) {
    QString out;
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == u'\'')
            quoted = !quoted;
        // Skips every unquoted t, and simplified then folds the space the zone leaves, so
        // "HH:mm:ss t" becomes "HH:mm:ss".
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    return out.simplified();
}

QString pageURL(const char* kind) {
    return QStringLiteral("https://www.corvane.example/redirect.php?id=%1&app=%2&ver=%3")
        .arg(QLatin1String(kind), QLatin1String(kApplicationKey), QLatin1String(kVersionText));
}

const QDateTime& dateTimeEpoch() {
    // The day count's zero point: days are counted from this midnight in UTC, so 1.5 means one day
    // and twelve hours later.
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc());
    return epoch;
}

} // namespace

bool IsPortableFolder(const QString& exeDir) {
    const QDir dir(exeDir);
    // A marker file beside the executable means a portable copy, and a CMakeCache.txt one level up
    // means a build tree.
    return QFileInfo(dir.filePath(QStringLiteral("tandrel-portable"))).isFile() ||
           QFileInfo(dir.filePath(QStringLiteral("../CMakeCache.txt"))).isFile();
}

QString GetProgramFolder() {
    const QString home = qEnvironmentVariable("TANDREL_HOME");
    if (!home.isEmpty()) {
        QDir().mkpath(home);
        return withoutTrailingSeparator(QDir(home).absolutePath());
    }
    // The executable's own folder only for a portable copy (marked so) or a
    // build tree, never because it happens to be writable: run as root from
    // an install prefix, settings must not land among the binaries.
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (!exeDir.isEmpty() && IsPortableFolder(exeDir))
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
    if (base.isEmpty())
        return QString();
    const QString folder = base + QStringLiteral("/Tandrel Recorder");
    QDir().mkpath(folder);
    return folder;
}

QString GetSkinsFolder() {
    const QString f = programSubfolder(QStringLiteral("skins"));
    return f.isEmpty() ? f : f + u'/';
}

QString GetThumbnailFolder() {
    const QString f = programSubfolder(QStringLiteral("thumbnail"));
    return f.isEmpty() ? f : f + u'/';
}

QString GetWMVProfilesFolder() {
    const QString f = programSubfolder(QStringLiteral("WMVProfiles"));
    if (f.isEmpty())
        return f;
    // A folder without profiles gets the shipped ones, so WMV records from the first run.
    const QStringList kinds{QStringLiteral("*.prx")};
    // Profiles are copied only when the folder has none of its own, so profiles already there are
    // left alone.
    if (QDir(f).entryList(kinds, QDir::Files).isEmpty()) {
        const QDir shipped(GetResourceFolder() + QStringLiteral("/WMVProfiles"));
        for (const QString& name : shipped.entryList(kinds, QDir::Files))
            QFile::copy(shipped.filePath(name), f + u'/' + name);
    }
    return f + u'/';
}

QString GetLanguageFileName() {
    const QString f = programSubfolder(QStringLiteral("langs"));
    return f.isEmpty() ? f : f + QStringLiteral("/English.ini");
}

QString GetTempFolder() {
    return programSubfolder(QStringLiteral("Temp"));
}

QString MD5Hex(const QString& text) {
    // Gives 32 lowercase hex digits from the MD5 of the UTF-8 bytes, so one path always maps to
    // the same name.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString GetThumbnailFileName(const QString& file) {
    // The hash covers the full path, so files with the same name in different folders get
    // different thumbnails.
    return GetThumbnailFolder() + MD5Hex(file) + QStringLiteral(".jpg");
}

QString RemoveInvalidFileNameChars(const QString& text) {
    static const QString invalid = QStringLiteral("\"*/:<>?\\|");
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!invalid.contains(c))
            out += c;
    return out;
}

QString FormatTimeStamp(const QDateTime& when, const QString& shortDatePattern,
                        const QString& longTimePattern) {
    // Date separators become '-' so the stamp holds no slash: d/M/yy becomes d-M-yy.
    const QString datePattern = replaceSeparators(shortDatePattern, QStringLiteral("/.-"), u'-');
    QString text = when.date().toString(datePattern);
    // At exact midnight the time is left off, and the stamp holds only the date.
    if (when.time() != QTime(0, 0)) {
        const QString timePattern =
            replaceSeparators(withoutTimeZone(longTimePattern), QStringLiteral(":."), u'.');
        text += u' ' + when.time().toString(timePattern);
    }
    // A last pass drops any character that a locale pattern could still bring in and that a file
    // name cannot hold.
    return RemoveInvalidFileNameChars(text);
}

QString MakeTimeStampedFileName(const QString& folder, const QString& extension) {
    const QLocale locale = QLocale::system();
    const QString stamp =
        FormatTimeStamp(QDateTime::currentDateTime(), locale.dateFormat(QLocale::ShortFormat),
                        locale.timeFormat(QLocale::LongFormat));
    const QString path =
        MakeUniqueFileName(QStringLiteral("%1/%2.%3").arg(folder, stamp, extension));
    ForceFileFolder(path);
    return path;
}

QString MakeUniqueFileName(const QString& path) {
    // Two recordings or snapshots in one second would otherwise share a name
    // and the second would overwrite the first.
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    // base is the path without its last dot and suffix: for clip.mp4 it is clip, and the
    // candidates run clip (2).mp4, clip (3).mp4 and on until one is free.
    const QString base = path.left(path.size() - (suffix.isEmpty() ? 0 : suffix.size() + 1));
    for (int n = 2;; ++n) {
        const QString candidate = suffix.isEmpty()
                                      ? QStringLiteral("%1 (%2)").arg(base).arg(n)
                                      : QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

void ForceFileFolder(const QString& filePath) {
    const qsizetype slash = filePath.lastIndexOf(u'/');
    // A slash at 0 means the folder is the root, and no slash means a bare name; in either case
    // nothing is created.
    if (slash <= 0)
        return;
    QDir().mkpath(filePath.left(slash));
}

QString GetPluginFolder() {
    return exeRelative("TANDREL_PLUGIN_PATH", QStringLiteral("../lib/tandrel/gstreamer-1.0"));
}

QString GetResourceFolder() {
    return exeRelative("TANDREL_SHARE_DIR", QStringLiteral("../share/tandrel"));
}

void PrepareGStreamerPluginPath() {
    const QString folder = GetPluginFolder();
    if (folder.isEmpty())
        return;
    QStringList parts = qEnvironmentVariable("GST_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts);
    // The plugin folder is moved to the front of the list exactly once, and empty entries are
    // dropped.
    parts.removeAll(folder);
    parts.prepend(folder);
    qputenv("GST_PLUGIN_PATH", parts.join(u':').toLocal8Bit());
}

bool ShowInExplorer(const QString& path) {
    const QFileInfo info(path);
    // The result is true when nothing could be shown, so a missing path returns true at once.
    if (!info.exists())
        return true;
    const QString absolute = info.absoluteFilePath();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Blocks for up to three seconds; any answer other than a normal reply falls through to
        // opening the containing folder.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return false;
    }
    // No file manager on the bus: open the folder instead.
    return !QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

void OpenURL(const QString& address) {
    // A bare path becomes a file URL relative to the current folder. If the desktop cannot open
    // it, xdg-open and then x-www-browser are tried with the text as given.
    const QUrl url = QUrl::fromUserInput(address, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (url.isValid() && QDesktopServices::openUrl(url))
        return;
    if (QProcess::startDetached(QStringLiteral("xdg-open"), {address}))
        return;
    QProcess::startDetached(QStringLiteral("x-www-browser"), {address});
}

QString GetHomePageURL() {
    return pageURL("home");
}

QString GetUpgradePageURL() {
    return pageURL("checkupgrade");
}

QString GetSupportPageURL() {
    return pageURL("support");
}

bool SaveUnicodeText(const QString& file, const QString& text, bool withMark) {
    QByteArray data;
    data.reserve(text.size() * 2 + 2);
    // UTF-16 little-endian: the optional byte-order mark, then each code unit with its low byte
    // first.
    if (withMark)
        data.append("\xFF\xFE", 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        data.append(static_cast<char>(u & 0xFF));
        data.append(static_cast<char>(u >> 8));
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file as it was.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(data) != data.size())
        return false;
    return f.commit();
}

QString LoadUnicodeText(const QString& file, bool hasMark) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QByteArray data = f.readAll();
    // With hasMark the first two bytes are dropped unread, whatever they hold; a final odd byte is
    // ignored by the loop.
    if (hasMark)
        data.remove(0, 2);
    QString text;
    text.reserve(data.size() / 2);
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(data[i]);
        const auto hi = static_cast<unsigned char>(data[i + 1]);
        text += QChar(static_cast<char16_t>(lo | (hi << 8)));
    }
    return text;
}

double DateTimeFromQt(const QDateTime& when) {
    // Local wall-clock time counted as if it were UTC, as the day count has no zone.
    const QDateTime wall(when.toLocalTime().date(), when.toLocalTime().time(), QTimeZone::utc());
    return static_cast<double>(dateTimeEpoch().msecsTo(wall)) / 86400000.0;
}

QDateTime DateTimeToQt(double days) {
    const QDateTime wall =
        dateTimeEpoch().addMSecs(static_cast<qint64>(std::llround(days * 86400000.0)));
    return QDateTime(wall.date(), wall.time());
}

double GetFileDateTime(const QString& file) {
    const QFileInfo info(QDir::cleanPath(file));
    // -1 for a missing file, apart from the 0 that the file rows use to mean a date not yet read.
    if (!info.exists())
        return -1;
    return DateTimeFromQt(info.lastModified());
}

qint64 GetFileSize(const QString& file) {
    const QFileInfo info(QDir::cleanPath(file));
    return info.exists() ? info.size() : 0;
}

QString FormatFileSize(qint64 n) {
    constexpr qint64 KB = 1024, MB = 1048576, GB = 1073741824;
    if (n < KB)
        return QString::number(n) + QStringLiteral("B");
    if (n < MB) {
        // Rounded to the nearest integer, ties to even.
        qint64 q = n / KB;
        const qint64 r = n % KB;
        // 1536 bytes is 1 KB with a remainder of exactly half and q odd, so it rounds up to 2KB;
        // 2560 bytes gives q 2, even, and stays 2KB.
        if (r * 2 > KB || (r * 2 == KB && (q % 2) == 1))
            ++q;
        return QString::number(q) + QStringLiteral("KB");
    }
    const qint64 unit = n < GB ? MB : GB;
    // One decimal, halves rounded up, computed exactly in integers.
    const qint64 tenths = (n * 10 + unit / 2) / unit;
    return QStringLiteral("%1.%2%3")
        .arg(tenths / 10)
        .arg(tenths % 10)
        .arg(n < GB ? QStringLiteral("MB") : QStringLiteral("GB"));
}

int GetFileKind(const QString& fileName) {
    static const std::array<const char*, 34> pictures = {
        ".png", ".psp", ".pdd",  ".psd", ".dib", ".rle", ".bmp", ".rpf",  ".rla",
        ".pal", ".cut", ".pbm",  ".pgm", ".ppm", ".pcd", ".scr", ".pcc",  ".pcx",
        ".tga", ".vst", ".icb",  ".vda", ".win", ".cel", ".sgi", ".rgba", ".rgb",
        ".bw",  ".fax", ".tiff", ".tif", ".gif", ".jpg", ".jpeg"};
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const qsizetype slash = fileName.lastIndexOf(u'/');
    // No dot, or a dot only in a folder part, means no extension and kind 0.
    if (dot < 0 || dot < slash)
        return 0;
    const QString ext = fileName.mid(dot).toLower();
    // A name ending in a dot has an empty extension and is kind 0 too. The extension is compared
    // in lower case, so .JPG counts as a picture.
    if (ext.size() <= 1)
        return 0;
    for (const char* p : pictures)
        if (ext == QLatin1String(p))
            return 1;
    return 2;
}

QString RunAndCapture(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    bool outputClosed = false;
    // readChannelFinished marks the end of the merged output, which can come before the process is
    // reported as stopped.
    QObject::connect(&process, &QProcess::readChannelFinished, [&] { outputClosed = true; });
    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted())
        return QString();
    // Closing the child's input at once lets a program that reads input see end of file instead of
    // waiting.
    process.closeWriteChannel();
    const bool onGuiThread = QCoreApplication::instance() &&
                             QThread::currentThread() == QCoreApplication::instance()->thread();
    QByteArray output;
    while (!outputClosed && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        output += process.readAll();
        // On the GUI thread, events are processed about every 100 ms, so windows keep repainting
        // while the child runs.
        if (onGuiThread)
            QCoreApplication::processEvents();
    }
    output += process.readAll();
    // The child closed its output; give it a moment to exit before the
    // process object reaps (or kills) it.
    process.waitForFinished(2000);
    output += process.readAll();
    return QString::fromLocal8Bit(output);
}

QString RunAndCapture(const QString& commandLine) {
    // The command line is split as QProcess splits it, with quotes grouping words; the first word
    // is the program and the rest are its arguments.
    QStringList words = QProcess::splitCommand(commandLine);
    if (words.isEmpty())
        return QString();
    const QString program = words.takeFirst();
    return RunAndCapture(program, words);
}
