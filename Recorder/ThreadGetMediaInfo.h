#pragma once
// The worker behind TGetMediaInfo: runs the converter on one media file, on
// a thread of its own, for a thumbnail and a summary of its streams.

#include "GetMediaInfo.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

class TThreadGetMediaInfo : public QThread {
    Q_OBJECT
public:
    // Runs on the worker thread; it must hand the result over to the thread
    // that wants it and do nothing else.
    using TDoneHandler = std::function<void(const TMediaInfo& Info)>;

    // The converter and the thumbnail folder are resolved here, on the
    // creating thread.
    explicit TThreadGetMediaInfo(QObject* parent = nullptr);
    ~TThreadGetMediaInfo() override;

    TMediaInfo Info;
    QString FileName;
    QString ThumbSize = QStringLiteral("350x240");
    TDoneHandler OnDone;

    // Fills Duration, VideoInfo and AudioInfo from the converter's output;
    // a field whose markers are not both there keeps its value.
    static void ParseOutput(TMediaInfo& info, const QString& text);
    // The converter's arguments for one thumbnail taken seekSeconds into the
    // file and scaled to size ("WxH").
    static QStringList ConverterArguments(const QString& file, const QString& size,
                                          const QString& thumbnail, int seekSeconds = 3);
    // The program folder's "ffmpeg" when there is one, else the one on the
    // PATH; empty when there is none.
    static QString ConverterProgram();

protected:
    void run() override { Execute(); }
    void Execute();

private:
    QString m_converter;
    QString m_thumbnailFolder;
};
