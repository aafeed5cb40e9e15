#pragma once
// The region selection form: the selection overlay plus a floating toolbar
// that follows the selection (Record, Preview, New, Find Window, Stay On
// Top). Shown modally; the caller reads the modal result and GetSelRect.

#include "ScreenForm.h"

#include <QList>
#include <QPixmap>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;
class TMLang;

// Modal results as the callers compare them.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrRetry = 4 };

class TfrmSelScreen : public TScreenForm {
    Q_OBJECT
public:
    explicit TfrmSelScreen(QWidget* owner = nullptr);
    ~TfrmSelScreen() override;

    // Pictures, placement and visibility of the toolbar after any change of
    // the selection, of window picking or of the pin.
    void UpdateToolbar();
    bool ToolbarPinned() const { return FToolbarPinned; }

    // Esc, the hidden cancel button and closing the form end with Cancel.
    void reject() override;

    // Designed controls.
    QLabel* img1 = nullptr;
    QFrame* spsPnl = nullptr;
    QToolButton* btnStart = nullptr;
    QToolButton* btnPreview = nullptr;
    QToolButton* btnClear = nullptr;
    QToolButton* btnFindWindow = nullptr;
    QToolButton* spsBtnStopMove = nullptr;
    QPushButton* spsBtnCancel = nullptr;
    // Record, Preview, New, topmost1, topmost2, SearchWindow, SearchWindowNo.
    QList<QPixmap> spsIlSel;
    TMLang* MLang = nullptr;

private:
    void CreateControls();
    void FormCreate();
    void btnStartClick();
    void btnPreviewClick();
    void btnClearClick();
    void btnFindWindowClick();
    void spsBtnStopMoveClick();
    void spsPnlClose();
    void SelectRectChanged(QObject* Sender, const TRect& rcNew);

    QPixmap FGlyph;
    bool FToolbarPinned = false;
};
