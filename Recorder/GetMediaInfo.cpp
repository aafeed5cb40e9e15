/*
 * Turns a recording's media facts into a cache section and back, keeping the date as a day count
 * in memory but storing it as system-locale text. That text uses the short date and long time
 * patterns, with any time-zone letters removed so it can be parsed again. TGetMediaInfo answers at
 * once from the section named by the MD5 of the path; otherwise it starts a TThreadGetMediaInfo
 * worker. The worker's result is queued onto this object's thread, written to the cache and passed
 * to OnInfo, and its finished signal then lowers the pending count and emits Finished.
 */
#include "GetMediaInfo.h"

#include "GFunctions.h"
#include "ThreadGetMediaInfo.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

namespace {

// Read and Write share these key names, so one spelling serves both directions.
const QString kMediaFileName = QStringLiteral("MediaFileName");
const QString kThumbnailFileName = QStringLiteral("ThumbnailFileName");
const QString kDuration = QStringLiteral("Duration");
const QString kVideoInfo = QStringLiteral("VideoInfo");
const QString kAudioInfo = QStringLiteral("AudioInfo");
const QString kCreateDateTime = QStringLiteral("CreateDateTime");
const QString kSize = QStringLiteral("Size");

// Qt's long time patterns may name the time zone ("t"), which does not read
// back; the day counts have no zone anyway.
QString withoutZone(const QString& pattern) {
    QString out;
    bool quoted = false;
    // Text between single quotes is literal in Qt patterns, so a quoted 't' is kept; the quote
    // characters themselves are copied through.
    for (const QChar c : pattern) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    // Removes the blank left where the zone stood, e.g. "HH:mm:ss t" becomes "HH:mm:ss".
    return out.simplified();
}

// DateTimeText and ParseDateTimeText both build their pattern here, so written text reads back
// with the same pattern.
QString dateTimePattern() {
    const QLocale locale = QLocale::system();
    return locale.dateFormat(QLocale::ShortFormat) + u' ' +
           withoutZone(locale.timeFormat(QLocale::LongFormat));
}

// A year pattern of two letters only ("yy", not "yyyy").
bool twoDigitYears(const QString& pattern) {
    // "yyyy" contains "yyy", so only a bare two-letter year counts.
    return pattern.contains(QLatin1String("yy")) && !pattern.contains(QLatin1String("yyy"));
}

} // namespace

// Unlike the text fields, which start as "N/A", a new entry is dated now.
TMediaInfo::TMediaInfo() : CreateDateTime(DateTimeFromQt(QDateTime::currentDateTime())) {}

QString DateTimeText(double days) {
    return QLocale::system().toString(DateTimeToQt(days), dateTimePattern());
}

double ParseDateTimeText(const QString& text) {
    const QString pattern = dateTimePattern();
    QDateTime when = QLocale::system().toDateTime(text.trimmed(), pattern);
    if (!when.isValid())
        return 0;
    // Moves the year into the window from 50 years back to 49 ahead; in 2026 a parsed 1930 becomes
    // 2030 and a parsed 2080 becomes 1980.
    if (twoDigitYears(pattern)) {
        const int now = QDate::currentDate().year();
        int year = when.date().year();
        while (year < now - 50)
            year += 100;
        while (year > now + 49)
            year -= 100;
        when = QDateTime(QDate(year, when.date().month(), when.date().day()), when.time());
        // Rebuilding can fail, e.g. 29 February moved into a year without it, which gives 0.
        if (!when.isValid())
            return 0;
    }
    return DateTimeFromQt(when);
}

