/*
 * Checks two routines. QMFrameToImage is fed a 33x17 picture of eight coloured blocks, built in
 * several GStreamer raw layouts, some with padded rows that a video meta describes. Its result
 * must match the block colours exactly for RGB layouts, and within kYuvTolerance away from block
 * edges for YUV ones; input it cannot convert must give a null image. QMSaveFrameImage is checked
 * by reading files back: the format found from the bytes, lossless round trips, JPEG bytes equal
 * to a direct QImageWriter run on a copy scaled with FastTransformation, half-to-even sizes, and
 * no file left behind when a save fails.
 */
#include "frames/QMFrameImage.h"

#include "graph/GstInit.h"
#include "graph/GstRef.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "TestFiles.h"

using namespace tandrel;

namespace {

// Channels are int, so the differences in the checks below can go negative without wrapping.
struct Rgb {
    int r, g, b;
};

// Eight blocks, every one a different colour from its neighbours: columns
// 0-7, 8-15, 16-23 and 24-32, rows 0-8 and 9-16 of a 33x17 frame.
constexpr int kWidth = 33;
constexpr int kHeight = 17;
const Rgb kBlockColours[] = {{255, 0, 0},     {0, 255, 0}, {0, 0, 255},   {255, 255, 255},
                             {128, 128, 128}, {0, 0, 0},   {255, 255, 0}, {0, 255, 255}};

// The column block is x/8 capped at 3, so columns 24 to 32 share block 3; rows 9 and below add 4.
// For example, (32, 16) gives min(4, 3) + 4 = 7.
int BlockAt(int x, int y) {
    return std::min(x / 8, 3) + (y < 9 ? 0 : 4);
}

Rgb ColourAt(int x, int y) {
    return kBlockColours[BlockAt(x, y)];
}

struct Yuv {
    std::uint8_t y, u, v;
};

// BT.601, studio range: what colorimetry=bt601 means.
Yuv ToYuv(const Rgb& c) {
    // Adds 0.5 and clamps to 0..255 before truncating, which rounds to nearest. White gives Y = 16
    // + 219 = 235 and U = V = 128, because each chroma row of weights sums to zero.
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
    return {byte(16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255),
            byte(128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255),
            byte(128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255)};
}

// Writes the pixel at (x, y) in the layout of `info`; chroma shared by a 2x2
// or 2x1 group takes the colour of the group's first pixel.
void PutPixel(std::uint8_t* data, const GstVideoInfo& info, int x, int y) {
    const Rgb c = ColourAt(x, y);
    // The first byte of a row in a plane, from the offsets and strides in info, so padded strides
    // are followed.
    auto at = [&](int plane, int row) {
        return data + info.offset[plane] + std::size_t(row) * std::size_t(info.stride[plane]);
    };
    const Yuv yuv = ToYuv(c);
    // In the 4:2:0 layouts one chroma sample covers a 2x2 group, and only the group's even-x,
    // even-y pixel writes it.
    const bool chromaSite = x % 2 == 0 && y % 2 == 0;
    switch (GST_VIDEO_INFO_FORMAT(&info)) {
    // Four bytes per pixel; the x byte keeps the 0xa7 fill.
    case GST_VIDEO_FORMAT_BGRx: {
        std::uint8_t* p = at(0, y) + 4 * x;
        p[0] = std::uint8_t(c.b), p[1] = std::uint8_t(c.g), p[2] = std::uint8_t(c.r);
        break;
    }
    case GST_VIDEO_FORMAT_BGR: {
        std::uint8_t* p = at(0, y) + 3 * x;
        p[0] = std::uint8_t(c.b), p[1] = std::uint8_t(c.g), p[2] = std::uint8_t(c.r);
        break;
    }
    case GST_VIDEO_FORMAT_RGB: {
        std::uint8_t* p = at(0, y) + 3 * x;
        p[0] = std::uint8_t(c.r), p[1] = std::uint8_t(c.g), p[2] = std::uint8_t(c.b);
        break;
    }
    // U and V sit in planes 1 and 2 at half width and height: pixel (5, 3) writes its chroma at
    // (2, 1).
    case GST_VIDEO_FORMAT_I420:
        at(0, y)[x] = yuv.y;
        if (chromaSite) {
            at(1, y / 2)[x / 2] = yuv.u;
            at(2, y / 2)[x / 2] = yuv.v;
        }
        break;
    // Plane 1 interleaves U and V, so chroma group x/2 takes byte 2*(x/2) and the byte after it.
    case GST_VIDEO_FORMAT_NV12:
        at(0, y)[x] = yuv.y;
        if (chromaSite) {
            at(1, y / 2)[x / 2 * 2] = yuv.u;
            at(1, y / 2)[x / 2 * 2 + 1] = yuv.v;
        }
        break;
    // Two pixels share four bytes as Y0 U Y1 V: x%2*2 puts Y at byte 0 or 2, and the even pixel
    // writes the shared U and V. Chroma here covers 2x1, so y plays no part.
    case GST_VIDEO_FORMAT_YUY2: {
        std::uint8_t* p = at(0, y) + x / 2 * 4;
        p[x % 2 * 2] = yuv.y;
        if (x % 2 == 0)
            p[1] = yuv.u, p[3] = yuv.v;
        break;
    }
    default:
        // FAIL returns from this function, so an unknown format leaves the pixel unwritten and
        // fails the test.
        FAIL() << "no writer for " << gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info));
    }
}

