/*
 * Turns tandrel-record's argument list into a TRecordOptions, then writes those options over
 * capture properties. ParseRecordOptions walks the arguments once, filling fields and counting
 * picture sources, and checks the combinations after the loop. ApplyRecordOptions runs later on
 * properties already loaded from settings, so it overwrites only what the command line set.
 * FormatOfFileName, IsSoundFormat and RoundRectangle serve both steps, and RecordedSize reports
 * the picture size the finished properties lead to.
 */
#include "RecordOptions.h"

#include <QFileInfo>

namespace {

// Written as !(v > 0) rather than v <= 0 so that a NaN, for which every comparison is false, is
// refused as well.
std::optional<double> Positive(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !(v > 0))
        return std::nullopt;
    return v;
}

} // namespace

QString RecordUsage() {
    return QStringLiteral(
        "Usage: tandrel-record -o FILE [--format avi|mkv|wmv|flv|dv|wav|wma|mp3] [--profile PRX]\n"
        "                      [--full-screen | --rect LEFT,TOP,RIGHT,BOTTOM | --webcam NAME]\n"
        "                      [--seconds N] [--fps N] [--cursor]\n"
        "                      [--audio NAME | --no-audio] [--codec NAME]\n"
        "                      [--stream PORT [--max-clients N]] [--dv-type 1|2]\n"
        "       tandrel-record --list-devices | --list-codecs | --help\n"
        "\n"
        "Records the screen (the whole desktop unless --rect or --webcam says\n"
        "otherwise) into FILE until N seconds are recorded, or until Ctrl+C or\n"
        "SIGTERM, which finish the file. The format follows FILE's extension\n"
        "unless --format is given. Without --audio or --no-audio, sound is\n"
        "recorded as Options.ini in the program folder says; codecs, frame rate\n"
        "and cursor default to it as well.\n"
        "\n"
        "  -o, --output FILE   the recording to write\n"
        "  --format F          avi, mkv, wmv, flv, dv (DV in AVI), wav, wma or mp3;\n"
        "                      wav, wma and mp3 record sound alone, from the\n"
        "                      microphone only unless a picture source is named too\n"
        "  --profile PRX       Windows Media profile for WMV, WMA (its sound stream)\n"
        "                      and the live stream: a file, or a name in the program\n"
        "                      folder's WMVProfiles (default: Options.ini's,\n"
        "                      Default.prx)\n"
        "  --full-screen       the whole primary display\n"
        "  --rect L,T,R,B      a screen rectangle; width and height grow to\n"
        "                      multiples of 4\n"
        "  --webcam NAME       a video capture device (see --list-devices)\n"
        "  --seconds N         recorded time, then stop\n"
        "  --fps N             frames per second\n"
        "  --cursor            draw the mouse pointer\n"
        "  --audio NAME        record sound from this device\n"
        "  --no-audio          record no sound\n"
        "  --codec NAME        video codec (see --list-codecs)\n"
        "  --stream PORT       also serve the recording live over HTTP on PORT\n"
        "                      (an ASF stream players open at the printed URL)\n"
        "  --max-clients N     at most N clients at once (default 10)\n"
        "  --dv-type 1|2       DV in AVI of type 1 (the sound inside the DV frames,\n"
        "                      the default) or type 2 (the sound as a stream of its own)\n"
        "  --list-devices      print 'video<TAB>NAME' and 'audio<TAB>NAME' lines\n"
        "  --list-codecs       the same for the codecs\n"
        "\n"
        "Exit status 0 only when a finished file was written.\n");
}

// The extension is lower-cased first, so "Clip.AVI" gives Format_AVI. There is no entry for dv, so
// DV output needs --format. A name with no suffix, or an unknown one, gives nothing.
std::optional<TQMOutputFormat> FormatOfFileName(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("avi"))
        return Format_AVI;
    if (suffix == QLatin1String("mkv"))
        return Format_MKV;
    if (suffix == QLatin1String("wmv"))
        return Format_WMV;
    if (suffix == QLatin1String("flv"))
        return Format_FLV;
    if (suffix == QLatin1String("wav"))
        return Format_PCM_ACM;
    if (suffix == QLatin1String("wma"))
        return Format_WMA;
    if (suffix == QLatin1String("mp3"))
        return Format_LAME;
    return std::nullopt;
}

bool IsSoundFormat(TQMOutputFormat format) {
    return format == Format_PCM_ACM || format == Format_WMA || format == Format_LAME;
}

