#include "GifWriter.h"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

namespace tandrel::gif {

namespace {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// A picture as palette entries and one index per pixel, rows top-down.
struct Indexed {
    std::vector<Rgb> palette;
    std::vector<std::uint8_t> indices;
};

constexpr std::size_t kMaxColours = 256;

// The picture with its own colours, in order of first appearance; false as
// soon as there are more than fit a palette.
bool IndexExactly(const std::uint8_t* rgb, int width, int height, std::ptrdiff_t stride,
                  Indexed& out) {
    std::unordered_map<std::uint32_t, std::uint8_t> seen;
    seen.reserve(2 * kMaxColours);
    out.palette.clear();
    out.indices.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::uint8_t* index = out.indices.data();
    // Screen pictures come in runs; skip the lookup while the colour repeats.
    std::uint32_t lastKey = 0xffffffffu;
    std::uint8_t lastIndex = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = rgb + y * stride;
        for (int x = 0; x < width; ++x, p += 3) {
            const std::uint32_t key = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
            if (key != lastKey) {
                auto it = seen.find(key);
                if (it == seen.end()) {
                    if (out.palette.size() == kMaxColours)
                        return false;
                    it = seen.emplace(key, static_cast<std::uint8_t>(out.palette.size())).first;
                    out.palette.push_back({p[0], p[1], p[2]});
                }
                lastKey = key;
                lastIndex = it->second;
            }
            *index++ = lastIndex;
        }
    }
    return true;
}

// Median cut works on a histogram of 5 bits per channel; each cell keeps the
// sums of its true colours so palette entries are not pulled to cell centres.
constexpr int kCellBits = 5;
constexpr int kCellCount = 1 << (3 * kCellBits);

int CellOf(const std::uint8_t* p) {
    constexpr int drop = 8 - kCellBits;
    return (p[0] >> drop) << (2 * kCellBits) | (p[1] >> drop) << kCellBits | (p[2] >> drop);
}

struct Cell {
    std::uint64_t count = 0;
    std::array<std::uint64_t, 3> sum{};
};

struct Colour {
    std::array<double, 3> mean{};
    std::uint64_t count = 0;
    int cell = 0;
};

struct Box {
    std::size_t begin = 0, end = 0; // range of the colour list
    std::uint64_t count = 0;
    std::array<double, 3> mean{};
    std::array<double, 3> spread{}; // pixel-weighted squared deviation per channel

    double Error() const { return spread[0] + spread[1] + spread[2]; }
    int Axis() const {
        return static_cast<int>(std::max_element(spread.begin(), spread.end()) - spread.begin());
    }
};

Box MakeBox(const std::vector<Colour>& colours, std::size_t begin, std::size_t end) {
    Box box;
    box.begin = begin;
    box.end = end;
    std::array<double, 3> sum{};
    for (std::size_t i = begin; i < end; ++i) {
        box.count += colours[i].count;
        for (int c = 0; c < 3; ++c)
            sum[c] += colours[i].mean[c] * double(colours[i].count);
    }
    for (int c = 0; c < 3; ++c)
        box.mean[c] = sum[c] / double(box.count);
    for (std::size_t i = begin; i < end; ++i) {
        for (int c = 0; c < 3; ++c) {
            const double d = colours[i].mean[c] - box.mean[c];
            box.spread[c] += d * d * double(colours[i].count);
        }
    }
    return box;
}

// Splits the box that loses most by being one colour, across its widest
// channel at the pixel median, until the palette is full or every box is a
// single cell.
std::vector<Rgb> MedianCut(std::vector<Colour> colours) {
    std::vector<Box> boxes{MakeBox(colours, 0, colours.size())};
    while (boxes.size() < kMaxColours) {
        std::size_t pick = boxes.size();
        double worst = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].end - boxes[i].begin > 1 && boxes[i].Error() > worst) {
                worst = boxes[i].Error();
                pick = i;
            }
        }
        if (pick == boxes.size())
            break;
        const Box box = boxes[pick];
        const int axis = box.Axis();
        std::sort(
            colours.begin() + std::ptrdiff_t(box.begin), colours.begin() + std::ptrdiff_t(box.end),
            [axis](const Colour& a, const Colour& b) {
                return a.mean[axis] != b.mean[axis] ? a.mean[axis] < b.mean[axis] : a.cell < b.cell;
            });
        const std::uint64_t half = box.count / 2;
        std::uint64_t run = colours[box.begin].count;
        std::size_t cut = box.begin + 1;
        while (cut < box.end - 1 && run + colours[cut].count <= half)
            run += colours[cut++].count;
        boxes[pick] = MakeBox(colours, box.begin, cut);
        boxes.push_back(MakeBox(colours, cut, box.end));
    }
    std::vector<Rgb> palette;
    palette.reserve(boxes.size());
    for (const Box& b : boxes) {
        auto channel = [&](int c) {
            return static_cast<std::uint8_t>(std::clamp(int(b.mean[c] + 0.5), 0, 255));
        };
        palette.push_back({channel(0), channel(1), channel(2)});
    }
    return palette;
}

