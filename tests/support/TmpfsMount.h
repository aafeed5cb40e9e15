#pragma once
// A small tmpfs of the test's own, to fill up or to mount read-only. Needs
// root (CI runs the tests as root); without it the mount fails and says why.

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

class TmpfsMount {
public:
    // `options` as mount(8) takes them, e.g. "size=4m".
    explicit TmpfsMount(const QString& options, bool readOnly = false) {
        if (!dir_.isValid()) {
            error_ = QStringLiteral("no temporary folder to mount on");
            return;
        }
        const QByteArray where = QFile::encodeName(dir_.path());
        if (::mount("tmpfs", where.constData(), "tmpfs", readOnly ? MS_RDONLY : 0,
                    options.toLatin1().constData()) != 0) {
            error_ = QStringLiteral("cannot mount a tmpfs (%1) at %2: %3; this test needs root")
                         .arg(options, dir_.path(), QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        mounted_ = true;
    }
    ~TmpfsMount() {
        // Lazily: a writer that failed may still hold its file for a moment.
        if (mounted_)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // Empty when mounted.
    const QString& Error() const { return error_; }
    QString Path() const { return dir_.path(); }
    QString FilePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString error_;
    bool mounted_ = false;
};
