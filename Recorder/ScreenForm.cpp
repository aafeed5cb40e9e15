/*
 * Runs the selection overlay. Showing it grabs and darkens the primary screen; each compose draws,
 * off-screen, the dark desktop, the selection in true colours, a green frame, the handles, the
 * move picture and a red crosshair, and stores the hit zones that presses and cursor shapes use.
 * Mouse drags and the twelve arrow-key actions turn into new rectangles through DragSelection and
 * KeySelection and are stored by SetSelRect, which reports each change. A 500 ms timer, restarted
 * whenever the pointer rests over no zone, snaps the selection to the window under the pointer
 * while picking is on.
 */
#include "ScreenForm.h"

#include "DesktopWindows.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

namespace {

QRect toQRect(const TRect& r) {
    // TRect's right and bottom edges are exclusive, while QRect's corner form is inclusive:
    // TRect{0,0,10,10} becomes a 10x10 QRect at the origin.
    return QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
}

} // namespace

TScreenForm::TScreenForm(QWidget* owner) : QDialog(owner) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    FSelRect = TRect{};
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        FScreenBitmap = QImage(screen->size(), QImage::Format_RGB32);
    FHandleSize = 3;
    FDragMode = 0;

    // The twelve keys, each an action of the window; one handler tells them
    // apart by their shortcut.
    const int keys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right};
    const Qt::KeyboardModifier modifiers[] = {Qt::NoModifier, Qt::ControlModifier,
                                              Qt::ShiftModifier};
    for (Qt::KeyboardModifier m : modifiers)
        for (int key : keys) {
            auto* action = new QAction(this);
            action->setShortcut(QKeySequence(m | key));
            action->setShortcutContext(Qt::WindowShortcut);
            connect(action, &QAction::triggered, this,
                    [this, action] { ActionListExecute(action); });
            addAction(action);
            FActionList.append(action);
        }

    FPickTimer = new QTimer(this);
    FPickTimer->setInterval(500);
    connect(FPickTimer, &QTimer::timeout, this, &TScreenForm::OnPickTimer);
    // Picking starts off; the change callback is still empty here, so nothing is notified.
    SetEnableWinRectFromPoint(false);
    FCursorPos = QCursor::pos();
}

TScreenForm::~TScreenForm() = default;

void TScreenForm::SetEnableWinRectFromPoint(bool value) {
    if (value)
        FPickTimer->start();
    else
        FPickTimer->stop();
    FEnableWinRectFromPoint = value;
    if (OnEnableWinRectFromPointChange)
        OnEnableWinRectFromPointChange(this);
}

bool TScreenForm::PickTimerActive() const {
    return FPickTimer->isActive();
}

TRect TScreenForm::GetSelRect() const {
    return NormalizeRect(FSelRect);
}

void TScreenForm::SetSelRect(const TRect& rect) {
    // The equality check keeps repeated equal rectangles, such as each timer tick over the same
    // window, from firing the callback.
    if (rect == FSelRect)
        return;
    FSelRect = rect;
    if (OnSelectRectChange)
        OnSelectRectChange(this, GetSelRect());
}

void TScreenForm::ClearSelection() {
    SetSelRect(TRect{});
    DrawOverlay();
}

int TScreenForm::HitTest(QPoint p) const {
    return HitTestZones(FZones, p);
}

void TScreenForm::RestartPickTimer(bool allow) {
    // Stopping first resets the 500 ms countdown, so picking waits for the pointer to rest again.
    FPickTimer->stop();
    if (allow && FEnableWinRectFromPoint)
        FPickTimer->start();
}

QImage TScreenForm::GrabDesktop() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage() : QImage();
}

void TScreenForm::showEvent(QShowEvent* event) {
    // Sent before the window is mapped, so the desktop is copied without it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    const QImage desktop = GrabDesktop();
    // A failed grab keeps the previous picture instead of showing an empty overlay.
    if (!desktop.isNull())
        FScreenBitmap = desktop.convertToFormat(QImage::Format_RGB32);
    FDarkBitmap = Darken(FScreenBitmap, 60);
    // Clearing the flag makes the first paint compose with the fresh pictures.
    FOverlayFresh = false;
    QDialog::showEvent(event);
}