void IndexByMedianCut(const std::uint8_t* rgb, int width, int height, std::ptrdiff_t stride,
                      Indexed& out) {
    std::vector<Cell> cells(kCellCount);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = rgb + y * stride;
        for (int x = 0; x < width; ++x, p += 3) {
            Cell& cell = cells[std::size_t(CellOf(p))];
            ++cell.count;
            for (int c = 0; c < 3; ++c)
                cell.sum[c] += p[c];
        }
    }
    std::vector<Colour> colours;
    for (int i = 0; i < kCellCount; ++i) {
        const Cell& cell = cells[std::size_t(i)];
        if (!cell.count)
            continue;
        Colour colour;
        colour.count = cell.count;
        colour.cell = i;
        for (int c = 0; c < 3; ++c)
            colour.mean[c] = double(cell.sum[c]) / double(cell.count);
        colours.push_back(colour);
    }
    out.palette = MedianCut(colours);

    // Each cell maps to the palette entry nearest its mean, found once.
    std::vector<std::int16_t> nearest(kCellCount, -1);
    auto lookup = [&](int cellIndex) {
        std::int16_t& slot = nearest[std::size_t(cellIndex)];
        if (slot < 0) {
            const Cell& cell = cells[std::size_t(cellIndex)];
            double best = -1;
            for (std::size_t i = 0; i < out.palette.size(); ++i) {
                const Rgb& e = out.palette[i];
                const double entry[3] = {double(e.r), double(e.g), double(e.b)};
                double d = 0;
                for (int c = 0; c < 3; ++c) {
                    const double diff = double(cell.sum[c]) / double(cell.count) - entry[c];
                    d += diff * diff;
                }
                if (best < 0 || d < best) {
                    best = d;
                    slot = static_cast<std::int16_t>(i);
                }
            }
        }
        return static_cast<std::uint8_t>(slot);
    };
    out.indices.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::uint8_t* index = out.indices.data();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = rgb + y * stride;
        for (int x = 0; x < width; ++x, p += 3)
            *index++ = lookup(CellOf(p));
    }
}

