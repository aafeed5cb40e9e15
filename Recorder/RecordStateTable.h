#pragma once
// What the main window's controls show in each record state. Kept apart from
// the widgets so the table can be checked without a display.

#include <QString>

#include <cstdint>
#include <functional>

enum TRecordState : std::int32_t { rsIdle = 0, rsRecording = 1, rsPreviewing = 2, rsPaused = 3 };

// How the record button reacts to a press.
enum class TRecordButtonMode {
    DropDown, // opens the record menu
    Click,    // pauses or resumes
    Split     // main part records with the last setting, arrow opens the menu
};

// The controls' state. A state only sets what its row of the table names;
// everything else keeps what the previous state left, as the designed form
// and the start-up sequence set it first.
struct TMainControls {
    int RecordPicture = 0;
    QString RecordHint;
    TRecordButtonMode RecordMode = TRecordButtonMode::DropDown;

    bool BeginRecordEnabled = true;
    QString PauseCaption; // mniPause and mniTrayPause
    bool PauseEnabled = false;
    bool StopEnabled = false;
    bool TrayPauseEnabled = false;
    bool TrayStopEnabled = false;
    bool StopButtonEnabled = false;
    QString StopStateHint; // last state text put on the Stop button
    QString StopHint;      // StopStateHint plus the hotkey text
    bool RecordNowVisible = false;

    bool SnapEnabled = false;
    QString SnapHint;
    bool OptionEnabled = true;
    bool ScreenTimerOn = false;
    bool CaptureVisible = false;
    bool ClearTimePanel = false; // set by states that empty the elapsed time
};

struct THotkeyHints {
    bool UseHotkey = false;
    QString Stop;
    QString Snap;
};

// key -> localised text (strPause, strResume, strRecordHint, ...).
using TTextLookup = std::function<QString(const QString& key)>;

void ApplyRecordState(TMainControls& controls, std::int32_t state, const TTextLookup& text,
                      const THotkeyHints& hotkeys);

// "hh:nn:ss" of a duration given in days; hours go on past 24.
QString FormatElapsed(double days);
