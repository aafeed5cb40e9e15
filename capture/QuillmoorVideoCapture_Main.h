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

protected:
    void RepaintPanel() override;
};
