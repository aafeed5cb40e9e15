// DV frames as bytes: joining frames out of a stream cut anywhere, the sound
// written into the frames' audio blocks (read back by ffmpeg), and the AVI
// header of a type-1 DV file.
#include "AviDvHeader.h"
#include "DvFrame.h"
#include "DvFrameAssembler.h"
#include "DvTestFrames.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

using namespace tandrel::dv;

namespace {

// `a` is taken by value and extended with `b`.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Byte i is (i * 7 + 3) mod 256, so each run of a given length is the same.
Bytes Garbage(std::size_t n) {
    Bytes g(n);
    for (std::size_t i = 0; i < n; ++i)
        g[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return g;
}

// Keeps the first n bytes, making a frame cut short.
Bytes Cut(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

// Tags 1, 2 and 3 tell delivered frames apart by their filler bytes.
const Bytes kPal1 = Frame(DvSystem::Pal, 1), kPal2 = Frame(DvSystem::Pal, 2),
            kNtsc3 = Frame(DvSystem::Ntsc, 3);

struct AssemblyCase {
    const char* name;
    Bytes stream;
    std::vector<std::size_t> cuts; // chunk boundaries, ascending
    std::string frames;            // tags and 's' for a frame that was its chunk's own bytes
    // Bytes reported skipped, summed over all pushes.
    std::size_t skipped;
    std::size_t heldAtEnd; // an unfinished frame, dropped by Finish
};

TEST(DvFrameAssembler, JoinsWholeFramesAndSkipsTheRest) {
    const std::size_t pal = kPalFrameSize, ntsc = kNtscFrameSize;
    // A cut at pal + 2 delivers frame 1 from its own chunk, then frame 2 joined across the cut, so
    // "1s2"; 60000 bytes of a frame followed by a new frame are skipped whole; garbage alone is
    // skipped but for its last three bytes, held until Finish.
    const AssemblyCase cases[] = {
        {"a frame per chunk", kPal1 + kPal2, {pal}, "1s2s", 0, 0},
        {"two frames in one chunk", kPal1 + kPal2, {}, "1s2", 0, 0},
        {"one frame in three pieces", kPal1, {1000, 100000}, "1", 0, 0},
        {"cut inside the frame start", kPal1 + kPal2, {pal + 2}, "1s2", 0, 0},
        {"byte by byte into the start", kNtsc3, {1, 2, 3, 4, 5}, "3", 0, 0},
        {"both standards", kNtsc3 + kPal1 + kNtsc3, {ntsc, ntsc + pal}, "3s1s3s", 0, 0},
        {"garbage before the first frame", Garbage(500) + kPal1, {}, "1", 500, 0},
        {"garbage between frames, cut apart",
         kPal1 + Garbage(77) + kPal2,
         {pal, pal + 50},
         "1s2",
         77,
         0},
        {"a frame cut short by the next one", Cut(kPal1, 60000) + kPal2, {}, "2", 60000, 0},
        {"a frame cut short at the end", kPal1 + Cut(kPal2, 5000), {pal}, "1s", 0, 5000},
        {"nothing but garbage", Garbage(10000), {4000}, "", 10000 - 3, 3},
        {"nothing at all", {}, {}, "", 0, 0},
    };
    for (const AssemblyCase& k : cases) {
        SCOPED_TRACE(k.name);
        DvFrameAssembler assembler;
        std::string frames;
        std::size_t skipped = 0, count = 0;
        std::size_t from = 0;
        // The cuts plus the stream's end give each chunk's end; chunks are [from, end), and an
        // empty stream is pushed once with length 0.
        std::vector<std::size_t> ends = k.cuts;
        ends.push_back(k.stream.size());
        for (std::size_t end : ends) {
            const auto outcome =
                assembler.Push(k.stream.data() + from, end - from,
                               [&](const std::uint8_t* frame, DvSystem system, bool startsChunk) {
                                   // Whole and unchanged: its own tag throughout.
                                   const Bytes want = Frame(system, frame[100]);
                                   EXPECT_EQ(std::memcmp(frame, want.data(), want.size()), 0);
                                   frames += std::to_string(frame[100]);
                                   if (startsChunk)
                                       frames += 's';
                               });
            // Skips from every push add up to the case's total.
            skipped += outcome.skipped;
            count += outcome.frames;
            from = end;
        }
        EXPECT_EQ(frames, k.frames);
        EXPECT_EQ(skipped, k.skipped);
        // Finish reports the bytes of an unfinished frame and drops them, leaving nothing held.
        EXPECT_EQ(assembler.Finish(), k.heldAtEnd);
        EXPECT_EQ(assembler.Held(), 0u);
    }
}

// ---- sound -------------------------------------------------------------------------

TEST(DvSound, FramesHoldExactlyTheSamplesOfTheirSpan) {
    // Each frame's count must lie within the per-frame bounds, and the counts over 3003 frames
    // must add up to the span's total computed in one integer expression, so rounding frame by
    // frame cannot drift.
    for (DvSystem system : {DvSystem::Ntsc, DvSystem::Pal}) {
        for (int rate : {48000, 44100, 32000}) {
            SCOPED_TRACE(rate);
            // 3003 frames are 100.1 s of 29.97 frames/s, and 120.12 s at 25.
            const std::uint64_t frames = 3003;
            std::uint64_t total = 0;
            for (std::uint64_t i = 0; i < frames; ++i) {
                const int n = SamplesInFrame(system, rate, i);
                ASSERT_GE(n, MinSamplesPerFrame(system, rate)) << i;
                ASSERT_LE(n, MaxSamplesPerFrame(system, rate)) << i;
                total += static_cast<std::uint64_t>(n);
            }
            EXPECT_EQ(total, frames * static_cast<std::uint64_t>(rate) * RateDenominator(system) /
                                 RateNumerator(system));
        }
    }
}

TEST(DvSound, RefusesWhatDvCannotCarry) {
    const struct {
        DvSystem system;
        int rate;
        int samples;
        bool written;
    } cases[] = {
        {DvSystem::Pal, 48000, 1920, true},   {DvSystem::Pal, 48000, 1895, false},
        {DvSystem::Pal, 48000, 1945, false},  {DvSystem::Ntsc, 48000, 1620, true},
        {DvSystem::Ntsc, 48000, 1621, false}, {DvSystem::Ntsc, 32000, 1053, true},
        {DvSystem::Pal, 22050, 882, false},   {DvSystem::Pal, 96000, 3840, false},
    };
    std::vector<std::int16_t> sound(2 * kMaxSamplesPerFrame * 2, 1000);
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.rate << " Hz, " << k.samples << " samples");
        Bytes frame = Frame(k.system, 9);
        const Bytes before = frame;
        // PAL at 48000 Hz takes 1920 but not 1895 or 1945, NTSC at 48000 Hz takes 1620 but not
        // 1621, and 22050 and 96000 Hz are refused at any count.
        EXPECT_EQ(WriteAudio(frame.data(), k.system, k.rate, sound.data(), k.samples), k.written);
        EXPECT_EQ(frame != before, k.written) << "a refused frame is left as it was";
    }
}

// Real frames from ffmpeg's DV encoder, each given known sound; ffmpeg must
// read exactly that sound back, at the rate written.
TEST(DvSound, FfmpegReadsBackTheSoundWritten) {
    const struct {
        DvSystem system;
        int rate;
    } cases[] = {{DvSystem::Pal, 48000},  {DvSystem::Pal, 44100},  {DvSystem::Pal, 32000},
                 {DvSystem::Ntsc, 48000}, {DvSystem::Ntsc, 44100}, {DvSystem::Ntsc, 32000}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& k : cases) {
        const bool pal = k.system == DvSystem::Pal;
        SCOPED_TRACE(::testing::Message() << (pal ? "PAL " : "NTSC ") << k.rate);
        const QString video = dir.filePath("video.dv");
        // ffmpeg encodes four frames of a test pattern as raw DV of the chosen system, without
        // sound.
        QProcess encode;
        encode.start("ffmpeg",
                     {"-v", "error", "-y", "-f", "lavfi", "-i",
                      pal ? "testsrc=size=720x576:rate=25" : "testsrc=size=720x480:rate=30000/1001",
                      "-frames:v", "4", "-pix_fmt", pal ? "yuv420p" : "yuv411p", "-c:v", "dvvideo",
                      "-f", "rawvideo", video});
        ASSERT_TRUE(encode.waitForFinished(30000));
        ASSERT_EQ(encode.exitCode(), 0) << encode.readAllStandardError().toStdString();
        QFile in(video);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray frames = in.readAll();
        // Raw DV is frames back to back, so four frames fill exactly 4 x FrameSize bytes.
        ASSERT_EQ(frames.size(), qsizetype(4 * FrameSize(k.system)));

        std::vector<std::int16_t> expected;
        std::vector<std::int16_t> sound(2 * kMaxSamplesPerFrame);
        for (int f = 0; f < 4; ++f) {
            const int n = SamplesInFrame(k.system, k.rate, static_cast<std::uint64_t>(f));
            // t counts the stereo pairs already made, so the signal runs on across frames: the
            // left channel steps by 97 over the whole 16-bit range, the right runs from 0 down to
            // -29999.
            for (int i = 0; i < n; ++i) {
                const int t = static_cast<int>(expected.size() / 2);
                sound[2 * i] = static_cast<std::int16_t>((t * 97) % 65536 - 32768);
                sound[2 * i + 1] = static_cast<std::int16_t>(-(t * 13 % 30000));
                // DV's lost-sample mark is never written.
                expected.push_back(std::max<std::int16_t>(sound[2 * i], -32767));
                expected.push_back(sound[2 * i + 1]);
            }
            auto* frame = reinterpret_cast<std::uint8_t*>(frames.data()) + f * FrameSize(k.system);
            // Each frame gets exactly its SamplesInFrame share, interleaved left then right.
            ASSERT_TRUE(WriteAudio(frame, k.system, k.rate, sound.data(), n));
        }
        const QString withSound = dir.filePath("sound.dv");
        QFile out(withSound);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(frames);
        out.close();

        QProcess probe;
        probe.start("ffprobe",
                    {"-v", "error", "-select_streams", "a", "-show_entries",
                     "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", withSound});
        ASSERT_TRUE(probe.waitForFinished(30000));
        // ffprobe must see two channels of 16-bit little-endian PCM at the rate written.
        EXPECT_EQ(probe.readAllStandardOutput().trimmed().toStdString(),
                  "pcm_s16le," + std::to_string(k.rate) + ",2");

        QProcess decode;
        decode.start("ffmpeg", {"-v", "error", "-i", withSound, "-map", "0:a", "-f", "s16le", "-"});
        ASSERT_TRUE(decode.waitForFinished(30000));
        const QByteArray pcm = decode.readAllStandardOutput();
        // Two bytes per value, both channels, over all four frames.
        ASSERT_EQ(pcm.size(), qsizetype(expected.size() * 2));
        std::vector<std::int16_t> got(expected.size());
        std::memcpy(got.data(), pcm.data(), static_cast<std::size_t>(pcm.size()));
        // Decoded samples must match value for value, with -32768 read back as -32767.
        EXPECT_EQ(got, expected);
    }
}

// ---- the AVI header ----------------------------------------------------------------

void Put32(Bytes& b, std::uint32_t v) {
    // Little-endian, as RIFF stores its sizes.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Id, size, body, and a pad byte after an odd body; the size field holds the body's length without
// the pad unless `size` is given, as for the movi list.
Bytes Chunk(const char* id, const Bytes& body, std::uint32_t size = ~0u) {
    Bytes c(id, id + 4);
    Put32(c, size == ~0u ? static_cast<std::uint32_t>(body.size()) : size);
    c.insert(c.end(), body.begin(), body.end());
    if (body.size() % 2)
        c.push_back(0);
    return c;
}

Bytes List(const char* type, const Bytes& chunks) {
    // The list's body is its four-character type followed by its chunks.
    return Chunk("LIST", Bytes(type, type + 4) + chunks);
}

Bytes Strh(const char* type, const char* handler) {
    // 56 zero bytes, beginning with the stream type and then the handler.
    Bytes b(56, 0);
    std::memcpy(b.data(), type, 4);
    std::memcpy(b.data() + 4, handler, 4);
    return b;
}

Bytes Strl(const char* type, const char* handler, std::size_t formatSize = 40) {
    // A stream list of strh, a strf of formatSize bytes of 0x44, and a 68-byte vprp after it.
    return List("strl", Chunk("strh", Strh(type, handler)) +
                            Chunk("strf", Bytes(formatSize, 0x44)) +
                            Chunk("vprp", Bytes(68, 0x55)));
}

// As the AVI writer starts a file: RIFF and movi sizes run past the header.
Bytes Avi(const Bytes& streams) {
    // The movi list and the RIFF size of 1000000 run past the bytes present, as in a file still
    // being written; a JUNK chunk lies between the header list and movi.
    Bytes head = List("hdrl", Chunk("avih", Bytes(56, 0x11)) + streams) +
                 Chunk("JUNK", Bytes(24, 0)) + Chunk("LIST", Bytes{'m', 'o', 'v', 'i'}, 1000000);
    Bytes riff{'R', 'I', 'F', 'F'};
    Put32(riff, 1000000);
    riff.insert(riff.end(), {'A', 'V', 'I', ' '});
    return riff + head;
}

std::size_t Find(const Bytes& b, const char* what, std::size_t from = 0) {
    // First offset at or after `from` holding the four characters, or npos.
    for (std::size_t i = from; i + 4 <= b.size(); ++i) {
        if (std::memcmp(b.data() + i, what, 4) == 0)
            return i;
    }
    return std::string::npos;
}

TEST(AviDvHeader, MakesTheOneDvStreamTypeOne) {
    const DvInfo info = MakeDvInfo(DvSystem::Pal, 48000);
    // Mended once and then a case of its own: mending it again must succeed too.
    const Bytes type1 = [&] {
        Bytes b = Avi(Strl("vids", "DVSD"));
        MakeDvType1Header(b.data(), b.size(), info);
        return b;
    }();
    const struct {
        const char* name;
        Bytes header;
        AviDvResult result;
    } cases[] = {
        {"as the AVI writer makes it", Avi(Strl("vids", "DVSD")), AviDvResult::Done},
        {"lower-case handler", Avi(Strl("vids", "dvsd")), AviDvResult::Done},
        {"mended once already", type1, AviDvResult::Done},
        {"a format of DVINFO's own size", Avi(Strl("vids", "DVSD", 32)), AviDvResult::Done},
        {"a bigger format", Avi(Strl("vids", "DVSD", 60)), AviDvResult::Done},
        {"a format too small", Avi(Strl("vids", "DVSD", 36)), AviDvResult::NotDvVideo},
        {"another codec", Avi(Strl("vids", "H264")), AviDvResult::NotDvVideo},
        {"a sound stream", Avi(Strl("auds", "dvsd")), AviDvResult::NotDvVideo},
        {"two streams", Avi(Strl("vids", "DVSD") + Strl("auds", "\x01\0\0\0")),
         AviDvResult::NotOneStream},
        {"no stream", Avi({}), AviDvResult::NotOneStream},
        {"cut inside the stream list", Cut(Avi(Strl("vids", "DVSD")), 150), AviDvResult::Truncated},
        {"cut before the header list", Cut(Avi(Strl("vids", "DVSD")), 14), AviDvResult::Truncated},
        {"not RIFF", Garbage(300), AviDvResult::NotAvi},
        {"nothing", {}, AviDvResult::NotAvi},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Bytes b = k.header;
        const Bytes before = b;
        ASSERT_EQ(MakeDvType1Header(b.data(), b.size(), info), k.result);
        ASSERT_EQ(b.size(), before.size());
        if (k.result != AviDvResult::Done) {
            EXPECT_EQ(b, before) << "a header that is refused is left alone";
            continue;
        }
        const std::size_t strh = Find(b, "strh");
        // The strh body starts 8 bytes past its id, with the stream type then the handler.
        EXPECT_EQ(std::string(b.begin() + strh + 8, b.begin() + strh + 16), "iavsdvsd");
        const std::size_t strf = Find(b, "strf");
        // The format's size field now reads 32 and its body is the DVINFO made for PAL at 48000
        // Hz.
        EXPECT_EQ(b[strf + 4], 32u);
        EXPECT_EQ(std::memcmp(b.data() + strf + 8, info.data(), info.size()), 0);
        // What follows stays where it was: a JUNK chunk fills the rest.
        EXPECT_EQ(Find(b, "vprp"), Find(before, "vprp"));
        EXPECT_EQ(Find(b, "movi"), Find(before, "movi"));
        // The old format size: 40 by default, leaving a JUNK chunk with an empty body; 60 leaves
        // one of 20 bytes.
        const std::size_t room = before[strf + 4];
        if (room > 32) {
            EXPECT_EQ(Find(b, "JUNK", strf), strf + 8 + 32);
            EXPECT_EQ(b[strf + 8 + 32 + 4], room - 40);
        }
    }
}

TEST(AviDvHeader, DvInfoCarriesTheSoundFormat) {
    const struct {
        DvSystem system;
        int rate;
        std::uint8_t sourcePc4; // 0x80 | rate code << 3, or 0xff without sound
    } cases[] = {{DvSystem::Pal, 48000, 0x80},
                 {DvSystem::Ntsc, 44100, 0x88},
                 {DvSystem::Pal, 32000, 0x90},
                 {DvSystem::Ntsc, 0, 0xff}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.rate);
        const DvInfo info = MakeDvInfo(k.system, k.rate);
        // With codes 0, 1, 2 for 48000, 44100 and 32000 Hz, byte 3 reads 0x80, 0x88, 0x90; rate 0
        // gives 0xff.
        EXPECT_EQ(info[3], k.sourcePc4);
        // The 50-field flag of the sound's and the video's source packs.
        const std::uint8_t fifty = k.system == DvSystem::Pal ? 0x20 : 0x00;
        // Without sound byte 2 is not checked; byte 18 carries the flag in every case.
        if (k.rate) {
            EXPECT_EQ(info[2] & 0x20, fifty);
        }
        EXPECT_EQ(info[18] & 0x20, fifty);
    }
}

} // namespace