namespace MediaInfoCache {

QString FileName() {
    const QString folder = GetProgramFolder();
    // An empty program folder gives an empty name rather than "/MediaInfo.ini" at the root.
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/MediaInfo.ini");
}

QString KeyOf(const QString& path) {
    return MD5Hex(path);
}

TMediaInfo Read(const TIniFile& cache, const QString& key) {
    TMediaInfo info;
    info.MediaFileName = cache.ReadString(key, kMediaFileName, QString());
    info.ThumbnailFileName = cache.ReadString(key, kThumbnailFileName, QString());
    // A duration the cache does not hold is not known: "00:00:00" would say
    // the recording is empty.
    info.Duration = cache.ReadString(key, kDuration, QStringLiteral("N/A"));
    info.VideoInfo = cache.ReadString(key, kVideoInfo, QStringLiteral("N/A"));
    info.AudioInfo = cache.ReadString(key, kAudioInfo, QStringLiteral("N/A"));
    // A missing or unreadable date becomes 0.
    info.CreateDateTime = ParseDateTimeText(cache.ReadString(key, kCreateDateTime, QString()));
    bool ok = false;
    const qint64 size = cache.ReadString(key, kSize, QString()).trimmed().toLongLong(&ok);
    // Negative or non-numeric sizes read as -1 (not known) rather than 0.
    info.Size = ok && size >= 0 ? size : -1;
    return info;
}

bool Write(TIniFile& cache, const TMediaInfo& info) {
    // The section comes from the exact path text, so GetInfo finds it only when given the same
    // spelling.
    const QString key = KeyOf(info.MediaFileName);
    // Inside the batch each WriteString returns true, so failure shows only in EndUpdate's result,
    // which is returned.
    cache.BeginUpdate();
    cache.WriteString(key, kMediaFileName, info.MediaFileName);
    cache.WriteString(key, kThumbnailFileName, info.ThumbnailFileName);
    cache.WriteString(key, kDuration, info.Duration);
    cache.WriteString(key, kVideoInfo, info.VideoInfo);
    cache.WriteString(key, kAudioInfo, info.AudioInfo);
    cache.WriteString(key, kCreateDateTime, DateTimeText(info.CreateDateTime));
    cache.WriteString(key, kSize, QString::number(info.Size));
    return cache.EndUpdate();
}

} // namespace MediaInfoCache

TGetMediaInfo::TGetMediaInfo(QObject* parent)
    : QObject(parent), CacheFile(MediaInfoCache::FileName()) {}

TGetMediaInfo::~TGetMediaInfo() {
    for (const auto& worker : m_workers)
        worker->wait();
}

std::optional<TMediaInfo> TGetMediaInfo::GetInfo(const QString& path) {
    const QString key = MediaInfoCache::KeyOf(path);
    // Any existing section counts as cached, even when keys are missing; those read as the
    // not-known values.
    if (CacheFile.SectionExists(key)) {
        const TMediaInfo info = ReadInfo(key);
        if (OnInfo)
            OnInfo(this, info, Tag);
        // Here Finished is emitted before GetInfo returns, whereas a worker's answer comes later.
        emit Finished();
        return info;
    }
    StartWorker(path);
    return std::nullopt;
}

TMediaInfo TGetMediaInfo::ReadInfo(const QString& key) const {
    return MediaInfoCache::Read(CacheFile, key);
}

void TGetMediaInfo::StoreInfo(const TMediaInfo& info) {
    // A cache that cannot be written only means the converter runs again.
    MediaInfoCache::Write(CacheFile, info);
    if (OnInfo)
        OnInfo(this, info, Tag);
}

void TGetMediaInfo::StartWorker(const QString& path) {
    auto worker = std::make_unique<TThreadGetMediaInfo>();
    worker->ThumbSize = ThumbSize;
    worker->FileName = path;
    // The lambda copies info into the queued call, so the result outlives the worker's own call.
    worker->OnDone = [this](const TMediaInfo& info) {
        QMetaObject::invokeMethod(
            this, [this, info] { StoreInfo(info); }, Qt::QueuedConnection);
    };
    // Queued behind the result, if there is one.
    connect(worker.get(), &QThread::finished, this, [this] {
        --m_pending;
        emit Finished();
    });
    // Counted before start, so Pending() already includes this worker while it runs.
    ++m_pending;
    worker->start();
    // Kept so the destructor can wait on it.
    m_workers.push_back(std::move(worker));
}
