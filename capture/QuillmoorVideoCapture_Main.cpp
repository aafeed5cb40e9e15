#include "QuillmoorVideoCapture_Main.h"

#include "qm_codec_dialog.h"

#include <QPalette>

TQMVideoCapture::TQMVideoCapture(QWidget* Owner, std::unique_ptr<TQMEnumerator> enumerator)
    : QWidget(Owner), TQMCaptureEngine(std::move(enumerator)) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    // A panel left without a size by its owner still shows a preview.
    if (width() < 5 && height() < 5)
        resize(40, 40);
}

TQMVideoCapture::~TQMVideoCapture() = default;

void TQMVideoCapture::RepaintPanel() {
    update();
}

quintptr TQMVideoCapture::PreviewWindow() {
    // A panel that has no native window yet gets one now.
    return static_cast<quintptr>(winId());
}

bool TQMVideoCapture::Video_Codec_HasDialog(const QString& CodecName, int Kind) const {
    return QMVideoCodecHasDialog(CodecName, Kind);
}

void TQMVideoCapture::Video_Codec_ShowDialog(const QString& CodecName, int Kind) {
    // Shown without an owner window, as every codec dialog is.
    QMVideoCodecShowDialog(CodecName, Kind, nullptr);
}
