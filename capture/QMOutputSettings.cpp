/*
 * Derives the FLV writer's audio flags and the MP3 encoder's settings from the capture properties.
 */
#include "QMOutputSettings.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

// Layer III bit rates at 32 kHz and above, which the recorded sound mostly has.
constexpr int kMp3Bitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kDefaultMp3Bitrate = 128;

} // namespace

// For example, 22050 Hz stereo gives 8 + 1 = 9.
int QMFLVAudioFlags(int sampleRate, int channels) {
    int flags = 12;
    if (sampleRate == 11025)
        flags = 4;
    else if (sampleRate == 22050)
        flags = 8;
    return channels == 1 ? flags : flags + 1;
}

TQMLameSettings QMLameSettings(const TQMCaptureProperties& p) {
    TQMLameSettings s;
    s.VBR = p.Audio_LAME_VBR_Mode;
    s.Quality = float(std::clamp(p.Audio_LAME_VBR_Quality, 0, 9));
    // A bitrate of zero or less falls back to 128, and the wanted rate then snaps to the nearest
    // table entry: 150 gives 160. A tie such as 144 keeps the lower entry, 128, because only a
    // strictly closer entry replaces the current one.
    const int wanted = p.Audio_LAME_CBR_Bitrate > 0 ? p.Audio_LAME_CBR_Bitrate : kDefaultMp3Bitrate;
    s.Bitrate = kMp3Bitrates[0];
    for (int r : kMp3Bitrates) {
        if (std::abs(r - wanted) < std::abs(s.Bitrate - wanted))
            s.Bitrate = r;
    }
    s.Mono = p.Audio_LAME_Force_Mono || p.Audio_LAME_Channels_Mode == CH_Mono;
    return s;
}
