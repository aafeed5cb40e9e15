// A Windows Media profile (".prx": UTF-16LE XML) read into the few numbers an
// ASF writer needs: the first video stream's size, rate, bit rate, buffer
// window and key frame spacing, and the first audio stream's format and bit
// rate. Plain code over GLib's markup parser, no GStreamer.
#pragma once

#include <cstddef>
#include <string>

namespace tandrel::asf {

// Largest frame side a profile may name.
inline constexpr int kMaxProfileSide = 8192;

struct WMVideoStream {
    bool present = false;
    int width = 0; // 1..kMaxProfileSide
    int height = 0;
    int rateNum = 0; // frames per second as a fraction
    int rateDen = 1;
    int bitrate = 0;               // bits per second
    int bufferWindowMs = 0;        // how much the decoder buffers
    long long keyFrameSpacing = 0; // 100 ns units; 0 when the profile leaves it open
};

struct WMAudioStream {
    bool present = false;
    int sampleRate = 0;
    int channels = 0;
    int bitrate = 0; // bits per second
    int bufferWindowMs = 0;
};

struct WMProfile {
    std::string name;
    WMVideoStream video;
    WMAudioStream audio;
};

// Reads a profile from the bytes of a .prx file: UTF-16LE with or without its
// byte-order mark. False, with the reason in `error`, for anything else
// (another encoding, text that is not XML or stops short, no <profile>, no
// stream, a size of 0 or above kMaxProfileSide, a rate or bit rate that is
// missing or 0); `profile` is then left as it was.
bool ParseWMProfile(const void* bytes, std::size_t size, WMProfile& profile, std::string& error);

// 10,000,000 / averageTimePerFrame as a fraction; the rounded frame times
// of whole and broadcast (n * 1000 / 1001) rates give those rates exactly.
// False for a time of 0 or less.
bool FrameRateOfFrameTime(long long averageTimePerFrame, int& num, int& den);

} // namespace tandrel::asf
