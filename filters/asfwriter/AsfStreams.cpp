#include "AsfStreams.h"

#include <algorithm>
#include <climits>

namespace tandrel::asf {

namespace {

// Limits of libav's Windows Media Audio encoders.
constexpr int kMinWmaBitrate = 24000;
constexpr int kMaxWmaRate = 48000;
constexpr int kMinWmaRate = 8000;
constexpr int kMaxWmaChannels = 2;

int Even(int side) {
    return side + (side & 1);
}

} // namespace

VideoTarget VideoTargetFor(const WMProfile* profile, int inWidth, int inHeight, int inNum,
                           int inDen, bool live) {
    VideoTarget t;
    const WMVideoStream* v = profile && profile->video.present ? &profile->video : nullptr;
    t.width = Even(std::max(1, v ? v->width : inWidth));
    t.height = Even(std::max(1, v ? v->height : inHeight));
    if (v) {
        // The profile's rate is the most the file gets: faster pictures are thinned to it,
        // slower ones keep their own rate.
        const bool slower =
            inNum > 0 && inDen > 0 && (long long)inNum * v->rateDen < (long long)v->rateNum * inDen;
        if (!slower) {
            t.rateNum = v->rateNum;
            t.rateDen = v->rateDen;
        }
        t.bitrate = v->bitrate;
    } else {
        t.bitrate = kDefaultVideoBitrate;
    }
    const int windowMs = v && v->bufferWindowMs >= 0 ? v->bufferWindowMs : kDefaultBufferWindowMs;
    t.bufferBits = int(std::min<long long>(INT_MAX, (long long)t.bitrate * windowMs / 1000));

    // Frames between key frames: the profile's spacing at the rate encoded.
    const int num = t.rateNum > 0 ? t.rateNum : inNum;
    const int den = t.rateNum > 0 ? t.rateDen : inDen;
    const double fps = num > 0 && den > 0 ? double(num) / den : 30.0;
    double seconds =
        v && v->keyFrameSpacing > 0 ? double(v->keyFrameSpacing) / 1e7 : kDefaultKeyFrameSeconds;
    if (live)
        seconds = std::min<double>(seconds, kLiveKeyFrameSeconds);
    t.keyFrameInterval = int(std::clamp(fps * seconds + 0.5, 1.0, 600.0));
    return t;
}

AudioTarget AudioTargetFor(const WMProfile* profile) {
    AudioTarget t;
    const WMAudioStream* a = profile && profile->audio.present ? &profile->audio : nullptr;
    t.sampleRate = std::clamp(a ? a->sampleRate : kDefaultAudioRate, kMinWmaRate, kMaxWmaRate);
    t.channels = std::clamp(a ? a->channels : kDefaultAudioChannels, 1, kMaxWmaChannels);
    t.bitrate = std::max(a ? a->bitrate : kDefaultAudioBitrate, kMinWmaBitrate);
    return t;
}

int PrerollMs(const WMProfile* profile) {
    if (!profile)
        return kDefaultBufferWindowMs;
    int window = 0;
    if (profile->video.present)
        window = std::max(window, profile->video.bufferWindowMs);
    if (profile->audio.present)
        window = std::max(window, profile->audio.bufferWindowMs);
    return window > 0 ? window : kDefaultBufferWindowMs;
}

bool CompletePacketLength(std::uint8_t* packet, std::size_t size) {
    // Flags: no error correction, 16-bit packet length and padding, one or more payloads;
    // the property flags follow, then the length and the padding.
    constexpr std::uint8_t kErrorCorrection = 0x80, kLengthType = 0x60, kPaddingType = 0x18;
    constexpr std::uint8_t kWordLength = 0x40, kWordPadding = 0x10;
    if (size < 6 || size > 0xFFFF || (packet[0] & kErrorCorrection) ||
        (packet[0] & kLengthType) != kWordLength || (packet[0] & kPaddingType) != kWordPadding)
        return false;
    const std::size_t length = packet[2] | std::size_t(packet[3]) << 8;
    const std::size_t padding = packet[4] | std::size_t(packet[5]) << 8;
    if (padding == 0 || length + padding != size)
        return false;
    packet[2] = std::uint8_t(size & 0xFF);
    packet[3] = std::uint8_t(size >> 8);
    return true;
}

namespace {

// Reads the little-endian fields of a data packet, whose sizes its flags give in two bits
// each (none, 1, 2 or 4 bytes).
struct PacketReader {
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool ok = true;

    std::uint32_t Field(unsigned type) {
        static constexpr std::size_t kSizes[] = {0, 1, 2, 4};
        const std::size_t n = kSizes[type & 3];
        if (std::size_t(end - at) < n) {
            ok = false;
            return 0;
        }
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v |= std::uint32_t(at[i]) << (8 * i);
        at += n;
        return v;
    }
    void Skip(std::size_t n) {
        if (std::size_t(end - at) < n)
            ok = false;
        else
            at += n;
    }
};

} // namespace

bool PlayersCanStartAt(const std::uint8_t* packet, std::size_t size, unsigned videoStream) {
    if (videoStream == 0)
        return true;
    PacketReader r{packet, packet + size};
    std::uint32_t flags = r.Field(1);
    if (flags & 0x80) { // error correction data first
        r.Skip(flags & 0x0F);
        flags = r.Field(1);
    }
    const std::uint32_t properties = r.Field(1);
    r.Field(flags >> 5); // packet length
    r.Field(flags >> 1); // sequence
    r.Field(flags >> 3); // padding length
    r.Skip(6);           // send time, duration
    const bool several = flags & 1;
    std::uint32_t payloads = 1, lengthType = 0;
    if (several) {
        const std::uint32_t p = r.Field(1);
        payloads = p & 0x3F;
        lengthType = p >> 6;
    }
    for (std::uint32_t i = 0; i < payloads && r.ok; ++i) {
        const std::uint32_t stream = r.Field(1);
        r.Field(properties >> 4);                              // media object number
        const std::uint32_t offset = r.Field(properties >> 2); // or, compressed, a time
        const std::uint32_t replicated = r.Field(properties);
        r.Skip(replicated);
        // A compressed payload holds whole objects only.
        const bool begins = offset == 0 || replicated == 1;
        if (r.ok && (stream & 0x7F) == videoStream && (stream & 0x80) && begins)
            return true;
        if (!several)
            return false;
        r.Skip(r.Field(lengthType));
    }
    return !r.ok;
}

} // namespace tandrel::asf