// A buffer and the caps that describe it, each held by a reference wrapper.
struct Frame {
    gst::BufferRef buffer;
    gst::CapsRef caps;
};

// The block picture in `format`. With `padRight`, rows are that many pixels
// longer than the picture and the buffer carries a video meta saying so.
// With `live`, the caps carry a rate and interlacing, as a camera's do.
Frame MakeFrame(GstVideoFormat format, int padRight, bool live = false) {
    GstVideoInfo info;
    // Fills the unpadded layout: offsets, strides and total size for 33x17.
    gst_video_info_set_format(&info, format, kWidth, kHeight);
    if (live) {
        // 30000/1001 frames per second with interleaved fields; the conversion must still accept
        // these caps.
        GST_VIDEO_INFO_FPS_N(&info) = 30000;
        GST_VIDEO_INFO_FPS_D(&info) = 1001;
        GST_VIDEO_INFO_INTERLACE_MODE(&info) = GST_VIDEO_INTERLACE_MODE_INTERLEAVED;
    }
    // YUV caps name bt601, so the converter uses the matrix and range that ToYuv writes; RGB caps
    // keep their defaults.
    if (GST_VIDEO_INFO_IS_YUV(&info))
        gst_video_colorimetry_from_string(&info.colorimetry, "bt601");
    Frame frame;
    // The caps are taken before alignment, so they describe the plain 33x17 picture; only the
    // buffer's layout and meta show the padding.
    frame.caps = gst::CapsRef::adopt(gst_video_info_to_caps(&info));
    if (padRight) {
        GstVideoAlignment align;
        gst_video_alignment_reset(&align);
        align.padding_right = guint(padRight);
        // Recomputes strides, offsets and size for rows padRight pixels longer, so the allocation
        // below holds the padded layout.
        gst_video_info_align(&info, &align);
    }
    frame.buffer = gst::BufferRef::adopt(gst_buffer_new_allocate(nullptr, info.size, nullptr));
    GstMapInfo map;
    gst_buffer_map(frame.buffer.get(), &map, GST_MAP_WRITE);
    // Padding holds a value no block uses, so reading it shows.
    std::memset(map.data, 0xa7, map.size);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            PutPixel(map.data, info, x, y);
    gst_buffer_unmap(frame.buffer.get(), &map);
    // The meta gives the padded offsets and strides; without it the caps alone imply the tighter
    // default layout, and rows would be read from the wrong places.
    if (padRight)
        gst_buffer_add_video_meta_full(frame.buffer.get(), GST_VIDEO_FRAME_FLAG_NONE, format,
                                       kWidth, kHeight, GST_VIDEO_INFO_N_PLANES(&info), info.offset,
                                       info.stride);
    return frame;
}

// Whether every pixel within two of (x, y) is in the same block: chroma
// subsampling and its resampling filter blur block edges.
bool InsideBlock(int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int nx = std::clamp(x + dx, 0, kWidth - 1);
            const int ny = std::clamp(y + dy, 0, kHeight - 1);
            if (BlockAt(nx, ny) != BlockAt(x, y))
                return false;
        }
    return true;
}

struct ConversionCase {
    GstVideoFormat format;
    int padRight;
    int tolerance; // per channel; RGB layouts must be exact
    bool live = false;
};

// The video library's integer YUV matrices land up to 5 levels off pure
// colours. Reading with the wrong matrix or range is off by 15 or more.
constexpr int kYuvTolerance = 6;

