#pragma once
// The main window: owns the capture component, the settings store, the menus,
// the tray icon and the timers; every other window is opened from here.

#include "RecordStateTable.h"
#include "SkinList.h"
#include "UnitSetting.h"

#include <QDate>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QSystemTrayIcon;
class QStatusBar;
class QTimer;
class QToolButton;
class QWidget;
class TMLang;
class TQMVideoCapture;
class TfrmFileManager;

namespace tandrel {
class GlobalHotkeys;
class HookMessageFilter;
} // namespace tandrel

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Captions, hints, pictures and enabled states from RecordState.
    void UpdateControls();
    // Check marks from the settings and the capture component.
    void UpdateMenuChecks();
    // Registers (true) or withdraws (false) the four global hotkeys.
    void ApplyHotkeys(bool enable);
    // Called by the file manager when it is shown or hidden.
    void SetFileManagerShown(bool shown);
    // The file manager lists the output folder again (after a recording or a
    // snapshot).
    void RefreshFileList();
    // Fills the skin list from the skins folder and shows the chosen skin.
    void LoadSkins();
    // Shows the skin at the index of the skin list; -1 removes the skin.
    void ApplySkin(int index);
    // Opens the Options dialog on a page (0 General, 1 Video Input, 2 Audio,
    // 3 Output Format, 4 Hotkeys, 5 About); devicesOnly offers only the two
    // device pages. Returns QDialog::Accepted after OK.
    int ShowOptions(int page, bool devicesOnly);

    // Prepares the capture component for a recording (or a preview) of the
    // rectangle or the webcam and starts it; true when the start was issued.
    bool StartCapture(const TRect& rect, bool webcam, bool preview);
    // Writes the per-recording copy of a Windows Media profile ("temp.prx" in
    // the Temp folder) and points the component at it; false when there is no
    // copy and the component gets `path` itself.
    bool PrepareWMVProfile(const QString& path, int width, int height);
    void TogglePause();
    void StopCapture();
    // Snapshots: now, and after the delay dialog.
    void bsbtnSnapClick();
    void mniCaptureImageDelayClick();
    // The whole desktop, across monitors.
    TRect DesktopRect() const;

    // Annotations: each turns its settings into the component's effect (2
    // caption, 3 date/time, 4 watermark), or switches it off.
    void ApplyCaption();
    void ApplyDateTime();
    void ApplyWatermark();
    // A text effect with the style's font, measured and placed in the record
    // area by the style's position and rotation; the box goes to TextRect.
    void ApplyTextAnnotation(TAnnotationText& style, const QString& text, int id);
    // tmrAnnotation: the date/time text anew (with the date only, once a day).
    void RefreshDateTime();
    // "Annotation Option ...": a new non-modal annotation dialog.
    void mniAnnotationOptionClick();

    // The hotkey message: identifier 1 Start, 2 Stop, 3 Pause, 4 Snap.
    void WMHotKey(int id);

    // The window hook's messages: the tracked window moved; a messenger
    // video window appeared (1) or a window was destroyed (2, its id).
    void WMHookMove();
    void WMHookEvent(std::uint32_t first, std::uint32_t second);
    // Chooses the window whose moves the record area follows and tells the
    // hook: the top-level at the rectangle's top-left, else bottom-right.
    void FindTrackedWindow(const TRect& rect);

    TSetting* GetSetting() const { return Setting.get(); }
    TQMVideoCapture* GetCapture() const { return Capture; }
    const QList<TSkinItem>& Skins() const { return m_skins; }
    int SkinIndex() const { return m_skinIndex; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class tst_MainWindow;
    friend class tst_WindowTracking;

    void CreateControls();
    void CreateMenus();
    void CreateIcons();
    void FormCreate();
    void FormClose();

    void QMVideoCaptureStart();
    void QMVideoCaptureStop();
    void QMVideoCaptureError(int Code, const QString& ErrorText);

    void mniRecordDelayClick();
    void mniRecordAudioClick();
    void mniCaptureMouseCursorClick();
    void mniMoveRecordAreaWithWebCamWindowClick();
    void mniMinimizedOnBeginRecordClick();
    void mniForYahooMessengerClick();
    void mniForMSNClick();
    void mniForICQClick();
    void mniForAOLClick();
    void mniMinimizetoTrayClick();
    void mniFileManagerClick();
    void mniSupportClick();
    void mniCorvaneHomeClick();
    void mniCheckforUpgradeClick();
    void mniOptionsClick();
    void mniAboutCorvaneClick();
    void tmrOptionTimer();
    void mniTrayRestoreClick();
    void mniTrayStopClick();
    void mniTrayExitClick();
    void bsbtnRecordClick();
    void bsPopRecordPopup();
    void mniLastSettingClick();
    void mniRecordFullScreenClick();
    void mniLocalWebcamClick();
    void mniWebcamPreviewClick();
    void mniRecordNowClick();
    void mniSelectWindowtoRecordClick();
    void mniSelectAreaFreeHandClick();
    // Hides the window, lets the user choose a region, records (OK) or
    // previews (Retry) it, and brings the window back.
    void SelectAreaAndCapture(bool pickWindows);
    // The rules that tell messenger video windows, from the program folder;
    // a file that does not read is reported once and detects nothing.
    void LoadMessengerPatterns();
    void popSnapPopup();
    void mniImageFormatClick(int type);
    void tmrScreenCaptureTimer();
    void bspnlScreenResize();

    void SaveSetting();
    void AfterToggle(bool refreshControls);
    bool LastSettingUsable() const;
    QString Text(const QString& key) const;
    QSize MeasureAnnotationText(const TFont& font, const QString& text) const;
    TRect PlaceAnnotationText(const TAnnotationText& style, const QString& text) const;
    // The size of the recorded picture the annotations are placed in.
    QSize AnnotationRegion() const;

    // Owned by the screen panel.
    TQMVideoCapture* Capture = nullptr;
    std::unique_ptr<TSetting> Setting;
    // A child window, hidden until asked for.
    QPointer<TfrmFileManager> FileManager;
    QLabel* MeasureLabel = nullptr;
    // The picture size of the last start: the screen area, or the camera's
    // format (the stored area is a screen area even for a webcam).
    QSize RecordedSize;
    std::int32_t RecordState = rsIdle;
    double Elapsed = 0; // days
    std::uint32_t TrackedWindow = 0;
    TRect TrackedWindowRect;
    // The day the date/time text was last refreshed; none before the first.
    QDate m_dateTimeRefreshed;

    // Designed controls.
    TMLang* MLang = nullptr;
    QWidget* bskMainMenuBar = nullptr;
    QMenuBar* bskMainMenu = nullptr;
    QFrame* bspnlScreen = nullptr;
    QLabel* imgScreen = nullptr;
    QLabel* lblHome = nullptr;
    QFrame* spsPnl1 = nullptr;
    QToolButton* bsbtnRecord = nullptr;
    QToolButton* bsbtnStop = nullptr;
    QToolButton* bsbtnFiles = nullptr;
    QToolButton* bsbtnSnap = nullptr;
    QToolButton* bsbtnOption = nullptr;
    QStatusBar* spsSb = nullptr;
    QLabel* spsStPnlMsg = nullptr;
    QLabel* spsStPnlTime = nullptr;
    QSystemTrayIcon* bsTrayIcon = nullptr;
    QTimer* tmrScreenCapture = nullptr;
    QTimer* tmrAnnotation = nullptr;
    QTimer* tmrOption = nullptr;
    bool m_optionTimerStarted = false;
    QString m_hotkeysTakenText;
    QList<QIcon> ilMainTool;

    QMenu* mniRecord = nullptr;
    QMenu* mniBeginRecord = nullptr;
    QAction* mniLastSetting = nullptr;
    QAction* mniSelectWindowtoRecord = nullptr;
    QAction* mniSelectAreaFreeHand = nullptr;
    QAction* mniRecordFullScreen = nullptr;
    QAction* mniLocalWebcam = nullptr;
    QAction* mniWebcamPreview = nullptr;
    QAction* mniRecordDelay = nullptr;
    QAction* mniPause = nullptr;
    QAction* mniStop = nullptr;
    QMenu* mniView = nullptr;
    QAction* mniFileManager = nullptr;
    QAction* mniMinimizetoTray = nullptr;
    QMenu* mniEffects = nullptr;
    QAction* mniRecordAudio = nullptr;
    QAction* mniCaptureMouseCursor = nullptr;
    QAction* mniMoveRecordAreaWithWebCamWindow = nullptr;
    QAction* mniAnnotationOption = nullptr;
    QMenu* mniTools = nullptr;
    QAction* mniMinimizedOnBeginRecord = nullptr;
    QAction* mniOptions = nullptr;
    QMenu* mniHelp = nullptr;
    QAction* mniSupport = nullptr;
    QAction* mniCorvaneHome = nullptr;
    QAction* mniCheckforUpgrade = nullptr;
    QAction* mniAboutCorvane = nullptr;

    QMenu* bsPopRecord = nullptr;
    QAction* mniRecordNow = nullptr;
    QAction* mniNRecordNow = nullptr;
    QAction* mniLastSetting2 = nullptr;
    QAction* mniSelectWindow2 = nullptr;
    QAction* mniSelectAreaFreeHand2 = nullptr;
    QAction* mniRecordFullScreen2 = nullptr;
    QAction* mniLocalWebcam2 = nullptr;
    QAction* mniWebcamPreview2 = nullptr;
    QAction* mniRecordDelay2 = nullptr;

    QMenu* popSnap = nullptr;
    QAction* mniCaptureImageNow = nullptr;
    QAction* mniCaptureImageDelay = nullptr;
    QMenu* mniImageFormat = nullptr;
    QAction* mniBmp = nullptr;
    QAction* mniJpeg = nullptr;
    QAction* mniPng = nullptr;
    QAction* mniGif = nullptr;
    QAction* mniTiff = nullptr;

    QMenu* bsPopTray = nullptr;
    QAction* mniTrayRestore = nullptr;
    QAction* mniTrayPause = nullptr;
    QAction* mniTrayStop = nullptr;
    QAction* mniTrayExit = nullptr;

    TMainControls m_controls;
    QList<TSkinItem> m_skins;
    int m_skinIndex = -1;
    std::unique_ptr<tandrel::GlobalHotkeys> m_hotkeys;
    std::unique_ptr<tandrel::HookMessageFilter> m_hookFilter;
};
