// Windows Media profiles as the ASF writer reads them, and what it encodes
// from them: good profiles in their variants, and every way a .prx can be
// broken; the frame times of whole and broadcast rates; sizes, rates and bit
// rates kept inside what the encoders take.
#include "AsfStreams.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "WMProfile.h"
#include "WMVProfileText.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

using namespace tandrel::asf;

namespace {

// The defaults give a good profile. Frame times are in 100-nanosecond units, since 666667 parses
// as 15/1 below.
struct Streams {
    QString width = "320";
    QString height = "240";
    QString frameTime = "666667";
    QString videoBitrate = "500000";
    bool video = true;
    bool audio = true;
    bool audioFirst = true;
};

// %1 is the bit rate (used twice), %2 the frame time, %3 the width and %4 the height. The audio
// stream is fixed. `audioFirst` decides whether the audio goes before or after the video.
QString ProfileText(const Streams& s) {
    const QString audio =
        "<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" "
        "bitrate=\"32000\" bufferwindow=\"3000\">"
        "<wmmediatype subtype=\"{00000161-0000-0010-8000-00AA00389B71}\">"
        "<waveformatex wFormatTag=\"353\" nChannels=\"1\" nSamplesPerSec=\"32000\" "
        "nAvgBytesPerSec=\"4000\" nBlockAlign=\"1487\" wBitsPerSample=\"16\"/>"
        "</wmmediatype></streamconfig>";
    const QString video =
        QString("<streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" "
                "streamnumber=\"2\" bitrate=\"%1\" bufferwindow=\"5000\">"
                "<videomediaprops maxkeyframespacing=\"80000000\" quality=\"75\"/>"
                "<wmmediatype subtype=\"{33564D57-0000-0010-8000-00AA00389B71}\">"
                "<videoinfoheader dwbitrate=\"%1\" avgtimeperframe=\"%2\">"
                "<rcsource left=\"0\" top=\"0\" right=\"%3\" bottom=\"%4\"/>"
                "<rctarget left=\"0\" top=\"0\" right=\"%3\" bottom=\"%4\"/>"
                "<bitmapinfoheader biwidth=\"%3\" biheight=\"%4\" bicompression=\"WMV3\"/>"
                "</videoinfoheader></wmmediatype></streamconfig>")
            .arg(s.videoBitrate, s.frameTime, s.width, s.height);
    QString streams;
    if (s.audio && s.audioFirst)
        streams += audio;
    if (s.video)
        streams += video;
    if (s.audio && !s.audioFirst)
        streams += audio;
    return "<profile version=\"589824\" storageformat=\"1\" name=\"Test\" description=\"\">\r\n" +
           streams + "\r\n</profile>\r\n";
}

// Little-endian UTF-16, low byte first, with an optional FF FE mark. Characters outside the BMP
// come out as their two surrogate units.
QByteArray Utf16(const QString& text, bool mark = true) {
    QByteArray bytes = mark ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// Writes big-endian with an FE FF mark, which the parser must refuse.
QByteArray Utf16BigEndian(const QString& text) {
    QByteArray bytes("\xFE\xFF", 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return bytes;
}

// Captureless lambdas convert to this function pointer, so each case edits a copy of the defaults
// in one expression.
Streams With(void (*change)(Streams&)) {
    Streams s;
    change(s);
    return s;
}

struct Parsed {
    bool ok = false;
    WMProfile profile;
    std::string error;
};

Parsed Parse(const QByteArray& bytes) {
    Parsed p;
    p.ok = ParseWMProfile(bytes.constData(), std::size_t(bytes.size()), p.profile, p.error);
    return p;
}

TEST(WMProfile, GoodProfilesGiveTheirStreams) {
    const struct {
        const char* name;
        QByteArray bytes;
        QSize size;
        int rateNum, rateDen;
        bool audio;
    } cases[] = {
        {"with its byte-order mark", Utf16(ProfileText({})), {320, 240}, 15, 1, true},
        {"without a byte-order mark", Utf16(ProfileText({}), false), {320, 240}, 15, 1, true},
        {"video before audio",
         Utf16(ProfileText(With([](Streams& s) { s.audioFirst = false; }))),
         {320, 240},
         15,
         1,
         true},
        {"without audio",
         Utf16(ProfileText(With([](Streams& s) { s.audio = false; }))),
         {320, 240},
         15,
         1,
         false},
        {"a broadcast rate",
         Utf16(ProfileText(With([](Streams& s) { s.frameTime = "333667"; }))),
         {320, 240},
         30000,
         1001,
         true},
        {"the largest size",
         Utf16(ProfileText(With([](Streams& s) {
             s.width = "8192";
             s.height = "8192";
         }))),
         {8192, 8192},
         15,
         1,
         true},
        {"a bottom-up height",
         Utf16(ProfileText(With([](Streams& s) { s.height = "-240"; }))),
         {320, 240},
         15,
         1,
         true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const Parsed p = Parse(k.bytes);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.profile.name, "Test");
        ASSERT_TRUE(p.profile.video.present);
        EXPECT_EQ(QSize(p.profile.video.width, p.profile.video.height), k.size);
        EXPECT_EQ(p.profile.video.rateNum, k.rateNum);
        EXPECT_EQ(p.profile.video.rateDen, k.rateDen);
        EXPECT_EQ(p.profile.video.bitrate, 500000);
        EXPECT_EQ(p.profile.video.bufferWindowMs, 5000);
        EXPECT_EQ(p.profile.video.keyFrameSpacing, 80000000);
        EXPECT_EQ(p.profile.audio.present, k.audio);
        if (k.audio) {
            EXPECT_EQ(p.profile.audio.sampleRate, 32000);
            EXPECT_EQ(p.profile.audio.channels, 1);
            EXPECT_EQ(p.profile.audio.bitrate, 32000);
            EXPECT_EQ(p.profile.audio.bufferWindowMs, 3000);
        }
    }
}

TEST(WMProfile, BrokenProfilesAreRefusedWithTheirReason) {
    const QByteArray good = Utf16(ProfileText({}));
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"empty", QByteArray(), "empty"},
        {"UTF-8 instead of UTF-16", ProfileText({}).toUtf8(), "not UTF-16LE"},
        {"UTF-16 big-endian", Utf16BigEndian(ProfileText({})), "not UTF-16LE"},
        {"an odd byte count", good + 'x', "odd byte count"},
        {"not XML", Utf16("Windows Media profile, trust me"), "not well-formed XML"},
        {"truncated", good.left(good.size() / 2 & ~1), "not well-formed XML"},
        {"another root", Utf16("<stream/>"), "not <profile>"},
        {"no stream", Utf16("<profile name=\"Empty\"></profile>"), "no <streamconfig>"},
        {"width 0", Utf16(ProfileText(With([](Streams& s) { s.width = "0"; }))), "video size"},
        {"height 0", Utf16(ProfileText(With([](Streams& s) { s.height = "0"; }))), "video size"},
        {"width 8193", Utf16(ProfileText(With([](Streams& s) { s.width = "8193"; }))),
         "video size"},
        {"a huge height", Utf16(ProfileText(With([](Streams& s) { s.height = "99999999999"; }))),
         "video size"},
        {"a size that is no number", Utf16(ProfileText(With([](Streams& s) {
             s.width = "Width666";
             s.height = "Height666";
         }))),
         "video size"},
        {"frame time 0", Utf16(ProfileText(With([](Streams& s) { s.frameTime = "0"; }))),
         "frame time"},
        {"no bit rate", Utf16(ProfileText(With([](Streams& s) { s.videoBitrate = ""; }))),
         "bit rate"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        WMProfile profile;
        // A refused profile must leave the caller's WMProfile as it was, so the name set here must
        // survive.
        profile.name = "kept";
        std::string error;
        EXPECT_FALSE(
            ParseWMProfile(k.bytes.constData(), std::size_t(k.bytes.size()), profile, error));
        // The reason must appear as a substring of the error, which may carry more text.
        EXPECT_NE(error.find(k.reason), std::string::npos) << error;
        EXPECT_EQ(profile.name, "kept");
    }
}

// The shipped profile names no size until a recording's goes in; then it is
// one the writer takes.
TEST(WMProfile, TheShippedProfileTakesTheRecordingsSize) {
    const QString shipped =
        qEnvironmentVariable("TANDREL_SOURCE_DIR") + "/resources/WMVProfiles/Default.prx";
    const QByteArray bytes = readBytes(shipped);
    ASSERT_FALSE(bytes.isEmpty()) << shipped.toStdString();
    EXPECT_FALSE(Parse(bytes).ok);

    QString text;
    // The loop starts at byte 2 to skip the byte-order mark and reads pairs little-endian.
    for (int i = 2; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(uchar(bytes[i]) | uchar(bytes[i + 1]) << 8));
    const Parsed withSound = Parse(Utf16(PrepareWMVProfileText(text, 641, 480, true)));
    ASSERT_TRUE(withSound.ok) << withSound.error;
    // The odd width 641 comes out as 642.
    EXPECT_EQ(QSize(withSound.profile.video.width, withSound.profile.video.height),
              QSize(642, 480));
    EXPECT_EQ(withSound.profile.video.rateNum, 30);
    EXPECT_EQ(withSound.profile.video.rateDen, 1);
    EXPECT_TRUE(withSound.profile.audio.present);
    // Its sound comes first, so it can be cut out for a silent recording.
    const Parsed silent = Parse(Utf16(PrepareWMVProfileText(text, 640, 480, false)));
    ASSERT_TRUE(silent.ok) << silent.error;
    EXPECT_FALSE(silent.profile.audio.present);
    EXPECT_TRUE(silent.profile.video.present);
}

TEST(WMProfile, FrameTimesOfWholeAndBroadcastRates) {
    const struct {
        long long frameTime;
        int num, den;
    } cases[] = {
        {333333, 30, 1},  {333334, 30, 1},       {333667, 30000, 1001}, {666667, 15, 1},
        {400000, 25, 1},  {417083, 24000, 1001}, {166833, 60000, 1001}, {1000000, 10, 1},
        {10000000, 1, 1}, {20000000, 1, 2},      {150000, 200, 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.frameTime);
        int num = 0, den = 0;
        ASSERT_TRUE(FrameRateOfFrameTime(k.frameTime, num, den));
        EXPECT_EQ(num, k.num);
        EXPECT_EQ(den, k.den);
    }
    int num = 0, den = 0;
    EXPECT_FALSE(FrameRateOfFrameTime(0, num, den));
}

TEST(AsfStreams, PicturesKeepInsideWhatTheEncoderTakes) {
    WMProfile p;
    // With 500000 bits per second and a 4000 ms window, bufferBits is 500000 / 1000 × 4000 =
    // 2000000. A spacing of 80000000 is 8 s, so 15 frames per second give 120 key frames.
    p.video = {true, 320, 240, 15, 1, 500000, 4000, 80000000};
    WMProfile silentBroadcast = p;
    silentBroadcast.video.rateNum = 30000;
    silentBroadcast.video.rateDen = 1001;
    silentBroadcast.video.keyFrameSpacing = 0;
    WMProfile everySecond = p;
    everySecond.video.keyFrameSpacing = 10000000;
    const struct {
        const char* name;
        const WMProfile* profile;
        QSize in;
        int inNum, inDen;
        QSize size;
        int rateNum, rateDen;
        int bitrate, bufferBits, keyFrames;
        bool live = false;
    } cases[] = {
        {"no profile: the incoming size, made even",
         nullptr,
         {321, 241},
         30,
         1,
         {322, 242},
         0,
         1,
         kDefaultVideoBitrate,
         kDefaultVideoBitrate / 1000 * kDefaultBufferWindowMs,
         150},
        {"the profile's size and rate",
         &p,
         {1280, 720},
         30,
         1,
         {320, 240},
         15,
         1,
         500000,
         2000000,
         120},
        {"slower pictures keep their rate",
         &p,
         {1280, 720},
         10,
         1,
         {320, 240},
         0,
         1,
         500000,
         2000000,
         80},
        {"a rate that varies", &p, {1280, 720}, 0, 1, {320, 240}, 15, 1, 500000, 2000000, 120},
        {"a broadcast rate from 30",
         &silentBroadcast,
         {640, 480},
         30,
         1,
         {320, 240},
         30000,
         1001,
         500000,
         2000000,
         150},
        {"a live stream: key frames every two seconds at most",
         &p,
         {1280, 720},
         30,
         1,
         {320, 240},
         15,
         1,
         500000,
         2000000,
         30,
         true},
        {"a live stream keeps closer key frames",
         &everySecond,
         {1280, 720},
         30,
         1,
         {320, 240},
         15,
         1,
         500000,
         2000000,
         15,
         true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const VideoTarget t =
            VideoTargetFor(k.profile, k.in.width(), k.in.height(), k.inNum, k.inDen, k.live);
        EXPECT_EQ(QSize(t.width, t.height), k.size);
        EXPECT_EQ(t.rateNum, k.rateNum);
        // A rate of 0 keeps the incoming rate, so its denominator is not checked.
        if (k.rateNum) {
            EXPECT_EQ(t.rateDen, k.rateDen);
        }
        EXPECT_EQ(t.bitrate, k.bitrate);
        EXPECT_EQ(t.bufferBits, k.bufferBits);
        EXPECT_EQ(t.keyFrameInterval, k.keyFrames);
    }
}

TEST(AsfStreams, SoundKeepsInsideWhatTheEncoderTakes) {
    WMProfile usual;
    usual.audio = {true, 32000, 1, 32000, 3000};
    WMProfile beyond;
    beyond.audio = {true, 96000, 6, 20000, 3000};
    const struct {
        const char* name;
        const WMProfile* profile;
        int rate, channels, bitrate, preroll;
    } cases[] = {
        {"no profile", nullptr, 44100, 2, 128000, kDefaultBufferWindowMs},
        {"the profile's", &usual, 32000, 1, 32000, 3000},
        {"beyond WMA", &beyond, 48000, 2, 24000, 3000},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const AudioTarget t = AudioTargetFor(k.profile);
        EXPECT_EQ(t.sampleRate, k.rate);
        EXPECT_EQ(t.channels, k.channels);
        EXPECT_EQ(t.bitrate, k.bitrate);
        EXPECT_EQ(PrerollMs(k.profile), k.preroll);
    }
}

// Data packets as asfmux writes them: the length of a padded one becomes the whole
// packet's, so players keep it; nothing else is touched.
TEST(AsfStreams, PaddedPacketsGetTheirWholeLength) {
    // Byte 0 holds the flags, bytes 2–3 the length and bytes 4–5 the padding, both little-endian.
    // The rest is 0xAB, and `size` defaults to length plus padding.
    auto packet = [](std::uint8_t flags, int length, int padding, int size = 0) {
        std::vector<std::uint8_t> p(std::size_t(size ? size : length + padding), 0xAB);
        p[0] = flags;
        p[1] = 0x5D;
        p[2] = std::uint8_t(length & 0xFF);
        p[3] = std::uint8_t(length >> 8);
        p[4] = std::uint8_t(padding & 0xFF);
        p[5] = std::uint8_t(padding >> 8);
        return p;
    };
    constexpr std::uint8_t kAsfmux = 0x51; // 16-bit length and padding, several payloads
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool changed;
        int length;
    } cases[] = {
        {"mostly padding, as the last packet", packet(kAsfmux, 1280, 3520), true, 4800},
        {"a little padding", packet(kAsfmux, 4790, 10), true, 4800},
        {"no padding", packet(kAsfmux, 4800, 0), false, 4800},
        {"already whole", packet(kAsfmux, 4800, 3520, 4800), false, 4800},
        {"error correction data first", packet(0x82, 1280, 3520), false, 1280},
        {"32-bit fields", packet(0x69, 1280, 3520), false, 1280},
        // The header object's GUID starts 30 26 B2 75.
        {"a header", packet(0x30, 0x7526 - 0xB2, 0xB2), false, 0x7526 - 0xB2},
        {"too short", std::vector<std::uint8_t>{kAsfmux, 0x5D, 4, 0}, false, 4},
    };
    // `k` is a copy because CompletePacketLength writes into the bytes and `cases` is const.
    for (auto k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(CompletePacketLength(k.bytes.data(), k.bytes.size()), k.changed);
        // The length field is read back little-endian after the call. Byte 1 must be left as it
        // was.
        EXPECT_EQ(k.bytes[2] | k.bytes[3] << 8, k.length);
        EXPECT_EQ(k.bytes[1], 0x5D);
    }
}

// Live packets as asfmux writes them (several payloads, byte-sized stream, object number
// and replicated data length, 32-bit offset): a joining player starts at the one that
// begins a key frame of the pictures.
TEST(AsfStreams, PlayersStartAtTheBeginningOfAKeyFrame) {
    struct Payload {
        std::uint8_t stream; // 0x80: a key frame
        std::uint32_t offset;
        std::uint8_t replicated;
    };
    auto packet = [](std::vector<Payload> payloads) {
        // Each packet has twelve header bytes, then one byte that sets the 0x80 bit and holds the
        // payload count.
        std::vector<std::uint8_t> p = {0x51, 0x5D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        p.push_back(std::uint8_t(0x80 | payloads.size())); // 16-bit payload lengths
        for (const Payload& l : payloads) {
            // Each payload holds its stream byte and object number 7, a 32-bit little-endian
            // offset, and the replicated length followed by that many zero bytes. Then come a
            // 16-bit length of 3 and three data bytes.
            p.insert(p.end(), {l.stream, 7});
            for (int b = 0; b < 4; ++b)
                p.push_back(std::uint8_t(l.offset >> (8 * b)));
            p.push_back(l.replicated);
            p.insert(p.end(), l.replicated, 0);
            p.insert(p.end(), {3, 0, 0xAB, 0xAB, 0xAB});
        }
        p.resize(p.size() + 8, 0); // padding
        return p;
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        unsigned video;
        bool start;
    } cases[] = {
        {"a key frame begins", packet({{0x02, 0, 8}, {0x81, 0, 8}}), 1, true},
        {"after the rest of a picture", packet({{0x01, 900, 8}, {0x81, 0, 8}}), 1, true},
        {"the rest of a key frame", packet({{0x81, 4000, 8}}), 1, false},
        {"a picture that is no key frame", packet({{0x01, 0, 8}, {0x02, 0, 8}}), 1, false},
        {"sound only, flagged key", packet({{0x82, 0, 8}}), 1, false},
        {"the key frame of another number", packet({{0x82, 0, 8}}), 2, true},
        {"compressed pictures", packet({{0x81, 1234, 1}}), 1, true},
        {"no pictures in the stream", packet({{0x02, 300, 8}}), 0, true},
        {"cut short", std::vector<std::uint8_t>{0x51, 0x5D, 0, 0}, 1, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(PlayersCanStartAt(k.bytes.data(), k.bytes.size(), k.video), k.start);
    }
}

} // namespace
