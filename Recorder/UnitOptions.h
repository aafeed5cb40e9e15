#pragma once
// The Options dialog: capture frame rate and snapshot format, webcam and its
// format, sound input, output format with its codecs or profiles, global
// hotkeys and the skin. It edits the main window's settings store and capture
// component directly: everything on OK, only the page shown on Cancel, the
// skin at once when chosen.

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QKeySequenceEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class TMLang;
class TQMVideoCapture;
class TSetting;
class TfrmMain;

class TfrmOptions : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOptions(TfrmMain* Owner);
    ~TfrmOptions() override;

    // Set before showing: the page to open on, and whether only the Video
    // Input and Audio buttons are offered.
    void SetActivePage(int page) { FActivePage = page; }
    int ActivePage() const { return FActivePage; }
    void SetDevicesOnly(bool on) { FDevicesOnly = on; }
    bool DevicesOnly() const { return FDevicesOnly; }

    // Shows a page (0 General .. 5 About; anything else General) and presses
    // its button.
    void SetPage(int page);

    // Escape and closing the window act as Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    QWidget* CreateGeneralPage();
    QWidget* CreateVideoPage();
    QWidget* CreateAudioPage();
    QWidget* CreateOutputPage();
    QWidget* CreateHotkeysPage();
    QWidget* CreateAboutPage();
    void FormCreate();
    void FormShow();

    void FillOutputPage();
    void FillAudioPage();
    void FillGeneralPage();
    void FillHotkeysPage();
    void FillVideoPage();

    void btnSkinsClick();
    void btnOKClick();
    void btnCancelClick();
    void cbFormatChange();
    void cbbInputDeviceChange();
    void cbAudioInputDeviceChange();
    void cbVideoCodecsChange();
    void btnVideoSettingClick();
    void lstHotKeysListBoxClick();
    void bsCRBHotkeyClick();
    void lblURLClick();
    // The component's lists belong to the devices in force again.
    void RestoreDeviceLists();

    TfrmMain* m_main;
    TSetting* m_setting;
    TQMVideoCapture* m_capture;
    int FActivePage = 0;
    bool FDevicesOnly = false;
    bool m_shown = false;
    bool m_browsedVideo = false;
    bool m_browsedAudio = false;

    // Designed controls.
    TMLang* MLang = nullptr;
    QFrame* bspnlLeft = nullptr;
    QButtonGroup* m_pageButtons = nullptr;
    QPushButton* btnGeneral = nullptr;
    QPushButton* btnVideo = nullptr;
    QPushButton* btnAudio = nullptr;
    QPushButton* btnOutput = nullptr;
    QPushButton* btnHotKeys = nullptr;
    QPushButton* btnSkins = nullptr;
    QPushButton* btnAbout = nullptr;
    QStackedWidget* spsNbk = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    QSpinBox* bsseFrameRate = nullptr;
    QComboBox* cbbSnapFormat = nullptr;
    QLabel* lblJPEGQuality = nullptr;
    QSpinBox* edtJPEGQuality = nullptr;

    QComboBox* cbbInputDevice = nullptr;
    QComboBox* cbbInputFormat = nullptr;
    QComboBox* cbbFrameRate = nullptr;

    QComboBox* cbAudioInputDevice = nullptr;
    QComboBox* cbAudioInputLine = nullptr;

    QComboBox* cbFormat = nullptr;
    QStackedWidget* spsNbkOutput = nullptr;
    QGroupBox* gbVideoCodec = nullptr;
    QComboBox* cbVideoCodecs = nullptr;
    QPushButton* btnVideoSetting = nullptr;
    QGroupBox* gbAudioCodec = nullptr;
    QComboBox* cbAudioCodecs = nullptr;
    QComboBox* cbChannels = nullptr;
    QComboBox* cbSampleRate = nullptr;
    QComboBox* cbBPS = nullptr;
    QComboBox* cbbWMVProfile = nullptr;
    QSpinBox* edtFLVVideoBit = nullptr;
    QSpinBox* edtFLVAudioBit = nullptr;
    QComboBox* cbbAudioSampleRate = nullptr;
    QComboBox* cbbAudioChannels = nullptr;

    QCheckBox* bsCRBHotkey = nullptr;
    QListWidget* lstHotKeys = nullptr;
    QKeySequenceEdit* m_hotkeyEditors[4] = {};

    QLabel* lblAbout = nullptr;
    QLabel* lblCopyRight = nullptr;
    QLabel* lblURL = nullptr;
};
