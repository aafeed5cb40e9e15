/*
 * Fills the main window's control state for a record state from a fixed table, then rebuilds the
 * Stop and Snap hints from their state texts and the hotkey texts. Localised texts come through
 * the caller's lookup, so the table never touches a widget or a language file. FormatElapsed turns
 * a duration in days into the elapsed-time text.
 */
#include "RecordStateTable.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kHotkeyGap = QStringLiteral("    ");

} // namespace

void ApplyRecordState(TMainControls& c, std::int32_t state, const TTextLookup& text,
                      const THotkeyHints& hotkeys) {
    // These two flags are reset on every call, so only previewing shows Record now and only idle
    // empties the time panel.
    c.RecordNowVisible = false;
    c.ClearTimePanel = false;
    switch (state) {
    case rsIdle:
        c.RecordPicture = 0;
        c.RecordHint = text(QStringLiteral("strRecordHint"));
        c.RecordMode = TRecordButtonMode::DropDown;
        c.BeginRecordEnabled = true;
        c.PauseCaption = text(QStringLiteral("strPause"));
        c.PauseEnabled = c.StopEnabled = c.TrayPauseEnabled = c.TrayStopEnabled = false;
        c.StopButtonEnabled = false;
        c.SnapEnabled = false;
        c.OptionEnabled = true;
        c.ScreenTimerOn = false;
        c.CaptureVisible = false;
        c.ClearTimePanel = true;
        break;
    case rsRecording:
        c.RecordPicture = 1;
        c.RecordHint = text(QStringLiteral("strPauseHint"));
        c.RecordMode = TRecordButtonMode::Click;
        c.BeginRecordEnabled = false;
        c.PauseCaption = text(QStringLiteral("strPause"));
        c.PauseEnabled = c.StopEnabled = c.TrayPauseEnabled = c.TrayStopEnabled = true;
        c.StopButtonEnabled = true;
        c.StopStateHint = text(QStringLiteral("strStopRecordHint"));
        c.SnapEnabled = true;
        c.OptionEnabled = false;
        c.ScreenTimerOn = true;
        c.CaptureVisible = true;
        break;
    // Previewing leaves the record picture, record hint, pause caption, BeginRecordEnabled and the
    // pause items as the previous state set them.
    case rsPreviewing:
        c.RecordMode = TRecordButtonMode::Split;
        c.StopEnabled = c.TrayStopEnabled = c.StopButtonEnabled = true;
        c.StopStateHint = text(QStringLiteral("strStopPreviewHint"));
        c.CaptureVisible = true;
        c.RecordNowVisible = true;
        c.SnapEnabled = true;
        c.OptionEnabled = false;
        break;
    // Pausing keeps the stop and pause items enabled from recording and swaps the pause caption to
    // the resume text.
    case rsPaused:
        c.RecordPicture = 0;
        c.RecordHint = text(QStringLiteral("strRecordHint"));
        c.RecordMode = TRecordButtonMode::Click;
        c.PauseCaption = text(QStringLiteral("strResume"));
        c.ScreenTimerOn = false;
        break;
    // An unknown state only resets the two flags above and rebuilds the hints.
    default:
        break;
    }

    // The hint is rebuilt from the state text every time, so repeated
    // refreshes never pile up hotkey texts; switching hotkeys off drops it.
    c.StopHint = c.StopStateHint;
    // The snap hint is also rebuilt from its text each time, for the same reason as the stop hint.
    c.SnapHint = text(QStringLiteral("strCaptureImageNow"));
    if (hotkeys.UseHotkey) {
        c.StopHint += kHotkeyGap + hotkeys.Stop;
        c.SnapHint += kHotkeyGap + hotkeys.Snap;
    }
}

QString FormatElapsed(double days) {
    // Negative durations count as zero, and the value is rounded to whole seconds: 0.5 days is
    // 43200 s, giving "12:00:00"; 1.5 days gives "36:00:00", and hours past 99 print in full.
    const long long total = std::llround(std::max(0.0, days) * 86400.0);
    const long long h = total / 3600;
    const int m = static_cast<int>((total / 60) % 60);
    const int s = static_cast<int>(total % 60);
    return QStringLiteral("%1:%2:%3")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}
