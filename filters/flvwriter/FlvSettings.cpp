#include "FlvSettings.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>

namespace tandrel::flv {

namespace {

// Layer III bit rates: MPEG-1 (32 kHz and up) and MPEG-2/2.5 (below).
constexpr int kMpeg1Rates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kMpeg2Rates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160};

// Beyond what any link carries; keeps the bit count inside an int.
constexpr int kMaxVideoKbps = 1000000;

} // namespace

SoundFormat SoundFormatOfFlags(int flags) {
    SoundFormat f;
    switch ((flags >> 2) & 3) {
    case 0:
    case 1:
        f.sampleRate = 11025;
        break;
    case 2:
        f.sampleRate = 22050;
        break;
    default:
        f.sampleRate = 44100;
        break;
    }
    f.channels = (flags & 1) ? 2 : 1;
    return f;
}

int Mp3Bitrate(int kbps, int sampleRate) {
    const bool mpeg1 = sampleRate >= 32000;
    const int* begin = mpeg1 ? std::begin(kMpeg1Rates) : std::begin(kMpeg2Rates);
    const int* end = mpeg1 ? std::end(kMpeg1Rates) : std::end(kMpeg2Rates);
    // MPEG-2.5 (below 16 kHz) stops at 64 kbit/s.
    if (sampleRate < 16000)
        end = std::find(begin, end, 64) + 1;
    int best = *begin;
    for (const int* r = begin; r != end; ++r) {
        if (std::abs(*r - kbps) < std::abs(best - kbps))
            best = *r;
    }
    return best;
}

int VideoBitsPerSecond(int kbps) {
    if (kbps <= 0)
        kbps = kDefaultVideoKbps;
    return std::min(kbps, kMaxVideoKbps) * 1000;
}

} // namespace tandrel::flv
