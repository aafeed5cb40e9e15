#include "QuillmoorVideoCapture_Main.h"

#include "preview/PreviewKeys.h"
#include "preview/QMVideoWindow.h"
#include "qm_codec_dialog.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>

// Where the sink draws: a native window exactly the picture's size, painted by
// nobody else, on a black stage (the panel, or a full-screen window). Its mouse
// buttons and keys go to the stage, as Qt hands unhandled events to the parent.
class TQMVideoSurface : public QWidget {
public:
    TQMVideoSurface(TQMVideoCapture* panel, QWidget* stage) : QWidget(stage), m_Panel(panel) {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
    }
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (TQMVideoWindow* renderer = m_Panel->PreviewRenderer())
            renderer->Expose();
    }

private:
    TQMVideoCapture* m_Panel;
};

// The black window a full-screen preview is shown on, without a pointer. Its
// mouse buttons and keys are the panel's events.
class TQMFullScreenStage : public QWidget {
public:
    explicit TQMFullScreenStage(TQMVideoCapture* panel)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          m_Panel(panel) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::black);
        setPalette(pal);
        setAutoFillBackground(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::BlankCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        m_Panel->RaiseMouse(e, TQMVideoCapture::Press::Down);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        m_Panel->RaiseMouse(e, TQMVideoCapture::Press::Up);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        m_Panel->RaiseMouse(e, TQMVideoCapture::Press::DoubleClick);
    }
    void keyPressEvent(QKeyEvent* e) override { m_Panel->RaiseKey(e, true); }
    void keyReleaseEvent(QKeyEvent* e) override { m_Panel->RaiseKey(e, false); }

private:
    TQMVideoCapture* m_Panel;
};

TQMVideoCapture::TQMVideoCapture(QWidget* Owner, std::unique_ptr<TQMEnumerator> enumerator)
    : QWidget(Owner), TQMCaptureEngine(std::move(enumerator)) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    // Keys reach the panel once it is clicked; it is no tab stop.
    setFocusPolicy(Qt::ClickFocus);
    // A panel left without a size by its owner still shows a preview.
    if (width() < 5 && height() < 5)
        resize(40, 40);
}

TQMVideoCapture::~TQMVideoCapture() {
    // The graph goes while the windows it draws on are still there.
    FinishRunNow();
}

bool TQMVideoCapture::Video_Codec_HasDialog(const QString& CodecName, int Kind) const {
    return QMVideoCodecHasDialog(CodecName, Kind);
}

void TQMVideoCapture::Video_Codec_ShowDialog(const QString& CodecName, int Kind) {
    // Shown without an owner window, as every codec dialog is.
    QMVideoCodecShowDialog(CodecName, Kind, nullptr);
}

QWidget* TQMVideoCapture::PreviewSurface() const {
    if (m_FullStage && m_FullStage->isVisible())
        return m_FullSurface.get();
    return m_Surface && m_Surface->isVisible() ? m_Surface.get() : nullptr;
}

quintptr TQMVideoCapture::PreviewWindow() {
    // The surface is made now and shown once the renderer is placed.
    if (!m_Surface)
        m_Surface = std::make_unique<TQMVideoSurface>(this, this);
    return static_cast<quintptr>(m_Surface->winId());
}

void TQMVideoCapture::RepaintPanel() {
    // The graph is gone: its windows are hidden and the panel is black again.
    LeaveFullScreen();
    if (m_Surface)
        m_Surface->hide();
    m_Placement = {};
    update();
}

void TQMVideoCapture::Video_Renderer_Update() {
    try {
        m_PlacedPanel = size();
        PlacePreview(false);
    } catch (...) {
    }
}

void TQMVideoCapture::PreviewVideoSizeChanged(QSize) {
    // The set-up waited for the pictures' size; it is completed on the UI thread.
    QMetaObject::invokeMethod(
        this,
        [this] {
            try {
                PlacePreview(false);
            } catch (...) {
            }
        },
        Qt::QueuedConnection);
}

