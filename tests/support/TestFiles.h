/*
 * Each helper opens the file through QFile: a read that cannot open returns an empty array, like
 * an empty file would, and a write succeeds only when every byte was written.
 */
#pragma once
// Whole-file reads and writes for test fixtures.

#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString readAll(const QString& path) {
    return QString::fromUtf8(readBytes(path));
}

inline bool writeBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

inline bool writeAll(const QString& path, const QByteArray& data) {
    return writeBytes(path, data);
}