void RoundRectangle(int& left, int& top, int& right, int& bottom) {
    // Grows a size to the next multiple of 4 and leaves multiples alone: 101 becomes 101 + 4 - 1 =
    // 104, and 100 stays 100. Left and top never move. For example, 10,20,111,70 becomes
    // 10,20,114,72.
    auto grow = [](int size) { return size % 4 ? size + 4 - size % 4 : size; };
    right = left + grow(right - left);
    bottom = top + grow(bottom - top);
}

std::optional<TRecordOptions> ParseRecordOptions(const QStringList& arguments, QString* error) {
    TRecordOptions o;
    std::optional<TQMOutputFormat> format;
    int sources = 0;
    // Stores the reason only when the caller gave somewhere to put it, and returns an empty
    // optional so that every check can end the parse with return fail(...).
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return std::optional<TRecordOptions>();
    };
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Takes the next argument as this option's value and advances i past it, so the loop does
        // not read it again as an option. At the end of the list it returns false and leaves out
        // untouched.
        auto value = [&](QString& out) {
            if (i + 1 >= arguments.size())
                return false;
            out = arguments[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.What = TRecordOptions::Action::Help;
            // Returns at once: the arguments after --help are never read, and none of the checks
            // after the loop run.
            return o;
        } else if (a == QLatin1String("--list-devices")) {
            // The list actions do not return. Later arguments are still parsed and can still fail,
            // and the last action named wins.
            o.What = TRecordOptions::Action::ListDevices;
        } else if (a == QLatin1String("--list-codecs")) {
            o.What = TRecordOptions::Action::ListCodecs;
        } else if (a == QLatin1String("-o") || a == QLatin1String("--output")) {
            // An empty value is refused the same way as a missing one, for example -o "".
            if (!value(o.Output) || o.Output.isEmpty())
                return fail(QStringLiteral("-o needs a file name"));
        } else if (a == QLatin1String("--format")) {
            if (!value(v))
                return fail(
                    QStringLiteral("--format needs avi, mkv, wmv, flv, dv, wav, wma or mp3"));
            // Case does not matter here, so --format MKV works; unlike the extension map, dv is
            // accepted.
            v = v.toLower();
            if (v == QLatin1String("avi"))
                format = Format_AVI;
            else if (v == QLatin1String("mkv"))
                format = Format_MKV;
            else if (v == QLatin1String("wmv"))
                format = Format_WMV;
            else if (v == QLatin1String("flv"))
                format = Format_FLV;
            else if (v == QLatin1String("dv"))
                format = Format_DV;
            else if (v == QLatin1String("wav"))
                format = Format_PCM_ACM;
            else if (v == QLatin1String("mp3"))
                format = Format_LAME;
            else if (v == QLatin1String("wma"))
                format = Format_WMA;
            else
                return fail(
                    QStringLiteral("unknown format '%1' (avi, mkv, wmv, flv, dv, wav, wma or mp3)")
                        .arg(v));
        } else if (a == QLatin1String("--full-screen")) {
            // Every source option increments sources, so naming two sources, or the same one
            // twice, fails after the loop.
            o.From = TRecordOptions::Source::FullScreen;
            ++sources;
        } else if (a == QLatin1String("--rect")) {
            if (!value(v))
                return fail(QStringLiteral("--rect needs LEFT,TOP,RIGHT,BOTTOM"));
            const QStringList parts = v.split(QLatin1Char(','));
            bool ok = parts.size() == 4;
            int edges[4] = {};
            for (int k = 0; ok && k < 4; ++k)
                edges[k] = parts[k].trimmed().toInt(&ok);
            // The loop stops at the first part that is not an integer. Empty or inverted
            // rectangles such as 0,0,0,10 are refused before rounding.
            if (!ok || edges[2] <= edges[0] || edges[3] <= edges[1])
                return fail(QStringLiteral("--rect needs LEFT,TOP,RIGHT,BOTTOM with RIGHT > LEFT "
                                           "and BOTTOM > TOP, got '%1'")
                                .arg(v));
            o.Left = edges[0];
            o.Top = edges[1];
            o.Right = edges[2];
            o.Bottom = edges[3];
            RoundRectangle(o.Left, o.Top, o.Right, o.Bottom);
            o.From = TRecordOptions::Source::Rect;
            ++sources;
        } else if (a == QLatin1String("--webcam")) {
            if (!value(o.Webcam) || o.Webcam.isEmpty())
                return fail(QStringLiteral("--webcam needs a device name"));
            o.From = TRecordOptions::Source::Webcam;
            ++sources;
        } else if (a == QLatin1String("--seconds")) {
            // The assignment inside the test stores Positive's result, and an empty result makes
            // the test fail.
            if (!value(v) || !(o.Seconds = Positive(v)))
                return fail(QStringLiteral("--seconds needs a number above 0"));
        } else if (a == QLatin1String("--fps")) {
            // The dereference runs only after the assignment has proved a value is present; 240
            // passes and 240.5 fails.
            if (!value(v) || !(o.FramesPerSecond = Positive(v)) || *o.FramesPerSecond > 240)
                return fail(QStringLiteral("--fps needs a number above 0 and at most 240"));
        } else if (a == QLatin1String("--cursor")) {
            o.Cursor = true;
        } else if (a == QLatin1String("--audio")) {
            if (!value(o.AudioDevice) || o.AudioDevice.isEmpty())
                return fail(QStringLiteral("--audio needs a device name"));
            // Audio has three states, and comparing the optional with false is true only when it
            // holds false. So this catches an earlier --no-audio, while a repeated --audio is
            // allowed and its last device is kept.
            if (o.Audio == false)
                return fail(QStringLiteral("--audio and --no-audio exclude each other"));
            o.Audio = true;
        } else if (a == QLatin1String("--no-audio")) {
            // The mirror check: true only when an earlier --audio set the optional to true.
            if (o.Audio == true)
                return fail(QStringLiteral("--audio and --no-audio exclude each other"));
            o.Audio = false;
        } else if (a == QLatin1String("--profile")) {
            if (!value(o.Profile) || o.Profile.isEmpty())
                return fail(QStringLiteral("--profile needs a profile file"));
        } else if (a == QLatin1String("--stream")) {
            bool ok = false;
            // A missing value leaves ok false, so it fails the same way a non-number does; 0 and
            // 65535 are both accepted.
            const int port = value(v) ? v.toInt(&ok) : 0;
            if (!ok || port < 0 || port > 65535)
                return fail(QStringLiteral("--stream needs a port number (0 to 65535)"));
            o.StreamPort = port;
        } else if (a == QLatin1String("--max-clients")) {
            bool ok = false;
            const int n = value(v) ? v.toInt(&ok) : 0;
            if (!ok || n < 1 || n > 1000)
                return fail(QStringLiteral("--max-clients needs a number from 1 to 1000"));
            o.MaxClients = n;
        } else if (a == QLatin1String("--dv-type")) {
            // Only the exact strings "1" and "2" pass, so the toInt below cannot fail; "02" or "
            // 2" are refused.
            if (!value(v) || (v != QLatin1String("1") && v != QLatin1String("2")))
                return fail(QStringLiteral("--dv-type needs 1 or 2"));
            o.DvType = v.toInt();
        } else if (a == QLatin1String("--codec")) {
            if (!value(o.Codec) || o.Codec.isEmpty())
                return fail(QStringLiteral("--codec needs a codec name"));
        } else {
            // Any other word, including a bare file name with no option before it, ends the parse
            // with an error.
            return fail(QStringLiteral("unknown argument '%1'").arg(a));
        }
    }
    // The listing actions return what was parsed without needing -o, a format or a single source.
    if (o.What != TRecordOptions::Action::Record)
        return o;
    if (sources > 1)
        return fail(QStringLiteral("--full-screen, --rect and --webcam exclude each other"));
    // Kept so that ApplyRecordOptions can tell an explicit --full-screen from the default From,
    // which is also FullScreen.
    o.PictureSource = sources > 0;
    if (o.Output.isEmpty())
        return fail(QStringLiteral("no output file (-o FILE)"));
    // An explicit --format wins over the extension, so -o out.bin --format avi is accepted.
    if (!format)
        format = FormatOfFileName(o.Output);
    if (!format)
        return fail(QStringLiteral("cannot tell the format of '%1': use --format "
                                   "avi|mkv|wmv|flv|dv|wav|wma|mp3")
                        .arg(o.Output));
    o.Format = *format;
    // StreamPort is tested here for presence, so any --stream value permits a profile, whatever
    // the format.
    if (!o.Profile.isEmpty() && o.Format != Format_WMV && o.Format != Format_WMA && !o.StreamPort)
        return fail(QStringLiteral("--profile is for WMV and WMA recordings and the live stream"));
    // Only an explicit --no-audio conflicts; an unset Audio is forced on later for sound formats.
    if (IsSoundFormat(o.Format) && o.Audio == false)
        return fail(QStringLiteral("a wav, wma or mp3 file holds sound: --no-audio excludes it"));
    return o;
}

