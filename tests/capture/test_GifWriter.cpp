#include "frames/GifWriter.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using tandrel::gif::EncodeGif;

namespace {

QByteArray Encode(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const std::vector<std::uint8_t> bytes =
        EncodeGif(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QImage Decode(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    return reader.read().convertToFormat(QImage::Format_RGB888);
}

// What a reader needs of the file's framing: the header, a global palette
// sized to the smallest power of two that holds the colours, one image with
// its data in length-prefixed sub-blocks, and the trailer as the last byte.
struct Layout {
    std::string error;
    int width = 0, height = 0, minCodeSize = 0;
    std::vector<QRgb> palette;
    QByteArray data; // the sub-blocks' contents, joined
};

Layout ReadLayout(const QByteArray& gif) {
    Layout l;
    auto byte = [&](qsizetype i) { return i < gif.size() ? int(std::uint8_t(gif[i])) : -1; };
    auto word = [&](qsizetype i) { return byte(i) | byte(i + 1) << 8; };
    if (!gif.startsWith("GIF89a") || gif.size() < 13)
        return {"no GIF89a header"};
    l.width = word(6);
    l.height = word(8);
    const int flags = byte(10);
    if (!(flags & 0x80))
        return {"no global palette"};
    qsizetype at = 13;
    for (int i = 0; i < 2 << (flags & 7); ++i, at += 3)
        l.palette.push_back(qRgb(byte(at), byte(at + 1), byte(at + 2)));
    if (byte(at) != 0x2c)
        return {"no image descriptor after the palette"};
    if (word(at + 5) != l.width || word(at + 7) != l.height || byte(at + 9) != 0)
        return {"image descriptor disagrees with the screen"};
    l.minCodeSize = byte(at + 10);
    at += 11;
    for (int size = byte(at); size != 0; size = byte(at)) {
        if (size < 0 || at + 1 + size > gif.size())
            return {"data runs past the end"};
        l.data += gif.mid(at + 1, size);
        at += 1 + size;
    }
    if (byte(at + 1) != 0x3b || at + 2 != gif.size())
        return {"trailer is not the last byte"};
    return l;
}

// A decoder that accepts nothing but an exact stream: a clear code first,
// every code in the width the table has reached, an end code right after the
// last pixel and only zero bits after it. Readers forgive a short or ragged
// end; this one does not.
struct Decoded {
    std::string error;
    std::vector<int> indices;
};

Decoded DecodeStrictly(const Layout& l, std::size_t pixels) {
    Decoded d;
    const int clearCode = 1 << l.minCodeSize;
    const int endCode = clearCode + 1;
    std::vector<std::vector<int>> table;
    int width = 0;
    auto reset = [&] {
        table.assign(std::size_t(endCode) + 1, {});
        for (int i = 0; i < clearCode; ++i)
            table[std::size_t(i)] = {i};
        width = l.minCodeSize + 1;
    };
    const qsizetype totalBits = l.data.size() * 8;
    qsizetype at = 0;
    auto bit = [&](qsizetype i) { return (std::uint8_t(l.data[i / 8]) >> (i % 8)) & 1; };
    auto read = [&] {
        if (at + width > totalBits)
            return -1;
        int code = 0;
        for (int i = 0; i < width; ++i)
            code |= bit(at + i) << i;
        at += width;
        return code;
    };
    reset();
    if (read() != clearCode)
        return {"no clear code first"};
    int previous = -1;
    for (;;) {
        const int code = read();
        if (code < 0)
            return {"no end code"};
        if (code == clearCode) {
            reset();
            previous = -1;
            continue;
        }
        if (code == endCode)
            break;
        std::vector<int> entry;
        if (code < int(table.size()) && !table[std::size_t(code)].empty())
            entry = table[std::size_t(code)];
        else if (code == int(table.size()) && previous >= 0)
            (entry = table[std::size_t(previous)]).push_back(table[std::size_t(previous)][0]);
        else
            return {"code " + std::to_string(code) + " not in the table"};
        d.indices.insert(d.indices.end(), entry.begin(), entry.end());
        if (previous >= 0 && table.size() < 4096) {
            table.push_back(table[std::size_t(previous)]);
            table.back().push_back(entry[0]);
        }
        if (table.size() == std::size_t(1) << width && width < 12)
            ++width;
        previous = code;
    }
    if (d.indices.size() != pixels)
        return {"end code after " + std::to_string(d.indices.size()) + " pixels"};
    if ((at + 7) / 8 != l.data.size())
        return {"bytes after the end code"};
    for (; at < totalBits; ++at)
        if (bit(at))
            return {"set bits after the end code"};
    return d;
}

// Close colours on purpose: many share a cell of a 5-bit-per-channel grid.
QRgb Colour(int i) {
    return qRgb(i, 255 - i, (i * 3) % 256);
}

enum class Kind { Noise, Runs, Sequence, Flat };

// A picture drawn from `colours` distinct colours.
QImage Picture(int width, int height, int colours, Kind kind) {
    QImage image(width, height, QImage::Format_RGB888);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int i = 0;
            if (kind == Kind::Noise)
                i = int(random() % unsigned(colours));
            else if (kind == Kind::Runs)
                i = (x / 5 + y * 3) % colours;
            else if (kind == Kind::Sequence)
                i = (x + y * width) % colours;
            image.setPixel(x, y, Colour(i));
        }
    return image;
}

struct RoundTripCase {
    const char* what;
    int width, height, colours;
    Kind kind;
    int paletteSize;
    bool fillsTheTable; // more than 4096 codes, so the table is reset
};

const RoundTripCase kRoundTrips[] = {
    {"a single pixel", 1, 1, 1, Kind::Flat, 2, false},
    {"two pixels", 2, 1, 2, Kind::Noise, 2, false},
    // Its last code fills the table to 16 entries, so the end code takes 5
    // bits, and the fifth begins a byte of its own.
    {"alternating to a width change", 31, 1, 2, Kind::Sequence, 2, false},
    // One code short of a width change: an end code a bit wider than needed
    // would spill into a byte of its own.
    {"five colours, one twice", 6, 1, 5, Kind::Sequence, 8, false},
    {"odd sides, three colours", 7, 3, 3, Kind::Noise, 4, false},
    {"five colours in runs", 33, 17, 5, Kind::Runs, 8, false},
    {"a column", 1, 301, 9, Kind::Noise, 16, false},
    {"every colour of a full palette", 16, 16, 256, Kind::Sequence, 256, false},
    {"one colour, long strings", 401, 299, 1, Kind::Flat, 2, false},
    {"runs over the whole palette", 399, 211, 256, Kind::Runs, 256, true},
    {"full palette noise", 211, 97, 256, Kind::Noise, 256, true},
    {"129 colours of noise", 101, 99, 129, Kind::Noise, 256, true},
    {"two colour noise", 317, 251, 2, Kind::Noise, 2, true},
    {"seventeen colour noise", 255, 257, 17, Kind::Noise, 32, true},
    {"the widest picture", 65535, 1, 4, Kind::Noise, 4, true},
};

TEST(GifWriter, PalettePicturesComeBackPixelForPixel) {
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("gif"))
        << "Qt's GIF reader is missing";
    for (const RoundTripCase& c : kRoundTrips) {
        SCOPED_TRACE(c.what);
        const QImage picture = Picture(c.width, c.height, c.colours, c.kind);
        const QByteArray gif = Encode(picture);

        const Layout layout = ReadLayout(gif);
        ASSERT_EQ(layout.error, "");
        EXPECT_EQ(layout.width, c.width);
        EXPECT_EQ(layout.height, c.height);
        EXPECT_EQ(int(layout.palette.size()), c.paletteSize);
        EXPECT_EQ(layout.minCodeSize, std::max(2, int(std::log2(c.paletteSize))));
        // No code is wider than 12 bits, so this many bytes hold over 4096 codes.
        if (c.fillsTheTable) {
            EXPECT_GT(layout.data.size() * 8, 4096 * 12);
        }
        const Decoded strict = DecodeStrictly(layout, std::size_t(c.width) * std::size_t(c.height));
        ASSERT_EQ(strict.error, "");
        for (std::size_t i = 0; i < strict.indices.size(); ++i) {
            const int x = int(i % std::size_t(c.width)), y = int(i / std::size_t(c.width));
            if (layout.palette.at(std::size_t(strict.indices[i])) != picture.pixel(x, y)) {
                ADD_FAILURE() << "strictly decoded pixel " << x << "," << y << " differs";
                break;
            }
        }

        const QImage back = Decode(gif);
        ASSERT_EQ(back.size(), picture.size());
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                if (back.pixel(x, y) != picture.pixel(x, y) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " differs";
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Mean absolute difference per channel, over all pixels.
double MeanError(const QImage& a, const QImage& b) {
    double total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                     std::abs(qBlue(p) - qBlue(q));
        }
    return total / (3.0 * a.width() * a.height());
}

TEST(GifWriter, RichPicturesComeBackClose) {
    // The bounds are what 256 well-placed colours can do, given how the
    // picture's colours spread over the cube.
    QImage plane(256, 256, QImage::Format_RGB888);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            plane.setPixel(x, y, qRgb(x, y, (x + y) / 2));
    QImage shaded(320, 240, QImage::Format_RGB888);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            shaded.setPixel(x, y,
                            qRgb(int(127.5 + 127.5 * std::sin(x / 23.0)),
                                 int(127.5 + 127.5 * std::cos(y / 17.0)),
                                 int(127.5 + 127.5 * std::sin((x + y) / 41.0))));
    const struct {
        const char* what;
        const QImage& picture;
        double bound;
    } cases[] = {
        // 65536 colours on a plane: cells about 16 levels across, whose mean
        // distance to their centre is 4 levels in the two channels spanning
        // the plane and 2 in the third, 3.3 on average; the quantiser's 5-bit
        // histogram adds a little.
        {"a plane of colours", plane, 4.0},
        // Colours through the whole cube: cells about 256 / cbrt(256) = 40
        // levels a side, a mean distance of 10 levels in each channel when
        // the colours spread evenly.
        {"a shaded picture", shaded, 10.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage back = Decode(Encode(c.picture));
        ASSERT_EQ(back.size(), c.picture.size());
        EXPECT_LT(MeanError(c.picture, back), c.bound);
    }
}

TEST(GifWriter, RefusesWhatAGifCannotHold) {
    const std::vector<std::uint8_t> pixels(3 * 70000, 0x80);
    const struct {
        const char* what;
        const std::uint8_t* rgb;
        int width, height;
        std::ptrdiff_t stride;
    } cases[] = {
        {"no pixels", nullptr, 1, 1, 3},
        {"no width", pixels.data(), 0, 1, 3},
        {"no height", pixels.data(), 1, 0, 3},
        {"wider than 16 bits", pixels.data(), 65536, 1, 3 * 65536},
        {"taller than 16 bits", pixels.data(), 1, 65536, 3},
        {"rows overlapping", pixels.data(), 4, 2, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(EncodeGif(c.rgb, c.width, c.height, c.stride).empty());
    }
}

} // namespace
