// The last video frame as the host sees it: an RGB picture, and that picture
// saved to a file.
#pragma once

#include <QImage>
#include <QString>

#include <gst/gst.h>

namespace tandrel {

// The `format` numbers of QMSaveFrameImage.
enum QMFrameFileFormat {
    QM_FRAME_BMP = 0,
    QM_FRAME_JPEG = 1,
    QM_FRAME_PNG = 2,
    QM_FRAME_GIF = 3,
    QM_FRAME_TIFF = 4,
};

// The frame as a Format_RGB888 image of its own size, from any raw layout the
// video library knows, honouring the strides a video meta on the buffer gives.
// Null for caps that are not fixed raw video, a buffer too small for them, or
// a failed conversion.
QImage QMFrameToImage(GstBuffer* buffer, const GstCaps* caps);

// Saves `frame` as BMP, JPEG, PNG, GIF or TIFF (`format` 0..4). A zoom ratio
// off 1 (outside 0.99998..1.00001) saves a copy scaled to the rounded size,
// halves to even and at least 1 pixel, without smoothing, and only then gives
// JPEG its `quality`; otherwise the frame is saved as it is with the encoder's
// defaults. False for another format, a null frame, an empty name or a failed
// write; a failed write leaves no file behind.
bool QMSaveFrameImage(const QImage& frame, const QString& fileName, int format, int quality,
                      double zoomRatio);

} // namespace tandrel
