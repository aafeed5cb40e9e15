#pragma once
// The capture component: a borderless black panel (the preview surface)
// carrying the engine's properties, lists, operations and events.
//
// The preview is drawn on a native child window the size of the picture,
// placed in the panel as the renderer choice says; in full screen, on a black
// window over a whole screen instead. Mouse buttons and keys on the panel, the
// picture or the full-screen window raise the mouse and key events, in the
// panel's (or the full-screen window's) coordinates.

#include "QMCaptureEngine.h"
#include "preview/PreviewGeometry.h"

#include <QWidget>

#include <memory>

class TQMVideoSurface;
class TQMFullScreenStage;

class TQMVideoCapture : public QWidget, public TQMCaptureEngine {
    Q_OBJECT
public:
    explicit TQMVideoCapture(QWidget* Owner = nullptr,
                             std::unique_ptr<TQMEnumerator> enumerator = nullptr);
    ~TQMVideoCapture() override;

    // Codec dialogs of the video compressors; the host uses kinds 0 and 4.
    bool Video_Codec_HasDialog(const QString& CodecName, int Kind) const;
    void Video_Codec_ShowDialog(const QString& CodecName, int Kind);

    void Video_Renderer_Update() override;

    // Where the running preview is drawn now (for hosts that place things
    // over it, and for tests); no window when nothing is drawn.
    TQMVideoPlacement PreviewPlacement() const { return m_Placement; }
    QWidget* PreviewSurface() const;

protected:
    void RepaintPanel() override;
    // The panel is the preview surface.
    quintptr PreviewWindow() override;
    void PreviewVideoSizeChanged(QSize size) override;

    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    friend class TQMVideoSurface;
    friend class TQMFullScreenStage;
    enum class Press { Down, Up, DoubleClick };
    void RaiseMouse(QMouseEvent* event, Press press);
    void RaiseKey(QKeyEvent* event, bool down);
    // Runs the set-up of the renderer in use; `live` for a move or resize of
    // the panel, which only VMR-9 and EVR follow.
    void PlacePreview(bool live);
    void LeaveFullScreen();

    // The surfaces the sink draws on: in the panel, and on the full-screen
    // stage. Each keeps its window while the graph may draw on it.
    std::unique_ptr<TQMVideoSurface> m_Surface;
    std::unique_ptr<TQMFullScreenStage> m_FullStage;
    std::unique_ptr<TQMVideoSurface> m_FullSurface;
    TQMVideoPlacement m_Placement;
    QSize m_PlacedPanel; // the panel's size at the last Video_Renderer_Update
};
