// The command line of tandrel-record, and how it turns into the capture
// component's properties. Plain parsing, apart from the recorder's loop.
#pragma once

#include "QMCaptureEngine.h"
#include "QMCaptureProperties.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

struct TRecordOptions {
    enum class Action { Record, ListDevices, ListCodecs, Help };
    enum class Source { FullScreen, Rect, Webcam };
    Action What = Action::Record;
    QString Output;
    TQMOutputFormat Format = Format_AVI;
    Source From = Source::FullScreen;
    int Left = 0, Top = 0, Right = 0, Bottom = 0; // rounded as the record commands round
    QString Webcam;
    std::optional<double> Seconds;
    std::optional<double> FramesPerSecond;
    bool Cursor = false;
    std::optional<bool> Audio; // unset: as Options.ini says
    QString AudioDevice;
    QString Codec;
    QString Profile; // a Windows Media profile file, for WMV
    // A picture source was named (--full-screen, --rect, --webcam).
    bool PictureSource = false;
    // --stream PORT: serve the recording live on this port as well.
    std::optional<int> StreamPort;
    int MaxClients = 10;
    // --dv-type: 1 carries the sound inside the DV frames, 2 beside them.
    int DvType = 1;
};

// Parses the arguments after the program name. On failure returns nothing and
// says why in `error`.
std::optional<TRecordOptions> ParseRecordOptions(const QStringList& arguments, QString* error);

// The text --help prints.
QString RecordUsage();

// The output format a file name's extension stands for.
std::optional<TQMOutputFormat> FormatOfFileName(const QString& fileName);

// Width and height moved outward to multiples of 4 (Right and Bottom move).
void RoundRectangle(int& left, int& top, int& right, int& bottom);

// Formats that hold sound alone.
bool IsSoundFormat(TQMOutputFormat format);

// Writes the options over the properties Options.ini gave.
void ApplyRecordOptions(const TRecordOptions& options, TQMCaptureProperties& properties);

// The size a recording has before any resizing, which a WMV profile's
// "Width666" and "Height666" become: the rectangle's, the display's for the
// full screen, or the camera format's that the engine will choose (by name,
// or the largest with Video_CaptureFormat_UseBest). Empty when unknown.
QSize RecordedSize(const TQMCaptureProperties& properties,
                   const QList<TQMVideoCaptureFormat>& cameraFormats, QSize displaySize);