void TScreenForm::ComposeOverlay() {
    const TRect r = GetSelRect();
    // The image is reallocated only when the window size changes.
    if (FOverlay.size() != size())
        FOverlay = QImage(size(), QImage::Format_RGB32);
    QPainter p(&FOverlay);
    p.fillRect(FOverlay.rect(), Qt::black);
    p.drawImage(0, 0, FDarkBitmap);
    // The selection in its true colours.
    if (r.Width() > 0 && r.Height() > 0)
        p.drawImage(toQRect(r), FScreenBitmap, toQRect(r));

    QPen frame(QColor(0, 206, 0), 2);
    frame.setJoinStyle(Qt::MiterJoin);
    p.setPen(frame);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(QPoint(r.Left - 1, r.Top - 1), QPoint(r.Right + 1, r.Bottom + 1)));

    std::optional<QSize> glyph;
    if (GlyphMove && !GlyphMove->isNull())
        glyph = GlyphMove->size();
    // Zones are recomputed on every compose, so HitTest always matches what was last drawn.
    FZones = ComputeZones(r, FHandleSize, glyph);

    // While a new selection is being drawn, neither handles nor the move picture appear.
    if (!FCreating) {
        p.setPen(QPen(Qt::black, 2));
        p.setBrush(Qt::black);
        for (const TRect& h : FZones.Handles)
            p.drawRect(QRect(h.Left, h.Top, h.Width(), h.Height()));
        // Drawn only where it fits; its zone moves the selection all the same.
        if (glyph && glyph->width() < r.Width() && glyph->height() < r.Height())
            p.drawPixmap(FZones.Glyph.Left, FZones.Glyph.Top, *GlyphMove);
    }

    // The crosshair shows while a new selection is drawn, or when no drag runs and the pointer is
    // over no zone.
    if ((FDragMode <= 0 && HitTest(FCursorPos) <= 0) || FCreating) {
        p.setPen(QPen(QColor(255, 0, 0), 2));
        p.drawLine(0, FCursorPos.y() - 1, width(), FCursorPos.y() - 1);
        p.drawLine(FCursorPos.x() - 1, 0, FCursorPos.x() - 1, height());
    }
    p.end();
    // The cursor is updated after the zones, so its shape matches the new handles.
    UpdateCursor();
}

void TScreenForm::DrawOverlay() {
    ComposeOverlay();
    FOverlayFresh = true;
    update();
}

void TScreenForm::paintEvent(QPaintEvent*) {
    // DrawOverlay has already composed; other repaints compose here, and clearing the flag makes
    // the next one compose again.
    if (!FOverlayFresh)
        ComposeOverlay();
    FOverlayFresh = false;
    QPainter p(this);
    p.drawImage(0, 0, FOverlay);
}

void TScreenForm::UpdateCursor() {
    const QPoint global = QCursor::pos();
    // Over the toolbar or another window the pointer is theirs.
    if (QApplication::widgetAt(global) != this) {
        FPickTimer->stop();
        return;
    }
    FCursorPos = mapFromGlobal(global);
    FPickTimer->stop();
    if (FDragMode <= 0) {
        const int zone = HitTest(FCursorPos);
        setCursor(ZoneCursor(zone));
        // Only over empty area does picking resume; over a handle or the move picture it stays
        // stopped.
        if (zone == 0)
            RestartPickTimer(true);
    }
}

void TScreenForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    // The zone under the press picks the drag mode; zone 0 starts a new, empty selection at the
    // press point.
    FDragMode = HitTest(p);
    if (FDragMode == 0) {
        SetSelRect(TRect{p.x(), p.y(), p.x(), p.y()});
        FCreating = true;
    }
    FLastPoint = p;
    FPickTimer->stop();
}

void TScreenForm::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // Mouse tracking is on, so this also runs while no button is down, and the compose moves the
    // crosshair with the pointer.
    SetSelRect(DragSelection(FSelRect, FDragMode, FCreating, p, FLastPoint));
    DrawOverlay();
}

void TScreenForm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mouseReleaseEvent(event);
        return;
    }
    FDragMode = 0;
    FCreating = false;
    // Storing the normalised rectangle turns a selection dragged backwards the right way round,
    // reporting it only if that changed it.
    SetSelRect(GetSelRect());
    RestartPickTimer(true);
}

void TScreenForm::ActionListExecute(QAction* action) {
    // The action's own shortcut says which key and modifiers were pressed; when KeySelection gives
    // no rectangle, nothing is stored or repainted.
    const QKeyCombination key = action->shortcut()[0];
    if (const std::optional<TRect> moved =
            KeySelection(FSelRect, key.key(), key.keyboardModifiers())) {
        SetSelRect(*moved);
        DrawOverlay();
    }
}

TRect TScreenForm::GetWinRectFromPoint() {
    const QPoint global = QCursor::pos();
    const std::optional<QRect> r =
        tandrel::desktop::PickRectAt(global, static_cast<std::uint32_t>(winId()));
    if (!r)
        return FSelRect;
    // Screen to overlay coordinates: the overlay covers the primary screen.
    const QRect local = r->translated(-geometry().topLeft());
    return TRect{local.left(), local.top(), local.left() + local.width(),
                 local.top() + local.height()};
}

void TScreenForm::OnPickTimer() {
    // The new rectangle is stored and reported but not drawn here; it shows at the next compose.
    SetSelRect(GetWinRectFromPoint());
}