// Each layout unpadded, then four padded by differing amounts, then two live cases. Padded RGB
// cases are exact too, so any slip in stride handling shows as a wrong pixel.
const ConversionCase kConversionCases[] = {
    {GST_VIDEO_FORMAT_BGRx, 0, 0},
    {GST_VIDEO_FORMAT_BGR, 0, 0},
    {GST_VIDEO_FORMAT_RGB, 0, 0},
    {GST_VIDEO_FORMAT_I420, 0, kYuvTolerance},
    {GST_VIDEO_FORMAT_NV12, 0, kYuvTolerance},
    {GST_VIDEO_FORMAT_YUY2, 0, kYuvTolerance},
    {GST_VIDEO_FORMAT_BGRx, 2, 0},
    {GST_VIDEO_FORMAT_BGR, 3, 0},
    {GST_VIDEO_FORMAT_I420, 5, kYuvTolerance},
    {GST_VIDEO_FORMAT_NV12, 7, kYuvTolerance},
    {GST_VIDEO_FORMAT_BGR, 0, 0, true},
    {GST_VIDEO_FORMAT_YUY2, 0, kYuvTolerance, true},
};

class FrameToImage : public ::testing::Test {
protected:
    // Runs once for the suite. Making criticals fatal turns a GStreamer precondition warning into
    // an abort, so the converter must refuse bad caps before any library call can complain.
    static void SetUpTestSuite() {
        gst::EnsureInit();
        // Odd caps are to be turned away before they reach a GStreamer guard.
        g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FATAL_MASK));
    }
};

// For every case the result must be a 33x17 RGB888 image whose pixels match the block colours
// within the case's tolerance.
TEST_F(FrameToImage, EveryLayoutGivesTheBlockColours) {
    for (const ConversionCase& c : kConversionCases) {
        SCOPED_TRACE(testing::Message() << gst_video_format_to_string(c.format) << " padded by "
                                        << c.padRight << (c.live ? ", live" : ""));
        const Frame frame = MakeFrame(c.format, c.padRight, c.live);
        const QImage image = QMFrameToImage(frame.buffer.get(), frame.caps.get());
        ASSERT_EQ(image.format(), QImage::Format_RGB888);
        ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
        int checked = 0;
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Tolerant cases skip pixels within two of a block edge, where chroma blurs; exact
                // cases check all 561.
                if (c.tolerance && !InsideBlock(x, y))
                    continue;
                ++checked;
                const Rgb want = ColourAt(x, y);
                const std::uint8_t* got = image.constScanLine(y) + 3 * x;
                if (std::abs(got[0] - want.r) > c.tolerance ||
                    std::abs(got[1] - want.g) > c.tolerance ||
                    std::abs(got[2] - want.b) > c.tolerance) {
                    // Prints at most three bad pixels per case, while wrong still counts all of
                    // them.
                    if (wrong++ < 3)
                        ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(got[0]) << " "
                                      << int(got[1]) << " " << int(got[2]) << ", want " << want.r
                                      << " " << want.g << " " << want.b;
                }
            }
        }
        // No pixel may be off, and the check after this one requires at least 187 of the 561
        // pixels checked, so skipping cannot hide a broken conversion.
        EXPECT_EQ(wrong, 0);
        // The last row and column sit inside their blocks, so they are checked too.
        EXPECT_GE(checked, kWidth * kHeight / 3);
    }
}

// Every input that cannot give a picture must give a null QImage: caps that are not raw video,
// caps still offering a choice of formats, a buffer too short for its caps, and a missing buffer
// or missing caps.
TEST_F(FrameToImage, NothingToConvertGivesANullImage) {
    const Frame good = MakeFrame(GST_VIDEO_FORMAT_BGRx, 0);
    const gsize whole = gst_buffer_get_size(good.buffer.get());
    // Copies the good frame's memory minus its last byte, so the buffer is one byte short of what
    // the caps require.
    const gst::BufferRef shortBuffer = gst::BufferRef::adopt(
        gst_buffer_copy_region(good.buffer.get(), GST_BUFFER_COPY_MEMORY, 0, whole - 1));
    // Adopts the new caps, so each case releases them when the array goes out of scope.
    auto parse = [](const char* text) { return gst::CapsRef::adopt(gst_caps_from_string(text)); };
    const struct {
        const char* what;
        GstBuffer* buffer;
        gst::CapsRef caps;
    } cases[] = {
        {"audio", good.buffer.get(),
         parse("audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=2")},
        {"compressed video", good.buffer.get(),
         parse("video/x-h264,width=33,height=17,stream-format=byte-stream,alignment=au")},
        {"a choice of formats", good.buffer.get(),
         parse("video/x-raw,format={BGRx,BGR},width=33,height=17,framerate=0/1")},
        {"one byte short", shortBuffer.get(), good.caps},
        {"no buffer", nullptr, good.caps},
        {"no caps", good.buffer.get(), gst::CapsRef()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(QMFrameToImage(c.buffer, c.caps.get()).isNull());
    }
    // The intact pair converts, so each null above comes from the one fault in its case.
    EXPECT_FALSE(QMFrameToImage(good.buffer.get(), good.caps.get()).isNull());
}

// A frame whose scaled copies differ from one another: every pixel its own.
QImage Picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = std::uint8_t(x * 7);
            row[3 * x + 1] = std::uint8_t(y * 13);
            row[3 * x + 2] = std::uint8_t((x + y) * 5 % 256);
        }
    }
    return image;
}

