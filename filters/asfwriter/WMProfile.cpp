/*
 * Reads a Windows Media .prx profile. ParseWMProfile first checks that the bytes are UTF-16LE,
 * then widens them to UTF-8 with GLib and feeds them to a GMarkup parser. Its StartElement and
 * EndElement callbacks fill one shared Reading. StartElement keeps only the first video and the
 * first audio <streamconfig>, and reads their nested header elements only while that stream is
 * open; EndElement closes it. Check then validates the collected numbers and derives size, frame
 * rate and bit rates, and only on success is the result copied into the caller's profile.
 */
#include "WMProfile.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>

namespace tandrel::asf {

namespace {

// Compared case-insensitively with a <streamconfig> majortype to choose the video stream; the
// audio constant below is used the same way for audio.
constexpr char kVideoType[] = "{73646976-0000-0010-8000-00AA00389B71}";
constexpr char kAudioType[] = "{73647561-0000-0010-8000-00AA00389B71}";
// 240 frames per second at most, one frame in 1000 seconds at least.
constexpr long long kShortestFrameTime = 41666;
constexpr long long kLongestFrameTime = 10000000000LL;

// These deleters let unique_ptr release GLib strings, parse contexts and errors on every early
// return in ParseWMProfile.
struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
struct MarkupContextDeleter {
    void operator()(GMarkupParseContext* c) const { g_markup_parse_context_free(c); }
};
struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};

// ASCII case-insensitive, so element and attribute names match in any case, e.g. "nsamplespersec"
// matches "nSamplesPerSec".
bool Is(const char* a, const char* b) {
    return g_ascii_strcasecmp(a, b) == 0;
}

// GMarkup passes names and values as parallel NULL-terminated arrays; the first match wins, and
// nullptr for an absent attribute is then rejected by Number.
const char* Attribute(const char** names, const char** values, const char* wanted) {
    for (int i = 0; names[i]; ++i) {
        if (Is(names[i], wanted))
            return values[i];
    }
    return nullptr;
}

// A whole decimal number, blanks around it allowed; false for anything else.
bool Number(const char* text, long long& out) {
    if (!text)
        return false;
    // strtoll reports overflow only through errno, so it is cleared first; an out-of-range value
    // is rejected rather than clamped.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // end == text means no digits were read, as with "" or "abc"; strtoll skips leading blanks
    // itself.
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    // Trailing text such as the "px" in "12px" makes the whole value fail.
    if (*end)
        return false;
    // out is written only on success, so a caller that ignores the result keeps its earlier value.
    out = v;
    return true;
}

// What the parse has seen so far.
struct Reading {
    WMProfile profile;
    // Set once the root is <profile>; Check fails without it.
    bool root = false;
    int depth = 0;
    // Counts every <streamconfig>, including those that are skipped.
    int streams = 0;
    // The stream being read: 0 none, 1 the first video, 2 the first audio,
    // -1 any other.
    int stream = 0;
    // The video streamconfig's bitrate, preferred by Check over dwBitrate.
    long long videoRate = 0;
    long long dwBitrate = 0;
    // Once a bitmapinfoheader has been read, a later rctarget no longer sets the size.
    bool sizeSeen = false;
    long long width = 0;
    long long height = 0;
    long long frameTime = 0;
    // Used only as the audio bit rate when the streamconfig gives none.
    long long avgBytesPerSec = 0;
    std::string fault;
};

// Setting an error makes the running g_markup_parse_context_parse stop and return false; the
// message reaches the caller through ParseWMProfile.
void Fail(GError** error, const std::string& why) {
    g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, why.c_str());
}

