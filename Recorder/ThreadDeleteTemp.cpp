/*
 * Clears the thumbnail folder and the MediaInfo.ini file on a low-priority worker thread. The
 * paths are captured in the constructor and only read in Execute, and the destructor waits, so the
 * owner's destruction blocks until the deletion ends.
 */
#include "ThreadDeleteTemp.h"

#include "GFunctions.h"

#include <QDir>
#include <QFile>

TDeleteTemp::TDeleteTemp(QObject* parent) : QThread(parent) {
    const QString thumbnails = GetThumbnailFolder();
    if (!thumbnails.isEmpty())
        m_thumbnailFolder = thumbnails.chopped(1);
    const QString program = GetProgramFolder();
    if (!program.isEmpty())
        m_mediaInfoFile = program + QStringLiteral("/MediaInfo.ini");
}

TDeleteTemp::~TDeleteTemp() {
    // Blocks until run() returns; without it the thread object could be destroyed while still
    // running.
    wait();
}

TDeleteTemp* TDeleteTemp::Start(QObject* owner) {
    auto* thread = new TDeleteTemp(owner);
    // Low priority keeps cache clearing from competing with the recorder's startup.
    thread->start(QThread::LowPriority);
    return thread;
}

void TDeleteTemp::Execute() {
    // Errors are of no interest: a cache that stays is only refilled later.
    if (!m_thumbnailFolder.isEmpty())
        QDir(m_thumbnailFolder).removeRecursively();
    if (!m_mediaInfoFile.isEmpty())
        QFile::remove(m_mediaInfoFile);
}