// Encodes into memory with QImageWriter; a quality of -1 keeps the writer's default. These bytes
// are the reference a saved file must equal.
QByteArray WriterBytes(const QImage& image, const char* format, int quality) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return buffer.data();
}

// The format is read before the image, and with no file extension it comes from the content;
// converting to RGB888 lets the result compare with RGB888 sources.
QImage ReadBack(const QString& path, QByteArray* format = nullptr) {
    QImageReader reader(path);
    if (format)
        *format = reader.format();
    return reader.read().convertToFormat(QImage::Format_RGB888);
}

TEST(SaveFrameImage, EachFormatReadsBackAsWhatItSaid) {
    // GIF reading comes from a Qt image plugin; without it the GIF case could not be read back.
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("gif"))
        << "Qt's GIF reader is missing";
    QTemporaryDir dir;
    // Few enough colours for GIF to be exact too.
    QImage frame(kWidth, kHeight, QImage::Format_RGB888);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = ColourAt(x, y);
            frame.setPixel(x, y, qRgb(c.r, c.g, c.b));
        }
    const struct {
        int format;
        const char* readerFormat;
        bool lossless;
    } cases[] = {{QM_FRAME_BMP, "bmp", true},
                 {QM_FRAME_JPEG, "jpeg", false},
                 {QM_FRAME_PNG, "png", true},
                 {QM_FRAME_GIF, "gif", true},
                 {QM_FRAME_TIFF, "tiff", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readerFormat);
        // No extension: the reader must tell the format from the bytes.
        const QString path = dir.filePath(QStringLiteral("frame%1").arg(c.format));
        // A ratio of 1.0 means no zoom, so the quality of 50 has no effect on these files.
        ASSERT_TRUE(QMSaveFrameImage(frame, path, c.format, 50, 1.0));
        QByteArray format;
        const QImage back = ReadBack(path, &format);
        EXPECT_EQ(format, c.readerFormat);
        EXPECT_EQ(back.size(), frame.size());
        if (c.lossless) {
            // JPEG is lossy, so only its format and size are checked.
            EXPECT_EQ(back, frame);
        }
    }
}

