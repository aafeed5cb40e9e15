/*
 * Checks how ApplyRecordState sets the main window's controls for each recording state. Each case
 * starts from a default TMainControls and applies a series of states in order, because some fields
 * keep what an earlier state left. ApplyRecordState gets a text lookup and a THotkeyHints value.
 * The hints decide whether a hotkey text is added to the stop and snapshot hints, and a test
 * checks that the text is added only once when states repeat. A last test checks FormatElapsed,
 * which turns a fraction of a day into hours, minutes and seconds.
 */
#include "RecordStateTable.h"

#include <gtest/gtest.h>

#include <QMap>

#include <vector>

namespace {

// Maps string keys to the English texts that ApplyRecordState asks for. An unknown key comes back
// as "?" followed by the key, so a wrong key shows up in a failed comparison.
QString lookup(const QString& key) {
    static const QMap<QString, QString> texts{
        {"strPause", "Pause"},
        {"strResume", "Resume"},
        {"strRecordHint", "Record Webcam"},
        {"strPauseHint", "Pause Record"},
        {"strStopRecordHint", "Stop Record"},
        {"strStopPreviewHint", "Stop Preview"},
        {"strCaptureImageNow", "Capture Image Now"},
    };
    return texts.value(key, "?" + key);
}

// The expected value of each checked TMainControls field. The comparisons in
// ControlsFollowTheState read these fields in this order.
struct Expected {
    int picture;
    const char* recordHint;
    TRecordButtonMode mode;
    bool beginRecord;
    const char* pauseCaption;
    // Enabled flags for the pause and stop commands on the window, on the tray and on the stop
    // button.
    bool pause, stop, trayPause, trayStop, stopButton;
    const char* stopHint;
    // The visible, enabled and on flags that the case table sets field by field.
    bool recordNow, snap, option, timer, capture, clearTime;
};

// One named series of states and the controls expected after the last one.
struct StateCase {
    const char* name;
    std::vector<std::int32_t> states; // applied in order after start-up
    Expected e;
};

using M = TRecordButtonMode;

// The window passes through Idle at start-up; every other state is entered
// from there or from its pause partner.
const StateCase kCases[] = {
    {"start-up",
     {rsIdle},
     {0, "Record Webcam", M::DropDown, true, "Pause", false, false, false, false, false, "", false,
      false, true, false, false, true}},
    {"recording",
     {rsIdle, rsRecording},
     {1, "Pause Record", M::Click, false, "Pause", true, true, true, true, true, "Stop Record",
      false, true, false, true, true, false}},
    {"paused keeps stop and snap",
     {rsIdle, rsRecording, rsPaused},
     {0, "Record Webcam", M::Click, false, "Resume", true, true, true, true, true, "Stop Record",
      false, true, false, false, true, false}},
    {"resumed",
     {rsIdle, rsRecording, rsPaused, rsRecording},
     {1, "Pause Record", M::Click, false, "Pause", true, true, true, true, true, "Stop Record",
      false, true, false, true, true, false}},
    {"previewing cannot pause",
     {rsIdle, rsPreviewing},
     {0, "Record Webcam", M::Split, true, "Pause", false, true, false, true, true, "Stop Preview",
      true, true, false, false, true, false}},
    {"stopped after a recording",
     {rsIdle, rsRecording, rsPaused, rsIdle},
     {0, "Record Webcam", M::DropDown, true, "Pause", false, false, false, false, false,
      "Stop Record", false, false, true, false, false, true}},
    {"preview turned into a recording",
     {rsIdle, rsPreviewing, rsIdle, rsRecording},
     {1, "Pause Record", M::Click, false, "Pause", true, true, true, true, true, "Stop Record",
      false, true, false, true, true, false}},
};

} // namespace

