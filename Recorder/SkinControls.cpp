/*
 * Two widgets shared by the dialogs. TColorButton keeps a colour as a Windows value and shows it
 * as a swatch icon. Clicking it opens either a menu with an automatic entry or the colour dialog,
 * and SetColor repaints and emits ColorChanged only when the value actually changes. TTrackEdit
 * keeps a slider and a spin box on one range in step, and it emits ValueChanged once for each
 * change made in either control.
 */
#include "SkinControls.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

QColor ColorFromWindows(int Value) {
    // The red channel is the lowest byte: 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
    // Bits above 23 are ignored.
    return QColor(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF);
}

int WindowsFromColor(const QColor& Color) {
    return Color.red() | (Color.green() << 8) | (Color.blue() << 16);
}

TColorButton::TColorButton(QWidget* parent) : QPushButton(parent) {
    // With autoDefault off, Enter in a dialog goes to its default button rather than opening the
    // colour menu.
    setAutoDefault(false);
    setIconSize(QSize(28, 12));
    connect(this, &QPushButton::clicked, this, &TColorButton::choose);
    repaintSwatch();
}

void TColorButton::SetColor(int Value) {
    // The swatch is repainted even when the value is the same, but ColorChanged fires only on a
    // real change.
    const bool changed = Value != m_color;
    m_color = Value;
    repaintSwatch();
    if (changed)
        emit ColorChanged(Value);
}

void TColorButton::SetAutomaticColor(int Value) {
    m_automatic = Value;
    repaintSwatch();
}

void TColorButton::choose() {
    // A negative automatic value means there is no automatic entry, so the menu is skipped.
    if (m_automatic < 0) {
        chooseOther();
        return;
    }
    QMenu menu(this);
    QAction* automatic = menu.addAction(QStringLiteral("Automatic"));
    automatic->setCheckable(true);
    // The automatic entry shows as checked while the colour equals the automatic value.
    automatic->setChecked(m_color == m_automatic);
    QAction* other = menu.addAction(QStringLiteral("More Colors ..."));
    // The menu opens just below the button. exec returns null when it is dismissed, which matches
    // neither action, so nothing changes.
    QAction* picked = menu.exec(mapToGlobal(QPoint(0, height())));
    if (picked == automatic)
        SetColor(m_automatic);
    else if (picked == other)
        chooseOther();
}

void TColorButton::chooseOther() {
    // The automatic value is not a colour the user picked, so the dialog starts from white
    // instead.
    const QColor start = m_color == m_automatic ? QColor(Qt::white) : ColorFromWindows(m_color);
    const QColor chosen = QColorDialog::getColor(start, this);
    if (chosen.isValid())
        SetColor(WindowsFromColor(chosen));
}

void TColorButton::repaintSwatch() {
    // Only a button with an automatic value (>= 0) can draw the crossed-out frame.
    const bool automatic = m_automatic >= 0 && m_color == m_automatic;
    QPixmap swatch(iconSize());
    swatch.fill(Qt::transparent);
    QPainter p(&swatch);
    p.setPen(QColor(90, 90, 90));
    if (automatic) {
        // No colour: a crossed-out frame.
        p.setBrush(Qt::NoBrush);
        // The rectangle is shrunk by one pixel so that its outline falls inside the pixmap.
        p.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
        p.drawLine(0, swatch.height() - 1, swatch.width() - 1, 0);
    } else {
        p.setBrush(ColorFromWindows(m_color));
        p.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    }
    p.end();
    setIcon(QIcon(swatch));
    setToolTip(automatic ? QStringLiteral("Automatic") : ColorFromWindows(m_color).name());
}

TTrackEdit::TTrackEdit(int Minimum, int Maximum, QWidget* parent)
    : QWidget(parent), m_slider(new QSlider(Qt::Horizontal, this)), m_edit(new QSpinBox(this)) {
    m_slider->setRange(Minimum, Maximum);
    m_edit->setRange(Minimum, Maximum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_slider, 1);
    row->addWidget(m_edit);
    // Each lambda blocks the other control while setting it. Without the blocker, the other
    // control's own valueChanged would echo back and ValueChanged would be emitted twice.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        const QSignalBlocker block(m_edit);
        m_edit->setValue(v);
        emit ValueChanged(v);
    });
    connect(m_edit, &QSpinBox::valueChanged, this, [this](int v) {
        const QSignalBlocker block(m_slider);
        m_slider->setValue(v);
        emit ValueChanged(v);
    });
}

int TTrackEdit::Value() const {
    return m_edit->value();
}

void TTrackEdit::SetValue(int Value) {
    // This goes through the spin box, which clamps the value to the range; its valueChanged then
    // moves the slider and emits ValueChanged, but only when the value differs.
    m_edit->setValue(Value);
}