TEST(SaveFrameImage, ZoomedJpegIsTheWriterAtThatQualityOnAnUnsmoothedCopy) {
    QTemporaryDir dir;
    const QImage frame = Picture(kWidth, kHeight);
    const QString path = dir.filePath("half.jpg");
    ASSERT_TRUE(QMSaveFrameImage(frame, path, QM_FRAME_JPEG, 80, 0.5));
    // 16.5 and 8.5 both go down to the even side.
    const QImage half = frame.scaled(16, 8, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // The saved file must equal, byte for byte, the writer's output at quality 80 for the
    // fast-scaled 16x8 copy; readBytes comes from TestFiles.h.
    EXPECT_EQ(readBytes(path), WriterBytes(half, "jpeg", 80));
    EXPECT_EQ(ReadBack(path).size(), QSize(16, 8));
}

// The cases bracket the cut-off for counting as zoomed: 0.99999 and 1.000009 count as unzoomed,
// 0.99998 and 1.00001 as zoomed.
TEST(SaveFrameImage, QualityCountsOnlyWhenZooming) {
    QTemporaryDir dir;
    const QImage frame = Picture(kWidth, kHeight);
    const QByteArray plain = WriterBytes(frame, "jpeg", -1);
    // The default quality must encode differently from 5, or an unzoomed save at quality 5 could
    // not be told from a zoomed one.
    ASSERT_NE(plain, WriterBytes(frame, "jpeg", 5));
    // Ratios this close to 1 keep the size, so only the quality shows whether
    // the frame counted as zoomed.
    const struct {
        double ratio;
        bool zoomed;
    } cases[] = {
        {1.0, false}, {0.99999, false}, {1.000009, false}, {0.99998, true}, {1.00001, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio);
        const QString low = dir.filePath("low.jpg");
        const QString high = dir.filePath("high.jpg");
        ASSERT_TRUE(QMSaveFrameImage(frame, low, QM_FRAME_JPEG, 5, c.ratio));
        ASSERT_TRUE(QMSaveFrameImage(frame, high, QM_FRAME_JPEG, 95, c.ratio));
        // Zoomed saves follow the quality, and rounding keeps the size at 33x17, so they match the
        // writer run on the frame itself. Unzoomed saves ignore the quality and equal the default
        // encoding.
        if (c.zoomed) {
            EXPECT_EQ(readBytes(low), WriterBytes(frame, "jpeg", 5));
            EXPECT_EQ(readBytes(high), WriterBytes(frame, "jpeg", 95));
        } else {
            EXPECT_EQ(readBytes(low), plain);
            EXPECT_EQ(readBytes(high), plain);
        }
    }
}

// Each side is side*ratio rounded half to even, and at least 1. 5x7 at 0.5 is 2.5x3.5, giving 2x4;
// 7x9 gives 3.5x4.5, so 4x4; 5x3 at 1.5 gives 7.5x4.5, so 8x4; ratios of 0 or below end at 1x1.
TEST(SaveFrameImage, ZoomedSizesRoundHalvesToEven) {
    QTemporaryDir dir;
    const struct {
        int width, height;
        double ratio;
        int zoomedWidth, zoomedHeight;
    } cases[] = {
        {5, 7, 0.5, 2, 4},  {9, 11, 0.5, 4, 6}, {10, 6, 0.25, 2, 2},
        {5, 3, 1.5, 8, 4},  {3, 4, 0.1, 1, 1},  {3, 4, 0.0, 1, 1},
        {3, 4, -2.0, 1, 1}, {7, 9, 0.5, 4, 4},  {33, 17, 2.0, 66, 34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " times " << c.ratio);
        const QImage frame = Picture(c.width, c.height);
        const QString path = dir.filePath("zoomed.png");
        ASSERT_TRUE(QMSaveFrameImage(frame, path, QM_FRAME_PNG, 80, c.ratio));
        const QImage back = ReadBack(path);
        ASSERT_EQ(back.size(), QSize(c.zoomedWidth, c.zoomedHeight));
        // The pixels must equal a FastTransformation scale of the source, so no smoothing is
        // applied.
        EXPECT_EQ(back, frame.scaled(back.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
}

// Makes a plain file named plain: saving to plain/frame passes through a file, and saving to
// missing/frame through a folder that does not exist.
TEST(SaveFrameImage, FailuresLeaveNoFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeBytes(dir.filePath("plain"), "not a folder"));
    const QImage frame = Picture(kWidth, kHeight);
    // The listing taken here must be unchanged at the end, so no failing save may leave a file
    // behind, partial or empty.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden);

    // Every format from QM_FRAME_BMP to QM_FRAME_TIFF must fail on both bad paths, zoomed or not.
    for (int format = QM_FRAME_BMP; format <= QM_FRAME_TIFF; ++format) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        for (const QString& path : {dir.filePath("missing/frame"), dir.filePath("plain/frame")}) {
            EXPECT_FALSE(QMSaveFrameImage(frame, path, format, 80, 1.0)) << path.toStdString();
            EXPECT_FALSE(QMSaveFrameImage(frame, path, format, 80, 0.5)) << path.toStdString();
        }
        // A null image and an empty path fail in every format.
        EXPECT_FALSE(QMSaveFrameImage(QImage(), dir.filePath("null"), format, 80, 1.0));
        EXPECT_FALSE(QMSaveFrameImage(frame, QString(), format, 80, 1.0));
    }
    // -1 and 5 are rejected as formats.
    for (int format : {-1, 5})
        EXPECT_FALSE(QMSaveFrameImage(frame, dir.filePath("other"), format, 80, 1.0));
    // Neither JPEG nor GIF has room for so wide a picture: the encoder fails
    // once the file is open.
    const QImage wide = Picture(70000, 1);
    // The file is already open when the encoder fails, so the listing check at the end also shows
    // it is removed again.
    EXPECT_FALSE(QMSaveFrameImage(wide, dir.filePath("wide.jpg"), QM_FRAME_JPEG, 80, 1.0));
    EXPECT_FALSE(QMSaveFrameImage(wide, dir.filePath("wide.gif"), QM_FRAME_GIF, 80, 1.0));

    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
}

} // namespace