// Codes go out least significant bit first, packed into sub-blocks of at most
// 255 bytes, each behind its length.
class BlockWriter {
public:
    explicit BlockWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void Put(int code, int width) {
        bits_ |= std::uint32_t(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            Byte(static_cast<std::uint8_t>(bits_ & 0xffu));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    // Flushes the last partial byte and block and closes the block sequence.
    void Finish() {
        if (count_ > 0)
            Byte(static_cast<std::uint8_t>(bits_ & 0xffu));
        bits_ = 0;
        count_ = 0;
        Flush();
        out_.push_back(0);
    }

private:
    void Byte(std::uint8_t b) {
        block_[used_++] = b;
        if (used_ == block_.size())
            Flush();
    }
    void Flush() {
        if (!used_)
            return;
        out_.push_back(static_cast<std::uint8_t>(used_));
        out_.insert(out_.end(), block_.begin(), block_.begin() + std::ptrdiff_t(used_));
        used_ = 0;
    }

    std::vector<std::uint8_t>& out_;
    std::uint32_t bits_ = 0;
    int count_ = 0;
    std::array<std::uint8_t, 255> block_{};
    std::size_t used_ = 0;
};

// The string table as (prefix code, next index) -> code, open addressing at
// most half full so probes stay short. Clearing touches 32 KiB, not a
// 4096 x 256 array.
class StringTable {
public:
    StringTable() { Clear(); }
    void Clear() { keys_.fill(-1); }

    // The code of the string, or -1 with `slot` where it would go.
    int Find(int prefix, int next, std::size_t& slot) const {
        const std::int32_t key = prefix << 8 | next;
        std::size_t h = (std::uint32_t(key) * 2654435761u) >> (32 - kBits);
        while (keys_[h] != -1) {
            if (keys_[h] == key)
                return codes_[h];
            h = (h + 1) & (kSize - 1);
        }
        slot = h;
        return -1;
    }
    void Add(std::size_t slot, int prefix, int next, int code) {
        keys_[slot] = prefix << 8 | next;
        codes_[slot] = static_cast<std::uint16_t>(code);
    }

private:
    static constexpr int kBits = 13;
    static constexpr std::size_t kSize = std::size_t(1) << kBits;
    std::array<std::int32_t, kSize> keys_;
    std::array<std::uint16_t, kSize> codes_{};
};

constexpr int kMaxCodeWidth = 12;
constexpr int kLastCode = (1 << kMaxCodeWidth) - 1;

void EncodeLzw(const std::vector<std::uint8_t>& indices, int minCodeSize,
               std::vector<std::uint8_t>& out) {
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    auto table = std::make_unique<StringTable>();
    BlockWriter writer(out);
    int width = minCodeSize + 1;
    int nextCode = endCode + 1;
    writer.Put(clearCode, width);

    int prefix = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
        const int pixel = indices[i];
        std::size_t slot = 0;
        const int code = table->Find(prefix, pixel, slot);
        if (code >= 0) {
            prefix = code;
            continue;
        }
        writer.Put(prefix, width);
        const int added = nextCode++;
        table->Add(slot, prefix, pixel, added);
        if (added == kLastCode) {
            // Full table: start again rather than keep a stale dictionary.
            writer.Put(clearCode, width);
            table->Clear();
            width = minCodeSize + 1;
            nextCode = endCode + 1;
        } else if (nextCode > (1 << width)) {
            // The decoder adds its entry one code later, and widens when its
            // next code no longer fits: that is when ours exceeds the width.
            ++width;
        }
        prefix = pixel;
    }
    writer.Put(prefix, width);
    // Before the end code the decoder adds the entry for the last code, which
    // may take it to the next width.
    if (nextCode == (1 << width) && width < kMaxCodeWidth)
        ++width;
    writer.Put(endCode, width);
    writer.Finish();
}

void PutWord(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
}

} // namespace

std::vector<std::uint8_t> EncodeGif(const std::uint8_t* rgb, int width, int height,
                                    std::ptrdiff_t stride) {
    if (!rgb || width < 1 || height < 1 || width > 0xffff || height > 0xffff ||
        stride < std::ptrdiff_t(width) * 3)
        return {};
    Indexed picture;
    if (!IndexExactly(rgb, width, height, stride, picture))
        IndexByMedianCut(rgb, width, height, stride, picture);

    int bits = 1;
    while ((std::size_t(1) << bits) < picture.palette.size())
        ++bits;
    // LZW needs room for the clear and end codes above two-bit indices.
    const int minCodeSize = std::max(2, bits);

    std::vector<std::uint8_t> out;
    out.reserve(picture.indices.size() / 2 + 1024);
    const char signature[] = "GIF89a";
    out.insert(out.end(), signature, signature + 6);
    PutWord(out, width);
    PutWord(out, height);
    out.push_back(static_cast<std::uint8_t>(0x80 | (bits - 1) << 4 | (bits - 1)));
    out.push_back(0); // background colour
    out.push_back(0); // square pixels
    for (std::size_t i = 0; i < (std::size_t(1) << bits); ++i) {
        const Rgb c = i < picture.palette.size() ? picture.palette[i] : Rgb{};
        out.insert(out.end(), {c.r, c.g, c.b});
    }

    out.push_back(0x2c);
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, width);
    PutWord(out, height);
    out.push_back(0); // no local palette, not interlaced
    out.push_back(static_cast<std::uint8_t>(minCodeSize));
    EncodeLzw(picture.indices, minCodeSize, out);
    out.push_back(0x3b);
    return out;
}

} // namespace tandrel::gif