void ApplyRecordOptions(const TRecordOptions& o, TQMCaptureProperties& p) {
    // A relative name is resolved now, against the current working directory.
    p.OutputFilename = QFileInfo(o.Output).absoluteFilePath();
    p.OutputFormat = o.Format;
    // Annotations belong to the program's windows.
    p.Video_UseEffects = false;
    switch (o.From) {
    case TRecordOptions::Source::FullScreen:
        // A sound file without a named picture source records the sound alone.
        if (IsSoundFormat(o.Format) && !o.PictureSource) {
            p.Mode = Mode_Audio_Capture;
            break;
        }
        p.Mode = Mode_Screen_Capture;
        p.Screen_Capture_FullScreen = true;
        break;
    case TRecordOptions::Source::Rect:
        // The parser has already rounded the rectangle, so the width and height written here are
        // multiples of 4.
        p.Mode = Mode_Screen_Capture;
        p.Screen_Capture_FullScreen = false;
        p.Screen_Capture_Left = o.Left;
        p.Screen_Capture_Top = o.Top;
        p.Screen_Capture_Right = o.Right;
        p.Screen_Capture_Bottom = o.Bottom;
        break;
    case TRecordOptions::Source::Webcam:
        // Only the device name is set; its capture format and frame rate keep the values the
        // settings gave them.
        p.Mode = Mode_Video_Capture;
        p.Video_CaptureDevice = o.Webcam;
        break;
    }
    // One rate feeds both the screen and the camera properties, whichever mode is in use.
    if (o.FramesPerSecond) {
        p.Screen_Capture_FrameRate = *o.FramesPerSecond;
        p.Video_FrameRate = *o.FramesPerSecond;
    }
    if (o.Cursor)
        p.Screen_Capture_Grab_Mouse_Cursor = true;
    // Only an explicit choice writes Audio_RecordAudio, and the value written may be false,
    // because o.Audio tests presence.
    if (o.Audio)
        p.Audio_RecordAudio = *o.Audio;
    if (!o.AudioDevice.isEmpty())
        p.Audio_CaptureDevice = o.AudioDevice;
    if (!o.Codec.isEmpty()) {
        p.Video_Codec = o.Codec;
        p.Video_Use_Compression = true;
    }
    // Sound formats record audio whatever the settings say; the parser has already refused
    // --no-audio with them.
    if (IsSoundFormat(o.Format)) {
        p.Audio_RecordAudio = true;
        // A WAV file from the command line is plain PCM.
        if (o.Format == Format_PCM_ACM)
            p.Audio_Codec = QStringLiteral("PCM");
    }
    // The DV type is applied only for DV output; other formats keep the loaded property as it was.
    if (o.Format == Format_DV)
        p.DV_Capture_Type2 = o.DvType == 2;
    // MaxClients is applied only together with a stream port, so --max-clients without --stream
    // has no effect.
    if (o.StreamPort) {
        p.Network_Streaming_Enabled = true;
        p.Network_Streaming_Network_Port = *o.StreamPort;
        p.Network_Streaming_Maximum_Clients = o.MaxClients;
    }
}

QSize RecordedSize(const TQMCaptureProperties& p, const QList<TQMVideoCaptureFormat>& formats,
                   QSize displaySize) {
    // Screen modes give the display size, or the rectangle's own size (10,20,114,72 gives 104x52).
    // Other modes ask QMChooseVideoCaptureFormat with the format name and the UseBest flag, and
    // give an empty size when it picks nothing.
    if (IsScreenMode(p.Mode)) {
        if (p.Screen_Capture_FullScreen)
            return displaySize;
        return QSize(p.Screen_Capture_Right - p.Screen_Capture_Left,
                     p.Screen_Capture_Bottom - p.Screen_Capture_Top);
    }
    const TQMVideoCaptureFormat* chosen =
        QMChooseVideoCaptureFormat(formats, p.Video_CaptureFormat_UseBest, p.Video_CaptureFormat);
    return chosen ? QSize(chosen->Width, chosen->Height) : QSize();
}
