#pragma once
// Media facts of one recording (duration, stream descriptions, size, date,
// thumbnail) and their cache "MediaInfo.ini" in the program folder, one
// section per file named by the MD5 of its path. Facts that are not cached
// come from a worker thread running the converter; its result is stored and
// handed on on the thread that made the request.

#include "IniFile.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TThreadGetMediaInfo;

struct TMediaInfo {
    TMediaInfo();

    QString MediaFileName = QStringLiteral("N/A");
    QString ThumbnailFileName = QStringLiteral("N/A");
    QString Duration = QStringLiteral("N/A");
    QString VideoInfo = QStringLiteral("N/A");
    QString AudioInfo = QStringLiteral("N/A");
    double CreateDateTime = 0; // days, as GetFileDateTime; the moment of creation
    qint64 Size = 0;           // bytes; -1 when not known
};

// The date-time text of lists and caches: the system's short date and long
// time (without a time zone). Day counts as GetFileDateTime gives them.
QString DateTimeText(double days);
// The reverse of DateTimeText; 0 when the text does not convert. Two-digit
// years fall within fifty years of today.
double ParseDateTimeText(const QString& text);

// Reading and writing one entry of the cache file, free of threads.
namespace MediaInfoCache {
// "MediaInfo.ini" in the program folder.
QString FileName();
// The section of a media file: the MD5 of its path.
QString KeyOf(const QString& path);
// Missing keys read as: names empty, Duration and stream texts "N/A",
// CreateDateTime 0 and Size -1 (also when they do not convert): not known.
TMediaInfo Read(const TIniFile& cache, const QString& key);
// All seven keys in the section of info.MediaFileName; false when the file
// could not be written.
bool Write(TIniFile& cache, const TMediaInfo& info);
} // namespace MediaInfoCache

class TGetMediaInfo : public QObject {
    Q_OBJECT
public:
    using TInfoHandler =
        std::function<void(TGetMediaInfo* Sender, const TMediaInfo& Info, const QVariant& Tag)>;

    explicit TGetMediaInfo(QObject* parent = nullptr);
    // Waits for workers still running; results they would deliver are dropped.
    ~TGetMediaInfo() override;

    // The cached facts at once (OnInfo is called before returning), or
    // nothing while a worker finds them (OnInfo follows on this object's
    // thread).
    std::optional<TMediaInfo> GetInfo(const QString& path);
    TMediaInfo ReadInfo(const QString& key) const;
    // Caches a worker's result, then hands it to OnInfo.
    void StoreInfo(const TMediaInfo& info);

    TIniFile CacheFile;
    TInfoHandler OnInfo;
    QVariant Tag;
    QString ThumbSize = QStringLiteral("350x240");

    // Workers that have not delivered yet.
    int Pending() const { return m_pending; }

signals:
    // After each answer (cached or worked out), and after a worker that had
    // nothing to report (the file was gone).
    void Finished();

private:
    void StartWorker(const QString& path);

    std::vector<std::unique_ptr<TThreadGetMediaInfo>> m_workers;
    int m_pending = 0;
};
