#pragma once
// Empties the thumbnail and media-facts caches on a thread of its own, so
// every run of the recorder begins with fresh caches.

#include <QString>
#include <QThread>

class TDeleteTemp : public QThread {
    Q_OBJECT
public:
    // The folders are resolved here, on the creating thread.
    explicit TDeleteTemp(QObject* parent = nullptr);
    // Waits for a running deletion, so destroying the owner never leaves the
    // thread behind.
    ~TDeleteTemp() override;

    // Creates the thread as a child of owner and starts it.
    static TDeleteTemp* Start(QObject* owner);

protected:
    void run() override { Execute(); }
    void Execute();

private:
    QString m_thumbnailFolder;
    QString m_mediaInfoFile;
};
