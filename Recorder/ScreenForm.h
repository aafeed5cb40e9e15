#pragma once
// The selection overlay: a frameless window over the whole primary screen
// showing the desktop frozen and darkened at the moment it is shown, on which
// a rectangle is drawn, adjusted with eight handles, a move picture and the
// arrow keys, or snapped to the window or element under a resting pointer.
// It only selects; forms built on it decide what the rectangle is for.

#include "SelectionGeometry.h"
#include "UnitSetting.h"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QPoint>

#include <functional>

class QAction;
class QPixmap;
class QTimer;

class TScreenForm : public QDialog {
    Q_OBJECT
public:
    using TOnSelectRectChange = std::function<void(QObject* Sender, const TRect& rcNew)>;
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    explicit TScreenForm(QWidget* owner = nullptr);
    ~TScreenForm() override;

    // The picture in the middle of the selection; its area moves the whole
    // selection. Not owned.
    const QPixmap* GlyphMove = nullptr;
    // Fired whenever the stored selection changes, with it normalised.
    TOnSelectRectChange OnSelectRectChange;
    // Fired on every assignment of EnableWinRectFromPoint, changed or not.
    TNotifyEvent OnEnableWinRectFromPointChange;

    bool EnableWinRectFromPoint() const { return FEnableWinRectFromPoint; }
    void SetEnableWinRectFromPoint(bool value);

    // The selection normalised, in screen coordinates.
    TRect GetSelRect() const;
    // Stores the selection as given (a drag may leave it inverted) and
    // reports the change; nothing when it is the same. No repaint.
    void SetSelRect(const TRect& rect);
    void ClearSelection();
    // Composes the overlay off-screen and shows it in one go.
    void DrawOverlay();
    // The zone at a point: 1..8 handles, 9 the move picture, 0 none.
    int HitTest(QPoint p) const;
    // Window picking stops; it runs again only when allowed and switched on.
    void RestartPickTimer(bool allow);

    // What the last repaint left: the zones and the pointer's place.
    const TSelZones& Zones() const { return FZones; }
    QPoint CursorPos() const { return FCursorPos; }
    int DragMode() const { return FDragMode; }
    bool Creating() const { return FCreating; }
    bool PickTimerActive() const;
    // The frozen desktop and its darkened copy.
    const QImage& ScreenBitmap() const { return FScreenBitmap; }
    const QImage& DarkBitmap() const { return FDarkBitmap; }
    // The overlay as composed last.
    const QImage& OverlayImage() const { return FOverlay; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // The desktop's picture at show time; tests may hand in their own.
    virtual QImage GrabDesktop();

private:
    void ComposeOverlay();
    void UpdateCursor();
    void OnPickTimer();
    void ActionListExecute(QAction* action);
    TRect GetWinRectFromPoint();

    QImage FScreenBitmap;
    QImage FDarkBitmap;
    QImage FOverlay;
    bool FOverlayFresh = false;
    TRect FSelRect;
    TSelZones FZones;
    int FHandleSize = 3;
    int FDragMode = 0;
    bool FCreating = false;
    QPoint FLastPoint;
    QPoint FCursorPos;
    QTimer* FPickTimer = nullptr;
    QList<QAction*> FActionList;
    bool FEnableWinRectFromPoint = false;
};
