#include "QuillmoorVideoCapture_Main.h"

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
