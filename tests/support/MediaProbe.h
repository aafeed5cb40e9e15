#pragma once
// What a recorded file holds, as ffprobe and ffmpeg see it: a player that
// shares no code with the recorder judges its files. Every helper runs the
// tool as a process with an argument list; a tool that cannot start or fails
// leaves its reason in `error`.

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

struct StreamFacts {
    int index = -1;
    QString type;      // "video", "audio"
    QString codec;     // codec_name
    int width = 0;     // video
    int height = 0;    // video
    QString frameRate; // r_frame_rate, e.g. "30/1"
    int sampleRate = 0;
    int channels = 0;
    int bitRate = 0; // bit_rate, bits per second, where the file says it
};

struct MediaFacts {
    QString error;        // empty when ffprobe read the file
    QString formatName;   // format_name, e.g. "avi" or "matroska,webm"
    double duration = -1; // the container's, in seconds
    std::vector<StreamFacts> streams;

    // The first stream of that type, or null.
    const StreamFacts* First(const QString& type) const;
    // Stream types in file order, e.g. {"video", "audio"}.
    QStringList Types() const;
};

MediaFacts ProbeMedia(const QString& file);

// What ffprobe complains of while it reads every packet and decodes every frame; empty
// for a clean file.
QString MediaErrors(const QString& file);

// Frames ffprobe decodes from the first video stream; -1 with `error` set on
// failure.
qint64 CountVideoFrames(const QString& file, QString* error = nullptr);

// Where a stream's packets lie on the file's time line.
struct PacketSpan {
    qint64 packets = 0;
    double start = -1; // the first packet's time
    double end = -1;   // the last packet's time plus its duration
    // Largest step between consecutive packet times.
    double largestStep = 0;
    // Packet sizes in bytes: a constant bit rate varies by a padding byte.
    qint64 smallestSize = 0;
    qint64 largestSize = 0;
};

// The packets of the first stream of `type` ("video" or "audio").
PacketSpan StreamPackets(const QString& file, const QString& type, QString* error = nullptr);

// The video frame shown at `seconds`, decoded to 24-bit RGB at the stream's
// size; null with `error` set on failure.
QImage DecodeFrame(const QString& file, double seconds, QString* error = nullptr);

// Every frame of the first video stream, decoded to 24-bit RGB, in order.
std::vector<QImage> DecodeFrames(const QString& file, QString* error = nullptr);
