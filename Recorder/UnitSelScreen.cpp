/*
 * Builds the region selection form. On top of the selection overlay it places a floating toolbar
 * panel whose caption shows the selection's corners and which follows the selection unless pinned.
 * The overlay reports selection changes and window-picking changes through callbacks set in
 * FormCreate, and each one ends in UpdateToolbar. UpdateToolbar swaps the pin and picking icons,
 * hides or places the panel and redraws. Record and Preview end the modal run with a result, while
 * New, Find Window and Stay On Top change state and refresh.
 */
#include "UnitSelScreen.h"

#include "MLang.h"
#include "SelectionGeometry.h"

#include <QBitmap>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <functional>

namespace {

// Height of the caption bar. It is also the whole panel's height when rolled up, and it sizes the
// caption buttons (17 by 17 pixels).
constexpr int kCaptionHeight = 21;

// A panel with a caption bar that drags it around its parent, and roll-up
// and close buttons; the caption text is the panel's window title.
class TSelToolPanel : public QFrame {
public:
    // The bar starts zero wide and resizeEvent stretches it. onClose runs when the x button is
    // clicked. Filters on the bar and the label let a press on either start a drag.
    TSelToolPanel(QWidget* parent, std::function<void()> onClose) : QFrame(parent) {
        setFrameShape(QFrame::Box);
        setAutoFillBackground(true);
        bar = new QWidget(this);
        bar->setObjectName(QStringLiteral("spsPnlCaption"));
        bar->setGeometry(0, 0, 0, kCaptionHeight);
        bar->setAutoFillBackground(true);
        QPalette p = bar->palette();
        p.setColor(QPalette::Window, QColor(0, 96, 160));
        p.setColor(QPalette::WindowText, Qt::white);
        bar->setPalette(p);
        caption = new QLabel(bar);
        rollUp = new QToolButton(bar);
        rollUp->setText(QStringLiteral("^"));
        rollUp->setAutoRaise(true);
        rollUp->setFixedSize(kCaptionHeight - 4, kCaptionHeight - 4);
        close = new QToolButton(bar);
        close->setText(QStringLiteral("x"));
        close->setAutoRaise(true);
        close->setFixedSize(kCaptionHeight - 4, kCaptionHeight - 4);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(4, 0, 2, 0);
        row->setSpacing(2);
        row->addWidget(caption, 1);
        row->addWidget(rollUp);
        row->addWidget(close);
        bar->installEventFilter(this);
        caption->installEventFilter(this);
        QObject::connect(close, &QToolButton::clicked, this, std::move(onClose));
        // Rolling up hides every child widget except the bar and shrinks the panel to the caption
        // height. Unrolling shows them again at fullHeight, which stays 0 until SetFullHeight is
        // called.
        QObject::connect(rollUp, &QToolButton::clicked, this, [this] {
            rolled = !rolled;
            for (QObject* o : children())
                if (auto* w = qobject_cast<QWidget*>(o); w && w != bar)
                    w->setVisible(!rolled);
            resize(width(), rolled ? kCaptionHeight : fullHeight);
        });
    }

    // Remembers the height to restore after unrolling and applies it now.
    void SetFullHeight(int h) {
        fullHeight = h;
        resize(width(), h);
    }

protected:
    // Keeps the caption bar spanning the panel's full width after every resize.
    void resizeEvent(QResizeEvent* e) override {
        bar->setGeometry(0, 0, width(), kCaptionHeight);
        QFrame::resizeEvent(e);
    }
    // The label mirrors the window title, so calling setWindowTitle on the panel is how its
    // caption text changes.
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::WindowTitleChange)
            caption->setText(windowTitle());
        QFrame::changeEvent(e);
    }
    // Only presses on the bar or its label drag the panel; the roll-up and close buttons are not
    // filtered, so their clicks reach them. The cast is dereferenced only in the mouse cases.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != bar && watched != caption)
            return false;
        auto* m = static_cast<QMouseEvent*>(e);
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            if (m->button() == Qt::LeftButton) {
                // Stores the difference between the pointer's global position and the panel's
                // position; each move subtracts it again, so the grab point stays under the
                // pointer.
                dragFrom = m->globalPosition().toPoint() - pos();
                dragging = true;
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (dragging) {
                move(m->globalPosition().toPoint() - dragFrom);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            // A release ends the drag but is not consumed.
            dragging = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget* bar = nullptr;
    QLabel* caption = nullptr;
    QToolButton* rollUp = nullptr;
    QToolButton* close = nullptr;
    bool rolled = false;
    bool dragging = false;
    int fullHeight = 0;
    QPoint dragFrom;
};

// Places a flat button at a fixed rectangle, with no layout, showing a 32 by 32 icon above its
// text.
QToolButton* addButton(QWidget* panel, const char* name, const QString& caption,
                       const QRect& place) {
    auto* b = new QToolButton(panel);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(32, 32));
    b->setAutoRaise(true);
    b->setGeometry(place);
    return b;
}