void StartElement(GMarkupParseContext*, const char* element, const char** names,
                  const char** values, gpointer data, GError** error) {
    auto& r = *static_cast<Reading*>(data);
    // Depth is counted for every element, matching the decrement in EndElement.
    ++r.depth;
    if (r.depth == 1) {
        if (!Is(element, "profile"))
            return Fail(error, std::string("the root is <") + element + ">, not <profile>");
        r.root = true;
        if (const char* name = Attribute(names, values, "name"))
            r.profile.name = name;
        return;
    }
    if (Is(element, "streamconfig")) {
        ++r.streams;
        const char* type = Attribute(names, values, "majortype");
        long long bitrate = 0, window = 0;
        // A missing or bad bitrate stays 0, which lets Check fall back to dwbitrate for video or
        // nAvgBytesPerSec for audio.
        Number(Attribute(names, values, "bitrate"), bitrate);
        if (!Number(Attribute(names, values, "bufferwindow"), window) || window < 0)
            window = -1;
        // Every stream that is not the first video or first audio gets -1, so its nested headers
        // are ignored.
        r.stream = -1;
        if (type && Is(type, kVideoType) && !r.profile.video.present) {
            r.stream = 1;
            r.profile.video.present = true;
            r.videoRate = bitrate;
            // Large windows are capped at G_MAXINT, while -1 passes through unchanged.
            r.profile.video.bufferWindowMs = int(std::min<long long>(window, G_MAXINT));
        } else if (type && Is(type, kAudioType) && !r.profile.audio.present) {
            r.stream = 2;
            r.profile.audio.present = true;
            // Clamping turns a negative bitrate into 0, which Check treats as missing.
            r.profile.audio.bitrate = int(std::clamp<long long>(bitrate, 0, G_MAXINT));
            r.profile.audio.bufferWindowMs = int(std::min<long long>(window, G_MAXINT));
        }
        return;
    }
    // Header elements count only inside the first video streamconfig, where stream stays 1 until
    // its end tag.
    if (r.stream == 1) {
        long long v = 0;
        if (Is(element, "videomediaprops")) {
            if (Number(Attribute(names, values, "maxkeyframespacing"), v) && v > 0)
                r.profile.video.keyFrameSpacing = v;
        } else if (Is(element, "videoinfoheader")) {
            // Values go straight into Reading; a failed read keeps the earlier value.
            Number(Attribute(names, values, "dwbitrate"), r.dwBitrate);
            Number(Attribute(names, values, "avgtimeperframe"), r.frameTime);
        } else if (Is(element, "bitmapinfoheader")) {
            // A size that does not read as a number is as broken as a zero.
            r.sizeSeen = true;
            // A bottom-up bitmap gives a negative height here, and Check takes its absolute value.
            if (!Number(Attribute(names, values, "biwidth"), r.width))
                r.width = 0;
            if (!Number(Attribute(names, values, "biheight"), r.height))
                r.height = 0;
        } else if (Is(element, "rctarget") && !r.sizeSeen) {
            long long left = 0, top = 0, right = 0, bottom = 0;
            Number(Attribute(names, values, "left"), left);
            Number(Attribute(names, values, "top"), top);
            Number(Attribute(names, values, "right"), right);
            Number(Attribute(names, values, "bottom"), bottom);
            // Edges that are missing count as 0; for example, left 0, right 640, top 0 and bottom
            // 480 give 640x480.
            r.width = right - left;
            r.height = bottom - top;
        }
    } else if (r.stream == 2 && Is(element, "waveformatex")) {
        long long v = 0;
        WMAudioStream& a = r.profile.audio;
        if (Number(Attribute(names, values, "nSamplesPerSec"), v))
            a.sampleRate = int(std::clamp<long long>(v, 0, G_MAXINT));
        if (Number(Attribute(names, values, "nChannels"), v))
            a.channels = int(std::clamp<long long>(v, 0, G_MAXINT));
        // Stored raw; Check uses it only when the streamconfig bitrate is missing.
        Number(Attribute(names, values, "nAvgBytesPerSec"), r.avgBytesPerSec);
    }
}

// Closing a streamconfig returns to "no stream", so headers outside any streamconfig are ignored.
void EndElement(GMarkupParseContext*, const char* element, gpointer data, GError**) {
    auto& r = *static_cast<Reading*>(data);
    --r.depth;
    if (Is(element, "streamconfig"))
        r.stream = 0;
}

// The numbers read, checked; the reason for the first that does not hold.
std::string Check(Reading& r) {
    // The checks run in order, and the first failing reason is returned.
    if (!r.root)
        return "no <profile> element";
    if (!r.streams)
        return "the profile has no <streamconfig>";
    WMProfile& p = r.profile;
    if (p.video.present) {
        WMVideoStream& v = p.video;
        r.height = std::llabs(r.height); // bottom-up bitmaps count their height negative
        if (r.width < 1 || r.height < 1 || r.width > kMaxProfileSide || r.height > kMaxProfileSide)
            return "video size " + std::to_string(r.width) + "x" + std::to_string(r.height) +
                   " is outside 1.." + std::to_string(kMaxProfileSide);
        v.width = int(r.width);
        v.height = int(r.height);
        // A missing avgtimeperframe leaves 0 and is rejected here.
        if (r.frameTime < kShortestFrameTime || r.frameTime > kLongestFrameTime)
            return "video frame time " + std::to_string(r.frameTime) +
                   " (avgtimeperframe) is not a usable frame rate";
        FrameRateOfFrameTime(r.frameTime, v.rateNum, v.rateDen);
        // The streamconfig bitrate wins, and the videoinfoheader's dwbitrate is the fallback.
        const long long bitrate = r.videoRate > 0 ? r.videoRate : r.dwBitrate;
        if (bitrate <= 0 || bitrate > G_MAXINT)
            return "the video stream has no usable bit rate";
        v.bitrate = int(bitrate);
    }
    if (p.audio.present) {
        WMAudioStream& a = p.audio;
        if (a.sampleRate < 1000 || a.sampleRate > 192000)
            return "audio sample rate " + std::to_string(a.sampleRate) + " is not usable";
        if (a.channels < 1 || a.channels > 8)
            return "audio channel count " + std::to_string(a.channels) + " is not usable";
        // For example, 16000 bytes per second gives 128000 bits per second; the bound keeps the
        // product within int.
        if (a.bitrate <= 0 && r.avgBytesPerSec > 0 && r.avgBytesPerSec <= G_MAXINT / 8)
            a.bitrate = int(r.avgBytesPerSec * 8);
        if (a.bitrate <= 0)
            return "the audio stream has no usable bit rate";
    }
    // This is reached when streamconfigs exist but none has a known major type.
    if (!p.video.present && !p.audio.present)
        return "the profile has neither a video nor an audio stream";
    return {};
}

} // namespace

