/*
 * Runs ffprobe or ffmpeg as child processes and turns their output into facts that tests compare
 * with what was recorded. Run is the single path to a tool: it waits for the tool to start and
 * finish, and returns standard output, standard error and an error text. Every public helper
 * checks that error before it parses anything. ProbeMedia parses the JSON format and stream
 * listing, StreamPackets folds CSV packet lines into a span, and CountVideoFrames reads one
 * number. DecodeRgb first probes the file for the video size, then slices ffmpeg's raw RGB output
 * into images. Failures are written through the optional error pointer.
 */
#include "MediaProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cmath>

namespace {

struct Output {
    QByteArray out;
    QByteArray diagnostics; // what the tool wrote to its error output
    QString error;
};

// Runs a tool to its end. A bound against a hung tool, not a speed.
Output Run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    Output r;
    // The tool gets 10 s to start. On failure the message carries Qt's reason, for example when
    // the program cannot be found.
    if (!p.waitForStarted(10000)) {
        r.error = QStringLiteral("%1 could not be started (%2); it is needed to read recordings")
                      .arg(program, p.errorString());
        return r;
    }
    // Closing the tool's input means a tool that reads standard input sees end of input instead of
    // waiting.
    p.closeWriteChannel();
    // A tool still running after two minutes is killed and reaped, and its output is discarded.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.error = QStringLiteral("%1 %2 did not finish").arg(program, arguments.join(' '));
        return r;
    }
    // The whole output is read after exit and held in memory; for DecodeFrames that is every
    // decoded frame as raw bytes.
    r.out = p.readAllStandardOutput();
    r.diagnostics = p.readAllStandardError();
    // A crash or a nonzero exit sets the error text, but `out` and `diagnostics` are still filled
    // in.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        r.error = QStringLiteral("%1 %2 failed (%3): %4")
                      .arg(program, arguments.join(' '))
                      .arg(p.exitCode())
                      .arg(QString::fromUtf8(r.diagnostics).trimmed());
    return r;
}

// The value is read as a JSON string. A missing or non-numeric value yields -1, the same "unknown"
// as the MediaFacts default.
double Number(const QJsonValue& v) {
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    return ok ? d : -1;
}

void SetError(QString* out, const QString& text) {
    if (out)
        *out = text;
}

// Every type other than "audio" selects the first video stream.
QString StreamSelector(const QString& type) {
    return type == QLatin1String("audio") ? QStringLiteral("a:0") : QStringLiteral("v:0");
}

} // namespace

const StreamFacts* MediaFacts::First(const QString& type) const {
    for (const StreamFacts& s : streams) {
        if (s.type == type)
            return &s;
    }
    return nullptr;
}

QStringList MediaFacts::Types() const {
    QStringList out;
    for (const StreamFacts& s : streams)
        out << s.type;
    return out;
}

MediaFacts ProbeMedia(const QString& file) {
    MediaFacts facts;
    const Output r = Run(QStringLiteral("ffprobe"), {"-v", "error", "-print_format", "json",
                                                     "-show_format", "-show_streams", file});
    if (!r.error.isEmpty()) {
        facts.error = r.error;
        return facts;
    }
    // Output that is not valid JSON gives an empty object, so the fields keep their defaults and
    // the "no streams" error below is set.
    const QJsonObject root = QJsonDocument::fromJson(r.out).object();
    const QJsonObject format = root.value("format").toObject();
    facts.formatName = format.value("format_name").toString();
    facts.duration = Number(format.value("duration"));
    for (const QJsonValue& v : root.value("streams").toArray()) {
        const QJsonObject o = v.toObject();
        StreamFacts s;
        // width, height, channels and index are read as JSON numbers, while sample_rate and
        // bit_rate are read as strings. Absent fields become 0, except index, which becomes -1.
        s.index = o.value("index").toInt(-1);
        s.type = o.value("codec_type").toString();
        s.codec = o.value("codec_name").toString();
        s.width = o.value("width").toInt();
        s.height = o.value("height").toInt();
        s.frameRate = o.value("r_frame_rate").toString();
        s.sampleRate = o.value("sample_rate").toString().toInt();
        s.channels = o.value("channels").toInt();
        s.bitRate = o.value("bit_rate").toString().toInt();
        facts.streams.push_back(s);
    }
    // An empty stream list counts as a failure even when ffprobe exited cleanly.
    if (facts.streams.empty())
        facts.error = QStringLiteral("ffprobe found no streams in %1").arg(file);
    return facts;
}

QString MediaErrors(const QString& file) {
    const Output r = Run(QStringLiteral("ffprobe"),
                         {"-v", "error", "-show_packets", "-show_frames", "-of", "csv", file});
    // With "-v error", standard error holds only complaints, so a clean file returns an empty
    // string. A tool failure returns its error text instead.
    return r.error.isEmpty() ? QString::fromUtf8(r.diagnostics).trimmed() : r.error;
}

qint64 CountVideoFrames(const QString& file, QString* error) {
    const Output r =
        Run(QStringLiteral("ffprobe"),
            {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
             "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", file});
    bool ok = false;
    // With nokey the output is a bare number; anything else fails toLongLong, so the function
    // returns -1.
    const qint64 n = QString::fromUtf8(r.out).trimmed().toLongLong(&ok);
    if (!r.error.isEmpty() || !ok) {
        SetError(error, r.error.isEmpty() ? QStringLiteral("no frame count for ") + file : r.error);
        return -1;
    }
    return n;
}

