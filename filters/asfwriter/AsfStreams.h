// What the ASF writer encodes, from its profile and the stream that comes in:
// the sizes, rates and bit rates handed to the Windows Media encoders, kept
// inside what those encoders take. Plain arithmetic.
#pragma once

#include "WMProfile.h"

#include <cstddef>
#include <cstdint>

namespace tandrel::asf {

// The writer's own profile, used until a usable one is configured: pictures
// at the size and rate they come in, sound as 44.1 kHz stereo.
inline constexpr int kDefaultVideoBitrate = 2000000;
inline constexpr int kDefaultAudioBitrate = 128000;
inline constexpr int kDefaultAudioRate = 44100;
inline constexpr int kDefaultAudioChannels = 2;
inline constexpr int kDefaultBufferWindowMs = 5000;
// Seconds between key frames when the profile does not say.
inline constexpr int kDefaultKeyFrameSeconds = 5;
// At most this many for a live stream: a player joining it waits for a key frame.
inline constexpr int kLiveKeyFrameSeconds = 2;

struct VideoTarget {
    int width = 0; // even: the encoders take no odd sides
    int height = 0;
    int rateNum = 0; // 0: the incoming rate (the profile's is a ceiling)
    int rateDen = 1;
    int bitrate = 0;
    int bufferBits = 0;       // the rate control's buffer: the buffer window's worth
    int keyFrameInterval = 0; // frames
};

struct AudioTarget {
    int sampleRate = 0;
    int channels = 0;
    int bitrate = 0;
};

// `profile` null or without a video stream: the writer's own. `inNum/inDen`
// is the incoming rate (0/1 when it varies). `live`: key frames for players
// who join a running stream.
VideoTarget VideoTargetFor(const WMProfile* profile, int inWidth, int inHeight, int inNum,
                           int inDen, bool live = false);
AudioTarget AudioTargetFor(const WMProfile* profile);
// How long players buffer before they play: the longer stream's window.
int PrerollMs(const WMProfile* profile);

// asfmux gives a padded data packet the length without its padding, and players count the
// padding within the length: one padded more than half (the last of a file, or any when
// pictures are small) is thrown away with the frames in it. Sets the length of a data
// packet of `size` bytes (16-bit length and padding fields, as asfmux writes them) to the
// whole packet; anything else is left alone. True when it changed the packet.
bool CompletePacketLength(std::uint8_t* packet, std::size_t size);

// Whether a player joining a live stream can start at this data packet of `size` bytes: it
// holds the first piece of a key frame of stream `videoStream` (0: there are no pictures,
// and any packet will do). A packet that cannot be read counts as a start, so that a
// stream this cannot read is never held back from its players.
bool PlayersCanStartAt(const std::uint8_t* packet, std::size_t size, unsigned videoStream);

} // namespace tandrel::asf