void TQMVideoCapture::PlacePreview(bool live) {
    TQMVideoWindow* renderer = PreviewRenderer();
    const TQMVideoRenderer kind = PreviewRendererKind();
    if (!renderer || !m_Surface || kind == VR_NONE)
        return;
    // The Video Renderer's window moves only when the host asks (Video_Renderer_Update);
    // VMR-9 and EVR follow the panel.
    if (live && kind == VR_VideoRenderer)
        return;
    const QSize panel = kind == VR_VideoRenderer ? m_PlacedPanel : size();
    QScreen* screen = kind == VR_EVR && window()->screen() ? window()->screen()
                                                           : QGuiApplication::primaryScreen();
    const QRect display = screen ? screen->geometry() : QRect();
    const TQMVideoPlacement p = QMPlaceVideo(kind, panel, display.size(), renderer->VideoSize(),
                                             Screen_FullScreen, Screen_Stretch);
    // The surface is the picture; the stage around it is black.
    if (p.FullScreen) {
        if (!m_FullStage) {
            m_FullStage = std::make_unique<TQMFullScreenStage>(this);
            m_FullSurface = std::make_unique<TQMVideoSurface>(this, m_FullStage.get());
        }
        m_FullStage->setGeometry(display);
        m_FullSurface->setGeometry(p.Picture);
        m_FullStage->show();
        m_FullStage->raise();
        m_FullSurface->show();
        renderer->SetWindowHandle(static_cast<quintptr>(m_FullSurface->winId()));
        m_Surface->hide();
        if (kind == VR_EVR) {
            m_FullStage->activateWindow();
            m_FullStage->setFocus();
        }
    } else {
        m_Surface->setGeometry(p.Picture);
        m_Surface->show();
        renderer->SetWindowHandle(static_cast<quintptr>(m_Surface->winId()));
        LeaveFullScreen();
    }
    renderer->SetTarget(p.Picture.size(), false);
    renderer->SetFlip(Screen_Flip_Horizontal, Screen_Flip_Vertical);
    renderer->Expose();
    m_Placement = p;
}

void TQMVideoCapture::LeaveFullScreen() {
    if (m_FullStage)
        m_FullStage->hide();
}

void TQMVideoCapture::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    try {
        PlacePreview(true);
    } catch (...) {
    }
}

void TQMVideoCapture::RaiseMouse(QMouseEvent* event, Press press) {
    TQMMouseEvent* handlers[3][3] = {
        {&OnMouseLeftDown, &OnMouseLeftUp, &OnMouseLeftDoubleClick},
        {&OnMouseRightDown, &OnMouseRightUp, &OnMouseRightDoubleClick},
        {&OnMouseMiddleDown, &OnMouseMiddleUp, &OnMouseMiddleDoubleClick}};
    int button = -1;
    switch (event->button()) {
    case Qt::LeftButton:
        button = 0;
        break;
    case Qt::RightButton:
        button = 1;
        break;
    case Qt::MiddleButton:
        button = 2;
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
    const TQMMouseEvent& handler = *handlers[button][int(press)];
    if (!handler)
        return;
    const QPoint at = event->position().toPoint();
    const Qt::KeyboardModifiers m = event->modifiers();
    try {
        handler(at.x(), at.y(), m.testFlag(Qt::ControlModifier), m.testFlag(Qt::ShiftModifier),
                m.testFlag(Qt::AltModifier));
    } catch (...) {
    }
}

void TQMVideoCapture::RaiseKey(QKeyEvent* event, bool down) {
    event->accept();
    // A held key repeats its key-down alone.
    if (!down && event->isAutoRepeat())
        return;
    const TQMKeyDown& handler = down ? OnKeyDown : OnKeyUp;
    if (!handler)
        return;
    const int code = QMVirtualKey(event->key(), event->modifiers().testFlag(Qt::KeypadModifier));
    try {
        handler(QChar(char16_t(code & 0xFF)), std::max(1, event->count()));
    } catch (...) {
    }
}

void TQMVideoCapture::mousePressEvent(QMouseEvent* event) {
    RaiseMouse(event, Press::Down);
}

void TQMVideoCapture::mouseReleaseEvent(QMouseEvent* event) {
    RaiseMouse(event, Press::Up);
}

void TQMVideoCapture::mouseDoubleClickEvent(QMouseEvent* event) {
    RaiseMouse(event, Press::DoubleClick);
}

void TQMVideoCapture::keyPressEvent(QKeyEvent* event) {
    RaiseKey(event, true);
}

void TQMVideoCapture::keyReleaseEvent(QKeyEvent* event) {
    RaiseKey(event, false);
}