// The move picture: its bottom-left pixel's colour is see-through.
QPixmap transparentGlyph(const QString& resource) {
    // A missing or unreadable resource gives an empty pixmap, so img1 shows nothing.
    const QImage image(resource);
    if (image.isNull())
        return QPixmap();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setMask(QBitmap::fromImage(
        image.createMaskFromColor(image.pixel(0, image.height() - 1), Qt::MaskInColor)));
    return pixmap;
}

} // namespace

TfrmSelScreen::TfrmSelScreen(QWidget* owner) : TScreenForm(owner) {
    CreateControls();
    FormCreate();
}

TfrmSelScreen::~TfrmSelScreen() = default;

void TfrmSelScreen::CreateControls() {
    setObjectName(QStringLiteral("frmSelScreen"));
    setWindowTitle(QStringLiteral("Select Window"));
    setCursor(Qt::CrossCursor);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    // The order fixes the indexes used later: 0 to 2 go to Record, Preview and New, 3 or 4 follow
    // the pin state, and 5 or 6 follow window picking. A missing resource yields a null pixmap.
    for (const char* name :
         {"Record", "Preview", "New", "topmost1", "topmost2", "SearchWindow", "SearchWindowNo"})
        spsIlSel.append(QPixmap(QStringLiteral(":/selscreen/%1.png").arg(QLatin1String(name))));

    img1 = new QLabel(this);
    img1->setObjectName(QStringLiteral("img1"));
    img1->hide();
    FGlyph = transparentGlyph(QStringLiteral(":/selscreen/move.bmp"));
    img1->setPixmap(FGlyph);

    auto* panel = new TSelToolPanel(this, [this] { spsPnlClose(); });
    spsPnl = panel;
    spsPnl->setObjectName(QStringLiteral("spsPnl"));
    spsPnl->resize(369, 85);
    // Lets rolling up and down restore the 85 pixel height.
    panel->SetFullHeight(85);
    spsPnl->hide();
    // Five buttons in a row under the caption bar.
    const int top = kCaptionHeight + 7;
    // Buttons sit at x 9, 70 and 131, each 55 wide with a 6 pixel gap; the last two are wider to
    // fit their captions.
    btnStart = addButton(spsPnl, "btnStart", QStringLiteral("Record"), QRect(9, top, 55, 50));
    btnStart->setIcon(spsIlSel.value(0));
    btnPreview = addButton(spsPnl, "btnPreview", QStringLiteral("Preview"), QRect(70, top, 55, 50));
    btnPreview->setIcon(spsIlSel.value(1));
    btnClear = addButton(spsPnl, "btnClear", QStringLiteral("New"), QRect(131, top, 55, 50));
    btnClear->setIcon(spsIlSel.value(2));
    btnFindWindow =
        addButton(spsPnl, "btnFindWindow", QStringLiteral("Find Window"), QRect(192, top, 80, 50));
    btnFindWindow->setToolTip(QStringLiteral("Enable/Disable Find Window Automatically"));
    spsBtnStopMove =
        addButton(spsPnl, "spsBtnStopMove", QStringLiteral("Stay On Top"), QRect(278, top, 81, 50));
    spsBtnStopMove->setToolTip(QStringLiteral("Enable/Disable Move Toolbar"));

    spsBtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    spsBtnCancel->setObjectName(QStringLiteral("spsBtnCancel"));
    spsBtnCancel->setAutoDefault(false);

    connect(btnStart, &QToolButton::clicked, this, &TfrmSelScreen::btnStartClick);
    connect(btnPreview, &QToolButton::clicked, this, &TfrmSelScreen::btnPreviewClick);
    connect(btnClear, &QToolButton::clicked, this, &TfrmSelScreen::btnClearClick);
    connect(btnFindWindow, &QToolButton::clicked, this, &TfrmSelScreen::btnFindWindowClick);
    connect(spsBtnStopMove, &QToolButton::clicked, this, &TfrmSelScreen::spsBtnStopMoveClick);
    connect(spsBtnCancel, &QPushButton::clicked, this, &TfrmSelScreen::reject);
}

