// Prints what the capture component lists: devices, their formats, frame
// rates and input lines, codecs and filters. With TANDREL_TEST_DEVICES=1 the
// test devices are listed too.
#include "QMCaptureEngine.h"
#include "qm_enum_cap.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

// One buffered stream to stdout shared by Print and main; the error lines go through a separate
// stream to stderr.
QTextStream out(stdout);

// Prints the title with its count, then each item indented two spaces deeper than the title. For
// example, "    Formats" is 11 characters and 7 once trimmed, so its items get 4 + 2 = 6 spaces.
void Print(const QString& title, int count, const std::function<QString(int)>& item) {
    out << title << " (" << count << ")\n";
    for (int i = 0; i < count; ++i)
        out << QString(title.size() - title.trimmed().size() + 2, QLatin1Char(' ')) << item(i)
            << "\n";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The engine takes ownership of the enumerator it lists devices through; errors raised while
    // listing reach stderr through OnError.
    TQMCaptureEngine capture(std::make_unique<TQMDeviceEnumerator>());
    capture.OnError = [](int code, const QString& text) {
        QTextStream(stderr) << "error " << code << ": " << text << "\n";
    };
    Print(QStringLiteral("Video capture devices"), capture.Video_CaptureDevices_GetCount(),
          [&](int i) { return capture.Video_CaptureDevices(i); });
    for (int d = 0; d < capture.Video_CaptureDevices_GetCount(); ++d) {
        // The device is chosen by assigning Video_CaptureDevice, and the two refreshes that follow
        // fill the format and frame-rate lists for that device, so they must come after the
        // assignment.
        capture.Video_CaptureDevice = capture.Video_CaptureDevices(d);
        capture.Video_CaptureDevice_Formats_Refresh();
        capture.Video_CaptureDevice_FrameRates_Refresh();
        out << "  [" << capture.Video_CaptureDevice << "]\n";
        Print(QStringLiteral("    Formats"), capture.Video_CaptureDevice_Formats_GetCount(),
              [&](int i) { return capture.Video_CaptureDevice_Formats(i); });
        // Frame rates have no indexed getter, so they are read from the engine's lists and joined
        // by spaces.
        out << "    Frame rates: " << capture.Lists().VideoFrameRates.join(QStringLiteral(" "))
            << "\n";
    }
    Print(QStringLiteral("Audio capture devices"), capture.Audio_CaptureDevices_GetCount(),
          [&](int i) { return capture.Audio_CaptureDevices(i); });
    for (int d = 0; d < capture.Audio_CaptureDevices_GetCount(); ++d) {
        capture.Audio_CaptureDevice = capture.Audio_CaptureDevices(d);
        // The same pattern as for video: choose the device, then refresh its input lines and
        // formats before printing them.
        capture.Audio_CaptureDevice_Lines_Refresh();
        capture.Audio_CaptureDevice_Formats_Refresh();
        out << "  [" << capture.Audio_CaptureDevice << "]\n";
        out << "    Lines: " << capture.Lists().AudioCaptureDeviceLines.join(QStringLiteral(", "))
            << "\n";
        Print(QStringLiteral("    Formats"), capture.Audio_CaptureDevice_Formats_GetCount(),
              [&](int i) { return capture.Audio_CaptureDevice_Formats(i); });
    }
    Print(QStringLiteral("Audio output devices"), capture.Audio_OutputDevices_GetCount(),
          [&](int i) { return capture.Audio_OutputDevices(i); });
    Print(QStringLiteral("Video codecs"), capture.Video_Codecs_GetCount(),
          [&](int i) { return capture.Video_Codecs(i); });
    Print(QStringLiteral("Audio codecs"), capture.Audio_Codecs_GetCount(),
          [&](int i) { return capture.Audio_Codecs(i); });
    // Filters have no count getter, so the list's own size is used, cast to int for Print.
    Print(QStringLiteral("Filters"), static_cast<int>(capture.Lists().Filters.size()),
          [&](int i) { return capture.Lists().Filters.at(i); });
    // Exits 0 whatever was listed; errors show only on stderr.
    return 0;
}
