// What the FLV writer's two settings slots mean for its encoders: the audio
// tag's rate and channel bits as a sound format, and bit rates kept to what
// Flash video and MP3 allow. Plain arithmetic.
#pragma once

namespace tandrel::flv {

struct SoundFormat {
    int sampleRate = 44100;
    int channels = 2;
};

// The FLV audio tag's low bits: rate (bits 2-3: 1 for 11025 Hz, 2 for 22050
// Hz, 3 for 44100 Hz) and type (bit 0: stereo). MP3 cannot be 5512 Hz, the
// rate of 0, so that gives 11025 Hz.
SoundFormat SoundFormatOfFlags(int flags);

// The MP3 bit rate nearest `kbps` that MP3 has at that sample rate.
int Mp3Bitrate(int kbps, int sampleRate);

// Bits per second for the picture encoder; kbit/s of 0 or less give the default.
int VideoBitsPerSecond(int kbps);

inline constexpr int kDefaultVideoKbps = 500;
inline constexpr int kDefaultAudioKbps = 128;
inline constexpr int kDefaultAudioFlags = 12 + 1; // 44100 Hz stereo

} // namespace tandrel::flv
