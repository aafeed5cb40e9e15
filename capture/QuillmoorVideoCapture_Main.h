#pragma once
// The capture component: a borderless black panel (the preview surface)
// carrying the engine's properties, lists, operations and events.

#include "QMCaptureEngine.h"

#include <QWidget>

class TQMVideoCapture : public QWidget, public TQMCaptureEngine {
    Q_OBJECT
public:
    explicit TQMVideoCapture(QWidget* Owner = nullptr,
                             std::unique_ptr<TQMEnumerator> enumerator = nullptr);
    ~TQMVideoCapture() override;

    // Codec dialogs of the video compressors; the host uses kinds 0 and 4.
    bool Video_Codec_HasDialog(const QString& CodecName, int Kind) const;
    void Video_Codec_ShowDialog(const QString& CodecName, int Kind);

protected:
    void RepaintPanel() override;
    // The panel is the preview surface.
    quintptr PreviewWindow() override;
};