// For t = 666667, rate is about 14.99999, so whole = 15 and |15 * 666667 - 1e7| = 5 <= 15, giving
// 15/1. For t = 333667, whole = 30 misses by 10010, but ntsc = 30 matches, giving 30000/1001. The
// tolerance of `whole` allows for the rounding of t to 100 ns, summed over one second of frames.
bool FrameRateOfFrameTime(long long t, int& num, int& den) {
    if (t <= 0)
        return false;
    const double rate = 1e7 / double(t);
    // Frame times are rounded to 100 ns: 333667 is 29.97, 666667 is 15.
    const double whole = std::round(rate);
    if (whole >= 1 && std::fabs(whole * double(t) - 1e7) <= whole) {
        num = int(whole);
        den = 1;
        return true;
    }
    const double ntsc = std::round(rate * 1.001);
    if (ntsc >= 1 && std::fabs(ntsc * 1000.0 / 1001.0 * double(t) - 1e7) <= ntsc) {
        num = int(ntsc) * 1000;
        den = 1001;
        return true;
    }
    // The exact ratio is reduced by the gcd. For t = 9999999999, g is 1, and three halvings bring
    // d under G_MAXINT with n = 1250000, giving an approximation.
    const long long g = std::gcd(10000000LL, t);
    long long n = 10000000 / g, d = t / g;
    // Rates far from any whole one keep a denominator of up to 1e7.
    while (d > G_MAXINT || n > G_MAXINT) {
        n = (n + 1) / 2;
        d = (d + 1) / 2;
    }
    num = int(n);
    den = int(d);
    return true;
}

bool ParseWMProfile(const void* bytes, std::size_t size, WMProfile& profile, std::string& error) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    // A null or zero-length buffer.
    if (!b || size == 0) {
        error = "the profile is empty";
        return false;
    }
    std::size_t start = 0;
    if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        start = 2;
    else if (!(size >= 2 && b[0] != 0 && b[1] == 0))
        // UTF-8, UTF-16BE and the like: the first character is not "<\0" or a blank.
        error = "the profile is not UTF-16LE text";
    if (!error.empty())
        return false;
    // An odd count after the mark leaves half a code unit.
    if ((size - start) % 2) {
        error = "the profile is not UTF-16LE text (odd byte count)";
        return false;
    }
    const std::size_t units = (size - start) / 2;
    // At least one element is allocated, so input that holds only the mark still gets a buffer.
    std::unique_ptr<gunichar2[]> text(new gunichar2[units ? units : 1]);
    for (std::size_t i = 0; i < units; ++i)
        text[i] = gunichar2(b[start + 2 * i] | (b[start + 2 * i + 1] << 8));
    GError* raw = nullptr;
    glong written = 0;
    std::unique_ptr<char, GFreeDeleter> utf8(
        g_utf16_to_utf8(text.get(), glong(units), nullptr, &written, &raw));
    std::unique_ptr<GError, ErrorDeleter> convertError(raw);
    if (!utf8) {
        error = std::string("the profile is not UTF-16LE text: ") + convertError->message;
        return false;
    }
    // An embedded U+0000 becomes a zero byte, so strlen stops before `written`.
    if (std::strlen(utf8.get()) != std::size_t(written)) {
        error = "the profile holds a NUL character";
        return false;
    }

    Reading reading;
    // Only the element callbacks are set; text and passthrough content are not read.
    GMarkupParser parser{};
    parser.start_element = StartElement;
    parser.end_element = EndElement;
    std::unique_ptr<GMarkupParseContext, MarkupContextDeleter> context(
        g_markup_parse_context_new(&parser, GMarkupParseFlags(0), &reading, nullptr));
    raw = nullptr;
    // end_parse is needed to report a document cut short, such as an unclosed <profile>; && skips
    // it once parse has failed, so raw holds the first error.
    const bool parsed = g_markup_parse_context_parse(context.get(), utf8.get(), written, &raw) &&
                        g_markup_parse_context_end_parse(context.get(), &raw);
    std::unique_ptr<GError, ErrorDeleter> parseError(raw);
    if (!parsed) {
        error = std::string("the profile is not well-formed XML: ") + parseError->message;
        return false;
    }
    if (std::string why = Check(reading); !why.empty()) {
        error = why;
        return false;
    }
    // The only write to profile, so every failure leaves the caller's value untouched.
    profile = reading.profile;
    return true;
}

} // namespace tandrel::asf