PacketSpan StreamPackets(const QString& file, const QString& type, QString* error) {
    PacketSpan span;
    const Output r =
        Run(QStringLiteral("ffprobe"),
            {"-v", "error", "-select_streams", StreamSelector(type), "-show_entries",
             "packet=pts_time,dts_time,duration_time,size", "-of", "csv=print_section=0", file});
    if (!r.error.isEmpty()) {
        SetError(error, r.error);
        return span;
    }
    std::vector<double> times;
    // Each line reads "pts_time,dts_time,duration_time,size". Lines with fewer than three fields,
    // such as the trailing empty line, are skipped.
    for (const QByteArray& line : r.out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() < 3)
            continue;
        bool ok = false;
        // The pts is used when it parses. A non-numeric pts falls back to the dts, and a packet
        // with neither is skipped.
        double t = fields[0].toDouble(&ok);
        if (!ok)
            t = fields[1].toDouble(&ok);
        if (!ok)
            continue;
        // A missing or negative duration counts as 0, so `end` is never earlier than the packet's
        // own time.
        const double duration = std::max(0.0, fields[2].toDouble());
        const qint64 size = fields.size() > 3 ? fields[3].toLongLong() : 0;
        // The first packet seeds smallestSize and start, since the defaults 0 and -1 would
        // otherwise always win the min.
        span.smallestSize = span.packets ? std::min(span.smallestSize, size) : size;
        span.largestSize = std::max(span.largestSize, size);
        times.push_back(t);
        span.start = span.packets ? std::min(span.start, t) : t;
        // For packets at 0.00 and 0.04, each lasting 0.04 s, start is 0 and end is 0.08.
        span.end = std::max(span.end, t + duration);
        ++span.packets;
    }
    // Packets are listed in file order, which need not be time order, so times are sorted before
    // differencing. For example, 0, 0.08, 0.04 sorts to a largest step of 0.04.
    std::sort(times.begin(), times.end());
    for (std::size_t i = 1; i < times.size(); ++i)
        span.largestStep = std::max(span.largestStep, times[i] - times[i - 1]);
    if (!span.packets)
        SetError(error, QStringLiteral("no %1 packets in %2").arg(type, file));
    return span;
}

namespace {

std::vector<QImage> DecodeRgb(const QString& file, const QStringList& seek, int limit,
                              QString* error) {
    const MediaFacts facts = ProbeMedia(file);
    const StreamFacts* video = facts.First(QStringLiteral("video"));
    // A stream without a positive width and height counts as no video, because the frame size is
    // computed from them.
    if (!facts.error.isEmpty() || !video || video->width <= 0 || video->height <= 0) {
        SetError(error, facts.error.isEmpty() ? QStringLiteral("no video stream in ") + file
                                              : facts.error);
        return {};
    }
    QStringList arguments{"-v", "error", "-nostdin"};
    // The seek arguments come before -i, so ffmpeg seeks the input itself.
    arguments << seek << QStringList{"-i", file, "-map", "0:v:0"};
    if (limit > 0)
        arguments << "-frames:v" << QString::number(limit);
    // Every decoded frame once, none repeated or dropped to fit a rate.
    arguments << QStringList{"-fps_mode", "passthrough", "-f", "rawvideo",
                             "-pix_fmt",  "rgb24",       "-"};
    const Output r = Run(QStringLiteral("ffmpeg"), arguments);
    if (!r.error.isEmpty()) {
        SetError(error, r.error);
        return {};
    }
    // An rgb24 frame is width × height × 3 bytes; for example, 640×480 is 921600. The size is
    // computed in qsizetype so large frames do not overflow int.
    const qsizetype frameBytes = qsizetype(video->width) * video->height * 3;
    std::vector<QImage> frames;
    // A trailing piece shorter than one frame is dropped.
    for (qsizetype at = 0; at + frameBytes <= r.out.size(); at += frameBytes) {
        QImage image(video->width, video->height, QImage::Format_RGB888);
        // Rows are copied one by one because QImage scan lines are padded to 4-byte alignment,
        // while ffmpeg's raw rows are packed.
        for (int y = 0; y < video->height; ++y)
            std::copy_n(r.out.constData() + at + qsizetype(y) * video->width * 3, video->width * 3,
                        image.scanLine(y));
        frames.push_back(image);
    }
    if (frames.empty())
        SetError(error, QStringLiteral("ffmpeg decoded no frame from ") + file);
    return frames;
}

} // namespace

QImage DecodeFrame(const QString& file, double seconds, QString* error) {
    // The seek time is formatted to milliseconds, so 1.5 becomes "1.500", and the limit of 1 keeps
    // a single frame.
    std::vector<QImage> one = DecodeRgb(file, {"-ss", QString::number(seconds, 'f', 3)}, 1, error);
    return one.empty() ? QImage() : one.front();
}

std::vector<QImage> DecodeFrames(const QString& file, QString* error) {
    // A limit of 0 adds no -frames:v, so every frame is decoded.
    return DecodeRgb(file, {}, 0, error);
}
