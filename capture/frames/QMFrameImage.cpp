#include "QMFrameImage.h"

#include "GifWriter.h"
#include "graph/GstRef.h"
#include "qm_ds_adds_cap.h"

#include <QImageWriter>
#include <QSaveFile>

#include <gst/video/video.h>

#include <climits>
#include <cmath>
#include <memory>

namespace tandrel {

namespace {

struct ConverterDeleter {
    void operator()(GstVideoConverter* c) const { gst_video_converter_free(c); }
};
using ConverterPtr = std::unique_ptr<GstVideoConverter, ConverterDeleter>;

// A video frame mapped for as long as it lives.
class MappedFrame {
public:
    MappedFrame(const GstVideoInfo* info, GstBuffer* buffer, GstMapFlags flags)
        : mapped_(gst_video_frame_map(&frame_, info, buffer, flags)) {}
    ~MappedFrame() {
        if (mapped_)
            gst_video_frame_unmap(&frame_);
    }
    MappedFrame(const MappedFrame&) = delete;
    MappedFrame& operator=(const MappedFrame&) = delete;

    explicit operator bool() const { return mapped_; }
    GstVideoFrame* get() { return &frame_; }

private:
    GstVideoFrame frame_{};
    bool mapped_;
};

// Nearest integer with halves going to the even neighbour, whatever the
// floating-point rounding mode is.
double RoundHalfEven(double v) {
    if (std::fabs(v - std::trunc(v)) == 0.5)
        return 2.0 * std::round(v / 2.0);
    return std::round(v);
}

bool ZoomedSide(int side, double ratio, int& zoomed) {
    const double v = RoundHalfEven(double(side) * ratio);
    if (!(v < double(INT_MAX)))
        return false;
    zoomed = v < 1 ? 1 : int(v);
    return true;
}

bool WriteGif(const QImage& picture, QSaveFile& file) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const std::vector<std::uint8_t> bytes =
        gif::EncodeGif(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine());
    if (bytes.empty() || !file.open(QIODevice::WriteOnly))
        return false;
    const auto size = static_cast<qint64>(bytes.size());
    return file.write(reinterpret_cast<const char*>(bytes.data()), size) == size;
}

} // namespace

QImage QMFrameToImage(GstBuffer* buffer, const GstCaps* caps) {
    if (!buffer || !caps || !gst_caps_is_fixed(caps))
        return {};
    GstVideoInfo in;
    if (!gst_video_info_from_caps(&in, caps))
        return {};
    // Compressed video parses as "encoded" but has no pixels to convert.
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&in);
    if (format == GST_VIDEO_FORMAT_UNKNOWN || format == GST_VIDEO_FORMAT_ENCODED)
        return {};
    const int width = GST_VIDEO_INFO_WIDTH(&in);
    const int height = GST_VIDEO_INFO_HEIGHT(&in);
    if (width < 1 || height < 1)
        return {};

    // Maps through the buffer's video meta when it has one, else checks the
    // buffer holds a whole frame.
    MappedFrame source(&in, buffer, GST_MAP_READ);
    if (!source)
        return {};

    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        return {};
    GstVideoInfo out;
    if (!gst_video_info_set_format(&out, GST_VIDEO_FORMAT_RGB, guint(width), guint(height)))
        return {};
    // The converter changes the layout only and refuses a frame whose rate or
    // interlacing differs on the two sides; a frame from a camera has both.
    GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in);
    GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in);
    GST_VIDEO_INFO_INTERLACE_MODE(&out) = GST_VIDEO_INFO_INTERLACE_MODE(&in);
    // Converting straight into the image: its rows, not the video library's.
    out.stride[0] = int(image.bytesPerLine());
    out.size = gsize(image.sizeInBytes());
    gst::BufferRef target = gst::BufferRef::adopt(gst_buffer_new_wrapped_full(
        GstMemoryFlags(0), image.bits(), out.size, 0, out.size, nullptr, nullptr));
    MappedFrame destination(&out, target.get(), GST_MAP_WRITE);
    if (!destination)
        return {};

    const ConverterPtr converter(gst_video_converter_new(&in, &out, nullptr));
    if (!converter)
        return {};
    gst_video_converter_frame(converter.get(), source.get(), destination.get());
    return image;
}

bool QMSaveFrameImage(const QImage& frame, const QString& fileName, int format, int quality,
                      double zoomRatio) {
    static const char* const kMimeTypes[] = {"image/bmp", "image/jpeg", "image/png", "image/gif",
                                             "image/tiff"};
    if (format < QM_FRAME_BMP || format > QM_FRAME_TIFF || frame.isNull() || fileName.isEmpty() ||
        std::isnan(zoomRatio))
        return false;

    const bool zoom = !(zoomRatio > 0.99998 && zoomRatio < 1.00001);
    QImage picture = frame;
    if (zoom) {
        int width = 0;
        int height = 0;
        if (!ZoomedSide(frame.width(), zoomRatio, width) ||
            !ZoomedSide(frame.height(), zoomRatio, height))
            return false;
        picture = frame.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (picture.isNull())
            return false;
    }

    // Until commit the bytes go to a temporary beside the target, which an
    // uncommitted QSaveFile removes.
    QSaveFile file(fileName);
    if (format == QM_FRAME_GIF)
        return WriteGif(picture, file) && file.commit();

    QByteArray writerFormat;
    if (GetEncoderClsid(QString::fromLatin1(kMimeTypes[format]), &writerFormat) < 0)
        return false;
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, writerFormat);
    if (zoom && format == QM_FRAME_JPEG)
        writer.setQuality(quality);
    return writer.write(picture) && file.commit();
}

} // namespace tandrel
