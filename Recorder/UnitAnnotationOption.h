#pragma once
// "Annotation Option": the non-modal dialog that edits the caption, the
// date/time text and the watermark in the main window's settings store. Apply
// and OK store the pages and have the main window apply the annotations at
// once (also while recording); Cancel closes without storing.

#include "UnitSetting.h"

#include <QDialog>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class TColorButton;
class TMLang;
class TTrackEdit;

class TfrmAnnotationOption : public QDialog {
    Q_OBJECT
public:
    // applyAnnotations runs after every Apply or OK, once the settings hold
    // the new values. The dialog deletes itself when closed.
    TfrmAnnotationOption(QWidget* owner, TSetting* setting, std::function<void()> applyAnnotations);

    // The controls of one text style: its Gradient, Effects, Rotation and
    // Position tabs and the style parts of its Main tab.
    struct TStyleControls {
        QTabWidget* Tabs = nullptr;
        QPushButton* FontButton = nullptr;
        TColorButton* Background = nullptr;
        TTrackEdit* Transparency = nullptr;
        QCheckBox* GradientEnable = nullptr;
        TColorButton* GradientColor1 = nullptr;
        TColorButton* GradientColor2 = nullptr;
        QComboBox* GradientMode = nullptr;
        QComboBox* EffectsMode = nullptr;
        TColorButton* InnerColor = nullptr;
        TColorButton* OuterColor = nullptr;
        QSpinBox* InnerSize = nullptr;
        QSpinBox* OuterSize = nullptr;
        QGroupBox* Rotation = nullptr;
        QButtonGroup* RotationButtons = nullptr;
        QGroupBox* Flip = nullptr;
        QButtonGroup* FlipButtons = nullptr;
        QGroupBox* PositionPanel = nullptr;
        QButtonGroup* PositionButtons = nullptr;
        // What the font dialog holds: name, size, style and colour.
        TFont Font;
    };

    // Designed controls.
    TMLang* MLang = nullptr;
    TMLang* MLang1 = nullptr;
    QPushButton* spsBtnDateTime = nullptr;
    QPushButton* spsBtnCaption = nullptr;
    QPushButton* spsBtnWatermark = nullptr;
    QStackedWidget* spsNbk = nullptr;
    QPushButton* spsBtnOK = nullptr;
    QPushButton* spsBtnCancel = nullptr;
    QPushButton* spsBtnApply = nullptr;
    // Date Time page.
    QCheckBox* spsCbADDate = nullptr;
    QCheckBox* spsCbADTime = nullptr;
    QCheckBox* spsCbADTimeFirst = nullptr;
    QComboBox* spsCbbADDateFormat = nullptr;
    QComboBox* spsCbbADTimeFormat = nullptr;
    QLabel* spsLblPreview = nullptr;
    TStyleControls AD;
    // Caption page.
    QCheckBox* spsCbACEnable = nullptr;
    QComboBox* spsCbbACCaption = nullptr;
    TStyleControls AC;
    // Watermark page.
    QCheckBox* spsCbAWEnable = nullptr;
    QLabel* lbl1 = nullptr;
    QLineEdit* edtWatermarkFile = nullptr;
    QToolButton* spsBtnAWFile = nullptr;
    QGroupBox* spsPnlAWPosition = nullptr;
    QButtonGroup* m_awPositionButtons = nullptr;
    TTrackEdit* spsTrackEdtAWTransparency = nullptr;
    QGroupBox* spsGbAWTransparentColor = nullptr;
    TColorButton* spsClrAWTransparentColor = nullptr;

    // Handlers.
    void spsBtnDateTimeClick();
    void spsBtnCaptionClick();
    void spsBtnWatermarkClick();
    void spsBtnADFontClick();
    void spsBtnACFontClick();
    void spsBtnAWFileClick();
    void UpdatePreview();
    void spsBtnApplyClick();
    void spsBtnOKClick();
    void spsBtnCancelClick();

    // The page shown: 0 Date Time, 1 Caption, 2 Watermark.
    void ShowPage(int page);
    // The number of the pressed button of a position panel; 0 when none is.
    static int PressedPosition(const QButtonGroup* buttons);

private:
    void CreateControls();
    QWidget* CreateDateTimePage();
    QWidget* CreateCaptionPage();
    QWidget* CreateWatermarkPage();
    // The Gradient, Effects, Rotation and Position tabs of a style; prefix is
    // "AD" or "AC".
    void CreateStyleTabs(TStyleControls& style, const QString& prefix);
    QGroupBox* CreatePositionPanel(QWidget* parent, const QString& name, QButtonGroup*& buttons);
    void FormCreate();

    void LoadStyle(TStyleControls& style, TAnnotationText& text);
    void StoreStyle(const TStyleControls& style, TAnnotationText& text) const;
    void LoadDateTime();
    void LoadCaption();
    void LoadWatermark();
    void StoreDateTime();
    void StoreCaption();
    void StoreWatermark();
    bool PickFont(TFont& font);

    TSetting* m_setting;
    std::function<void()> m_apply;
};
