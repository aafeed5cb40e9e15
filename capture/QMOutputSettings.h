// Settings the output chains hand to their writers and encoders, worked out
// from the component's properties. Plain arithmetic.
#pragma once

#include "QMCaptureProperties.h"

// The FLV writer's audio flags: the audio tag's rate bits (4 for 11025 Hz, 8
// for 22050 Hz, 12 for any other rate, which the writer takes as 44100 Hz)
// plus 1 unless the sound is mono.
int QMFLVAudioFlags(int sampleRate, int channels);

// The MP3 encoder's settings as GStreamer's LAME encoder (lamemp3enc) has
// them. Of the component's MP3 properties it takes variable or constant bit
// rate, the quality of the variable rate, the bit rate, and mono (the mono
// channel mode or forced mono). The minimum and maximum of the variable rate,
// the other channel modes and the flags (CRC, copyright, original, strict ISO,
// short blocks, Xing tag, voice mode, all frequencies, fixed mode) have no
// counterpart there; the sample rate follows the recorded sound.
struct TQMLameSettings {
    bool VBR = false;  // aim at a quality instead of a bit rate
    float Quality = 4; // 0 (best) to 9, with VBR
    int Bitrate = 128; // kbit/s, one MP3 has, without VBR
    bool Mono = false;
};
TQMLameSettings QMLameSettings(const TQMCaptureProperties& p);