// Compare "start-up" with "stopped after a recording". Both end in Idle, but StopHint is "" in the
// first and "Stop Record" in the second. Going back to Idle does not reset the stop hint, so the
// result depends on the whole series, not just the last state.
TEST(RecordStateTable, ControlsFollowTheState) {
    for (const StateCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new TMainControls for each case, so no case sees another case's state.
        TMainControls s;
        for (std::int32_t state : c.states)
            ApplyRecordState(s, state, lookup, THotkeyHints{});
        EXPECT_EQ(s.RecordPicture, c.e.picture);
        EXPECT_EQ(s.RecordHint, c.e.recordHint);
        EXPECT_EQ(s.RecordMode, c.e.mode);
        EXPECT_EQ(s.BeginRecordEnabled, c.e.beginRecord);
        EXPECT_EQ(s.PauseCaption, c.e.pauseCaption);
        EXPECT_EQ(s.PauseEnabled, c.e.pause);
        EXPECT_EQ(s.StopEnabled, c.e.stop);
        EXPECT_EQ(s.TrayPauseEnabled, c.e.trayPause);
        EXPECT_EQ(s.TrayStopEnabled, c.e.trayStop);
        EXPECT_EQ(s.StopButtonEnabled, c.e.stopButton);
        EXPECT_EQ(s.StopHint, c.e.stopHint);
        EXPECT_EQ(s.RecordNowVisible, c.e.recordNow);
        EXPECT_EQ(s.SnapEnabled, c.e.snap);
        // With an empty THotkeyHints the snapshot hint is the looked-up text alone, in every
        // state.
        EXPECT_EQ(s.SnapHint, "Capture Image Now");
        EXPECT_EQ(s.OptionEnabled, c.e.option);
        EXPECT_EQ(s.ScreenTimerOn, c.e.timer);
        EXPECT_EQ(s.CaptureVisible, c.e.capture);
        EXPECT_EQ(s.ClearTimePanel, c.e.clearTime);
    }
}

// THotkeyHints carries a switch and the stop and snapshot hotkey texts. When the switch is on,
// each text follows its hint after four spaces. Repeated applies must not add it again.
TEST(RecordStateTable, HotkeyTextStandsOnceOnTheHints) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> states;
        bool useHotkey;
        const char* stopHint;
        const char* snapHint;
    };
    // In "refreshed while idle" no stop label has been set yet, so StopHint is only the four
    // spaces and the key text. After a preview, Idle keeps "Stop Preview" with the key text added.
    const Case cases[] = {
        {"refreshed while idle",
         {rsIdle, rsIdle, rsIdle},
         true,
         "    CTRL+ALT+F6",
         "Capture Image Now    CTRL+ALT+F8"},
        {"recording",
         {rsIdle, rsRecording},
         true,
         "Stop Record    CTRL+ALT+F6",
         "Capture Image Now    CTRL+ALT+F8"},
        {"refreshed while recording",
         {rsIdle, rsRecording, rsRecording, rsPaused, rsRecording},
         true,
         "Stop Record    CTRL+ALT+F6",
         "Capture Image Now    CTRL+ALT+F8"},
        {"idle after a preview",
         {rsIdle, rsPreviewing, rsIdle, rsIdle},
         true,
         "Stop Preview    CTRL+ALT+F6",
         "Capture Image Now    CTRL+ALT+F8"},
        {"hotkeys off",
         {rsIdle, rsRecording, rsRecording},
         false,
         "Stop Record",
         "Capture Image Now"},
    };
    // Every case applies the same hints at each step, so a doubled suffix would show after
    // repeated states.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMainControls s;
        for (std::int32_t state : c.states)
            ApplyRecordState(s, state, lookup,
                             THotkeyHints{c.useHotkey, "CTRL+ALT+F6", "CTRL+ALT+F8"});
        EXPECT_EQ(s.StopHint, c.stopHint);
        EXPECT_EQ(s.SnapHint, c.snapHint);
    }

    // Switching hotkeys off later takes the text away again.
    TMainControls s;
    // One controls object used twice: the second apply, with the switch off, must remove the
    // suffix left by the first.
    ApplyRecordState(s, rsRecording, lookup, THotkeyHints{true, "CTRL+ALT+F6", "CTRL+ALT+F8"});
    ApplyRecordState(s, rsRecording, lookup, THotkeyHints{false, "CTRL+ALT+F6", "CTRL+ALT+F8"});
    EXPECT_EQ(s.StopHint, "Stop Record");
}

// The argument is a fraction of a day: 1.0/86400 is one second and 0.5 is twelve hours. Hours are
// not wrapped at a day, so 25/24 days shows 25:00:00.
TEST(RecordStateTable, ElapsedTime) {
    EXPECT_EQ(FormatElapsed(0), "00:00:00");
    EXPECT_EQ(FormatElapsed(1.0 / 86400), "00:00:01");
    EXPECT_EQ(FormatElapsed(0.5), "12:00:00");
    EXPECT_EQ(FormatElapsed(25.0 / 24), "25:00:00");
    // The timer adds one second at a time; rounding errors must not lose one.
    double elapsed = 0;
    // 3661 seconds is 3600 + 60 + 1, which is 01:01:01. Adding 1/86400 that many times builds up
    // floating-point error, so the result must come out right despite it.
    for (int i = 0; i < 3661; ++i)
        elapsed += 1.0 / 86400;
    EXPECT_EQ(FormatElapsed(elapsed), "01:01:01");
}
