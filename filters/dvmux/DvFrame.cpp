#include "DvFrame.h"

#include <algorithm>

namespace tandrel::dv {

namespace {

// Block types (the top three bits of a DIF block's first byte).
constexpr std::uint8_t kHeaderBlock = 0;

int RateIndex(int rate) {
    switch (rate) {
    case 48000:
        return 0;
    case 44100:
        return 1;
    case 32000:
        return 2;
    default:
        return -1;
    }
}

constexpr int kMinSamples[2][3] = {{1580, 1452, 1053}, {1896, 1742, 1264}};
constexpr int kMaxSamples[2][3] = {{1620, 1489, 1080}, {1944, 1786, 1296}};

int SystemIndex(DvSystem s) {
    return s == DvSystem::Pal ? 1 : 0;
}

// Which pack each audio block of a sequence carries: the source pack
// (0x50) and control pack (0x51) open the run, at block 3 of even and block
// 0 of odd sequences; the rest say "no information".
std::uint8_t PackIdAt(int sequence, int block) {
    const int first = sequence % 2 == 0 ? 3 : 0;
    if (block == first)
        return 0x50;
    if (block == first + 1)
        return 0x51;
    return 0xff;
}

// Where the sample pair at (sequence, block, slot) sits in the interleaved
// stereo run: channel 1 fills the first half of the sequences, channel 2
// the second; within them the samples are spread as the standard shuffles
// them so that a lost sequence costs scattered samples only.
int ShuffledIndex(DvSystem system, int sequence, int block, int slot) {
    const int half = Sequences(system) / 2; // 5 or 6
    const int stride = system == DvSystem::Pal ? 108 : 90;
    const int run = stride / 3; // 30 or 36
    static constexpr int kNtscStart[3] = {0, 20, 10};
    static constexpr int kPalStart[3] = {0, 26, 16};
    const int start = (system == DvSystem::Pal ? kPalStart : kNtscStart)[block / 3];
    const int channel = sequence / half;
    const int row = sequence % half;
    const int base = run * (block % 3) + (start + 6 * row) % run + channel;
    return base + slot * stride;
}

} // namespace

std::optional<DvSystem> SystemOfFrameStart(const std::uint8_t* p) {
    // A header block of sequence 0, channel 0: ID 1f 07 00, then the
    // standard's flag in the top bit and the fixed 3f below it.
    if (p[0] != 0x1f || p[1] != 0x07 || p[2] != 0x00 || (p[3] & 0x7f) != 0x3f)
        return std::nullopt;
    return (p[3] & 0x80) ? DvSystem::Pal : DvSystem::Ntsc;
}

bool IsWholeFrame(const std::uint8_t* frame, DvSystem system) {
    const std::uint8_t flag = system == DvSystem::Pal ? 0x80 : 0x00;
    for (int s = 0; s < Sequences(system); ++s) {
        const std::uint8_t* h = frame + s * kSequenceSize;
        if ((h[0] >> 5) != kHeaderBlock || h[1] != ((s << 4) | 0x07) || (h[3] & 0x80) != flag)
            return false;
    }
    return true;
}

bool IsDvSampleRate(int rate) {
    return RateIndex(rate) >= 0;
}

int MinSamplesPerFrame(DvSystem system, int rate) {
    const int r = RateIndex(rate);
    return r < 0 ? 0 : kMinSamples[SystemIndex(system)][r];
}

int MaxSamplesPerFrame(DvSystem system, int rate) {
    const int r = RateIndex(rate);
    return r < 0 ? 0 : kMaxSamples[SystemIndex(system)][r];
}

int SamplesInFrame(DvSystem system, int rate, std::uint64_t index) {
    const std::uint64_t num = static_cast<std::uint64_t>(rate) * RateDenominator(system);
    const std::uint64_t den = static_cast<std::uint64_t>(RateNumerator(system));
    return static_cast<int>((index + 1) * num / den - index * num / den);
}

Pack AudioSourcePack(DvSystem system, int rate, int samples) {
    const int r = std::max(RateIndex(rate), 0);
    const int extra = std::clamp(samples - MinSamplesPerFrame(system, rate), 0, 0x3f);
    return {0x50,
            static_cast<std::uint8_t>(0xc0 | extra), // unlocked: any count in range
            0x00,                                    // two channels, one per block set
            static_cast<std::uint8_t>(0xc0 | (system == DvSystem::Pal ? 0x20 : 0x00)),
            static_cast<std::uint8_t>(0x80 | (r << 3))}; // no emphasis, 16-bit linear
}

Pack AudioControlPack() {
    return {0x51, 0x1f, 0xcf, 0xa0, 0xff}; // copy free, original, forward at normal speed
}

Pack VideoSourcePack(DvSystem system) {
    return {0x60, 0xff, 0xff,
            static_cast<std::uint8_t>(0xc0 | (system == DvSystem::Pal ? 0x20 : 0x00)), 0xff};
}

Pack VideoControlPack() {
    return {0x61, 0x3f, 0xc8, 0xfc, 0xff}; // copy free, 4:3, interlaced frames
}

bool WriteAudio(std::uint8_t* frame, DvSystem system, int rate, const std::int16_t* stereo,
                int samples) {
    if (!IsDvSampleRate(rate) || samples < MinSamplesPerFrame(system, rate) ||
        samples > MaxSamplesPerFrame(system, rate))
        return false;
    const Pack source = AudioSourcePack(system, rate, samples);
    const Pack control = AudioControlPack();
    const int values = samples * 2;
    for (int s = 0; s < Sequences(system); ++s) {
        // Header, two subcode and three VAUX blocks, then nine runs of one
        // audio and fifteen video blocks.
        std::uint8_t* block = frame + s * kSequenceSize + 6 * kDifBlockSize;
        for (int b = 0; b < 9; ++b, block += 16 * kDifBlockSize) {
            const std::uint8_t id = PackIdAt(s, b);
            if (id == 0x50)
                std::copy(source.begin(), source.end(), block + 3);
            else if (id == 0x51)
                std::copy(control.begin(), control.end(), block + 3);
            else
                std::fill(block + 3, block + 8, std::uint8_t(0xff));
            for (int slot = 0; slot < 36; ++slot) {
                const int at = ShuffledIndex(system, s, b, slot);
                // 0x8000 marks a lost sample in DV, so the loudest negative
                // value is kept one step in.
                const std::int16_t v =
                    at < values ? std::max<std::int16_t>(stereo[at], -32767) : std::int16_t(0);
                block[8 + 2 * slot] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
                block[9 + 2 * slot] = static_cast<std::uint8_t>(v & 0xff);
            }
        }
    }
    return true;
}

} // namespace tandrel::dv
