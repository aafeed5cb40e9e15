/*
 * Walks a shown window's visible child widgets recursively and gathers text faults. A fault is
 * reported for a child outside its parent's rectangle, a child smaller than the size neededSize
 * computes for its text, an item view showing its vertical scroll bar, and each pair of siblings
 * whose geometries intersect. Combo boxes, spin boxes, item views and key sequence edits are
 * checked themselves, but their own children are not visited. Each fault names widgets by object
 * name, or by class name when no object name is set.
 */
#pragma once
// Finds controls of a shown window that leave their parent, overlap a sibling
// or are too small for their text. The insides of compound controls (lists,
// spin boxes) are theirs and not looked into.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QScrollBar>
#include <QSpinBox>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

namespace layout_faults {

inline QString nameOf(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

// The room a control needs to show its text whole.
inline QSize neededSize(QWidget* w) {
    // The combo's current text size goes through the style's sizeFromContents, so the frame and
    // arrow are added to the text's width and height.
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        const QFontMetrics fm = combo->fontMetrics();
        const QSize text(fm.horizontalAdvance(combo->currentText()), fm.height());
        return combo->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, text, combo);
    }
    // A word-wrapping label needs only its minimum width, plus the height its text takes at the
    // width the label has now.
    if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap())
        return {label->minimumSizeHint().width(), label->heightForWidth(label->width())};
    if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QSpinBox*>(w))
        return w->sizeHint();
    // Any other widget is judged against its minimumSizeHint.
    return w->minimumSizeHint();
}

inline void collect(QWidget* parent, QStringList& faults) {
    QList<QWidget*> shown;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Top-level windows and hidden children are skipped. Because they never enter `shown`,
        // they are also left out of the overlap check.
        if (!w || w->isWindow() || !w->isVisible())
            continue;
        shown << w;
        // Child geometry is in parent coordinates, so it is compared with parent->rect(), which
        // starts at 0,0.
        if (!parent->rect().contains(w->geometry()))
            faults << nameOf(w) + QStringLiteral(" leaves ") + nameOf(parent);
        const QSize need = neededSize(w);
        if (w->width() < need.width() || w->height() < need.height())
            faults << QStringLiteral("%1 is %2x%3, needs %4x%5")
                          .arg(nameOf(w))
                          .arg(w->width())
                          .arg(w->height())
                          .arg(need.width())
                          .arg(need.height());
        if (auto* list = qobject_cast<QAbstractItemView*>(w);
            list && list->verticalScrollBar()->isVisible())
            faults << nameOf(w) + QStringLiteral(" scrolls");
        if (!qobject_cast<QComboBox*>(w) && !qobject_cast<QAbstractSpinBox*>(w) &&
            !qobject_cast<QAbstractItemView*>(w) && !qobject_cast<QKeySequenceEdit*>(w))
            collect(w, faults);
    }
    // Each unordered pair of visible siblings is compared once. Rectangles that only share an
    // edge, such as x 0–9 and x 10–19, do not intersect and are not reported.
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                faults << nameOf(shown[i]) + QStringLiteral(" overlaps ") + nameOf(shown[j]);
}

} // namespace layout_faults