void TfrmSelScreen::FormCreate() {
    // Translation skips the toolbar panel and the hidden cancel button.
    MLang = new TMLang(this, QStringLiteral("TfrmSelScreen"));
    MLang->setObjectName(QStringLiteral("MLang"));
    MLang->SetStringProperties({QStringLiteral("Caption")});
    MLang->SetStringsProperties({QStringLiteral("Tabs"), QStringLiteral("Items")});
    MLang->SetIgnoreControls({QStringLiteral("spsPnl"), QStringLiteral("spsBtnCancel")});
    MLang->SetAutoCreateMode(true);
    MLang->SetFontPropertyNames(
        {QStringLiteral("DefaultFont"), QStringLiteral("Font"), QStringLiteral("DefItemFont"),
         QStringLiteral("ListBoxDefaultCaptionFont"), QStringLiteral("ListBoxDefaultFont")});
    MLang->Activate();

    // GlyphMove points into this form's own FGlyph, so it stays valid as long as the form lives.
    GlyphMove = &FGlyph;
    // Every selection change retitles the panel and refreshes the toolbar; toggling window picking
    // refreshes it too.
    OnSelectRectChange = [this](QObject* Sender, const TRect& rcNew) {
        SelectRectChanged(Sender, rcNew);
    };
    OnEnableWinRectFromPointChange = [this](QObject*) { UpdateToolbar(); };
    FToolbarPinned = false;
    // Never seen, yet Esc reaches it.
    spsBtnCancel->move(-1, -1);
    spsBtnCancel->resize(0, 0);
    // Sets both toggle icons before the first show and hides or places the panel for whatever
    // selection exists.
    UpdateToolbar();
}

void TfrmSelScreen::UpdateToolbar() {
    spsBtnStopMove->setIcon(spsIlSel.value(FToolbarPinned ? 4 : 3));
    btnFindWindow->setIcon(spsIlSel.value(EnableWinRectFromPoint() ? 5 : 6));
    const TRect s = GetSelRect();
    // A selection with zero or negative width or height hides the panel, unless it is pinned.
    if (s.Width() <= 0 || s.Height() <= 0) {
        if (!FToolbarPinned)
            spsPnl->hide();
        return;
    }
    // A pinned panel stays where the user dragged it; it gets no placement and no DrawOverlay
    // call.
    if (FToolbarPinned) {
        spsPnl->show();
        return;
    }
    spsPnl->show();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, the form's own size bounds the placement.
    const QSize screenSize = screen ? screen->size() : size();
    spsPnl->move(PlaceToolbar(s, spsPnl->pos(), spsPnl->size(), screenSize));
    if (EnableWinRectFromPoint()) {
        spsPnl->hide();
        spsPnl->show();
    }
    DrawOverlay();
}

void TfrmSelScreen::reject() {
    done(mrCancel);
}

void TfrmSelScreen::btnStartClick() {
    const TRect s = GetSelRect();
    // For example, a selection 0 wide and 40 high ends with Cancel, not Ok.
    done(s.Width() > 0 && s.Height() > 0 ? mrOk : mrCancel);
}

void TfrmSelScreen::btnPreviewClick() {
    // The caller compares against mrRetry to start a preview.
    done(mrRetry);
}

void TfrmSelScreen::btnClearClick() {
    ClearSelection();
    // Refreshes so the toolbar matches the selection left after clearing.
    UpdateToolbar();
}

void TfrmSelScreen::btnFindWindowClick() {
    SetEnableWinRectFromPoint(!EnableWinRectFromPoint());
    UpdateToolbar();
}

void TfrmSelScreen::spsBtnStopMoveClick() {
    FToolbarPinned = !FToolbarPinned;
    UpdateToolbar();
}

void TfrmSelScreen::spsPnlClose() {
    setResult(mrNone);
    close();
}

void TfrmSelScreen::SelectRectChanged(QObject*, const TRect& rcNew) {
    // The panel caption shows the corners, e.g. "(10 , 20) - (330 , 260)".
    spsPnl->setWindowTitle(QString::asprintf("(%d , %d) - (%d , %d)", rcNew.Left, rcNew.Top,
                                             rcNew.Right, rcNew.Bottom));
    UpdateToolbar();
}
