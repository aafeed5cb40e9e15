// tandrel-record: records the screen or a camera from the command line, on
// the same capture component the program's window drives.
#include "GFunctions.h"
#include "QMCaptureEngine.h"
#include "RecordOptions.h"
#include "TerminationSignals.h"
#include "UnitSetting.h"
#include "WMVProfileText.h"
#include "catalogue/FilterCatalogue.h"
#include "qm_enum_cap.h"
#include "qm_filters_api.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <unistd.h>

namespace {

// Function-local statics: one buffered stream per standard stream, made on first use and shared by
// every lambda in main. Writes are flushed explicitly where a line has to show at once.
QTextStream& Out() {
    static QTextStream out(stdout);
    return out;
}

QTextStream& Err() {
    static QTextStream err(stderr);
    return err;
}

// Formats seconds as hh:mm:ss.t, truncated to tenths. For example, 3725.37 s is 37253 tenths:
// 37253 / 36000 = 1, 37253 / 600 % 60 = 2, 37253 / 10 % 60 = 5 and 37253 % 10 = 3, giving
// 01:02:05.3.
QString Clock(double seconds) {
    const auto tenths = static_cast<qint64>(seconds * 10);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(tenths / 36000, 2, 10, QLatin1Char('0'))
        .arg(tenths / 600 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

QString ProgressLine(const TQMCaptureProgress& p) {
    return QStringLiteral("%1  frames %2  size %3  dropped %4")
        .arg(Clock(p.Seconds))
        .arg(p.Frames)
        .arg(FormatFileSize(p.Bytes))
        .arg(p.Dropped);
}

// A file as given, else a name in the profiles folder; empty when neither is there.
QString FindProfile(const QString& given) {
    // A path that exists as a file wins. Only a bare name without a slash is looked up in the
    // profiles folder, whose path is prefixed to it as it is.
    if (QFileInfo(given).isFile())
        return QFileInfo(given).absoluteFilePath();
    const QString named = GetWMVProfilesFolder() + given;
    if (!given.contains(u'/') && QFileInfo(named).isFile())
        return named;
    return {};
}

// The primary display's size as the screen source reads it.
QSize DisplaySize() {
    // Both dimensions stay 0, giving an empty size, when the screen source cannot be made or does
    // not offer IQMScreenCapture.
    std::int32_t width = 0, height = 0;
    const tandrel::gst::ElementRef source =
        tandrel::catalogue::CreateFilterByClsid(QString::fromLatin1(CLSID_QMScreenCapture));
    if (auto* screen = QueryFilterInterface<IQMScreenCapture>(source.get()))
        screen->get_DisplaySize(&width, &height);
    return QSize(width, height);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tandrel Recorder"));
    QString error;
    // mid(1) drops the program name, which the parser does not expect.
    const std::optional<TRecordOptions> options =
        ParseRecordOptions(QCoreApplication::arguments().mid(1), &error);
    if (!options) {
        Err() << "tandrel-record: " << error << "\n" << RecordUsage();
        // Exit status 2 means a command-line mistake, 1 a recording that was not finished, and 0
        // success or a listing.
        return 2;
    }
    if (options->What == TRecordOptions::Action::Help) {
        Out() << RecordUsage();
        return 0;
    }

    // Help and parse errors return before the plugin path is prepared or any engine is made.
    PrepareGStreamerPluginPath();
    TQMCaptureEngine capture(std::make_unique<TQMDeviceEnumerator>());
    if (options->What == TRecordOptions::Action::ListDevices) {
        for (const QString& d : capture.Lists().VideoCaptureDevices)
            Out() << "video\t" << d << "\n";
        for (const QString& d : capture.Lists().AudioCaptureDevices)
            Out() << "audio\t" << d << "\n";
        return 0;
    }
    if (options->What == TRecordOptions::Action::ListCodecs) {
        for (const QString& c : capture.Lists().VideoCodecs)
            Out() << "video\t" << c << "\n";
        for (const QString& c : capture.Lists().AudioCodecs)
            Out() << "audio\t" << c << "\n";
        return 0;
    }

    // What the program's own settings say, then the command line over it.
    TSetting setting;
    setting.IniFileName = GetProgramFolder() + QStringLiteral("/Options.ini");
    setting.Capture = &capture;
    // Load writes straight into the engine's properties through Capture, so ApplyRecordOptions has
    // to run after it to win.
    setting.Load();
    ApplyRecordOptions(*options, capture);
    if (capture.Mode == Mode_Video_Capture) {
        // For a camera, the format list is refreshed for the device just chosen. A saved format
        // name that the device does not list, or no name at all, falls back to UseBest. A rate
        // that is missing, not positive or NaN falls back to 20.
        capture.Video_CaptureDevice_Formats_Refresh();
        capture.Video_CaptureDevice_FrameRates_Refresh();
        bool known = false;
        for (const TQMVideoCaptureFormat& f : capture.Lists().VideoCaptureFormats)
            known = known || f.Text == capture.Video_CaptureFormat;
        if (!known || capture.Video_CaptureFormat.isEmpty())
            capture.Video_CaptureFormat_UseBest = true;
        if (!(capture.Video_FrameRate > 0))
            capture.Video_FrameRate = 20;
    }
    const bool wmv = capture.OutputFormat == Format_WMV;
    const bool wma = capture.OutputFormat == Format_WMA;
    // Profiles are prepared only for WMV, WMA or a stream. An explicit --profile replaces the one
    // from settings, and a profile that cannot be found exits 2.
    if (wmv || wma || options->StreamPort) {
        QString profile =
            setting.WMVProfile.isEmpty() ? QString() : GetWMVProfilesFolder() + setting.WMVProfile;
        if (!options->Profile.isEmpty()) {
            profile = FindProfile(options->Profile);
            if (profile.isEmpty()) {
                Err() << "tandrel-record: no profile '" << options->Profile
                      << "': neither a file nor a name in " << GetWMVProfilesFolder() << "\n";
                return 2;
            }
        }
        // The profile gets the recording's size, as the program's record commands give it;
        // a WMA file takes its sound stream alone.
        const QSize size =
            RecordedSize(capture, capture.Lists().VideoCaptureFormats,
                         capture.Screen_Capture_FullScreen ? DisplaySize() : QSize());
        if (wmv)
            capture.WMV_Profile_Filename = PrepareWMVProfileCopy(
                profile, size.width(), size.height(), capture.Audio_RecordAudio);
        if (wma)
            capture.WMV_Profile_Filename = PrepareWMAProfileCopy(profile);
        // The stream gets a copy of its own named stream.prx, separate from the file's copy made
        // above.
        if (options->StreamPort)
            capture.Network_Streaming_WMV_Profile_FileName =
                PrepareWMVProfileCopy(profile, size.width(), size.height(),
                                      capture.Audio_RecordAudio, QStringLiteral("stream.prx"));
    }

    // On a terminal, progress rewrites one line using carriage returns; otherwise each update is a
    // line of its own. Error lines start with \r so they begin at the start of that line.
    const bool tty = ::isatty(STDERR_FILENO);
    bool started = false;
    bool stopRequested = false;
    bool failed = false;
    capture.OnStart = [&] { started = true; };
    capture.OnError = [&](int code, const QString& text) {
        Err() << (tty ? "\r" : "") << "error " << code << ": " << text << "\n";
        Err().flush();
    };
    // OnStop ends the event loop whether or not a stop was asked for. The exit code given here
    // only ends exec; the result is decided after it.
    capture.OnStop = [&] {
        // A stop nobody asked for means the recording ended on an error.
        if (!stopRequested)
            failed = true;
        QCoreApplication::exit(0);
    };
    // Can be called from the signal handler, from the time limit, or from both, and only the first
    // call reaches capture.Stop.
    auto stop = [&] {
        if (stopRequested)
            return;
        stopRequested = true;
        capture.Stop();
    };
    tandrel::HandleTerminationSignals(&app, stop);

    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Progress is printed and the time limit checked only while the engine works, so ticks
        // while stopping do nothing.
        if (capture.Status() != Status_WORK)
            return;
        const TQMCaptureProgress p = capture.Progress();
        Err() << (tty ? "\r" : "") << ProgressLine(p) << (tty ? "" : "\n");
        Err().flush();
        if (options->Seconds && p.Seconds >= *options->Seconds)
            stop();
    });
    // Recordings shorter than 5 seconds are polled every 50 ms instead of 200 ms, since the limit
    // is checked only on a tick and the recording can run up to one tick past it.
    ticker.start(options->Seconds && *options->Seconds < 5 ? 50 : 200);

    // Cleared before Start, so a URL present afterwards can only come from this start.
    capture.Network_Streaming_URL.clear();
    capture.Start();
    if (capture.Status() == Status_WORK && !capture.Network_Streaming_URL.isEmpty()) {
        Out() << "streaming at " << capture.Network_Streaming_URL << "\n";
        Out().flush();
    }
    // The loop runs only when the start succeeded or a stop is under way; otherwise main goes
    // straight on to the result checks.
    if (capture.Status() == Status_WORK || capture.Stopping())
        app.exec();
    ticker.stop();

    // Counts as written only if the engine started, stopped without an error ending it, ended free
    // with a finished stop, and left a non-empty file.
    const bool written = started && !failed && capture.Status() == Status_FREE &&
                         capture.LastStopResult() == Stop_Finished &&
                         QFileInfo(capture.OutputFilename).size() > 0;
    if (tty)
        Err() << "\n";
    if (written) {
        Err() << "wrote " << capture.OutputFilename << "\n";
        return 0;
    }
    // Timed-out and failed stops get their own message; any other failure gets only exit status 1
    // and the error lines already printed.
    if (started && capture.LastStopResult() == Stop_TimedOut)
        Err() << "tandrel-record: the file was not finished in time; it holds what was written\n";
    else if (started && capture.LastStopResult() == Stop_Failed)
        Err() << "tandrel-record: the file could not be finished\n";
    return 1;
}
