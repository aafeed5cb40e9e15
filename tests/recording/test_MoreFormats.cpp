// The further formats end to end: DV in AVI, WAV, WMA, MP3, a chain of named
// filters, the program stream encoder and the devices' own streams, from the
// screen, the test microphone and the test devices; ffprobe reads each file.
// Then the failures that must leave no file behind.
#include "EngineSession.h"
#include "GFunctions.h"
#include "MediaProbe.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace {

// The microphone used by every case that records sound.
const QString kMicrophone = QStringLiteral("Tandrel Test Microphone");

// Windows Media profiles for WMA: sound alone at 22.05 kHz mono, and one with
// pictures first and then sound at 22.05 kHz stereo.
const char kSoundProfile[] =
    "<profile version=\"589824\" name=\"Sound\">"
    "<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" "
    "bitrate=\"48000\" bufferwindow=\"3000\"><wmmediatype>"
    "<waveformatex wFormatTag=\"353\" nChannels=\"1\" nSamplesPerSec=\"22050\" "
    "nAvgBytesPerSec=\"6000\" wBitsPerSample=\"16\"/></wmmediatype></streamconfig></profile>";
// Declares video as stream 1 and sound as stream 2, at 22.05 kHz stereo.
const char kPicturesAndSoundProfile[] =
    "<profile version=\"589824\" name=\"Both\">"
    "<streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" "
    "bitrate=\"400000\" bufferwindow=\"3000\"><wmmediatype>"
    "<videoinfoheader dwbitrate=\"400000\" avgtimeperframe=\"666667\">"
    "<bitmapinfoheader biwidth=\"320\" biheight=\"240\"/></videoinfoheader></wmmediatype>"
    "</streamconfig>"
    "<streamconfig majortype=\"{73647561-0000-0010-8000-00AA00389B71}\" streamnumber=\"2\" "
    "bitrate=\"64000\" bufferwindow=\"3000\"><wmmediatype>"
    "<waveformatex nChannels=\"2\" nSamplesPerSec=\"22050\"/></wmmediatype></streamconfig>"
    "</profile>";
// Not a profile at all.
const char kBrokenProfile[] = "<profile version=\"589824\"><streamconfig";

// A profile file for this run, as the program writes them (UTF-16LE).
QString ProfileFile(const char* name, const char* text) {
    // The directory is static, so the profile files outlive the test case that wrote them; a
    // profile written again under the same name is overwritten with the same text.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(name));
    // The third argument asks for the UTF-16LE form described above; EXPECT rather than ASSERT,
    // because the function returns a value.
    EXPECT_TRUE(SaveUnicodeText(path, QString::fromLatin1(text), true)) << path.toStdString();
    return path;
}

// Sets up microphone recording in whatever mode the caller has chosen; formats or profiles may
// still override the rate and channel count.
void Sound(TQMCaptureEngine& c, int rate, int channels) {
    c.Audio_RecordAudio = true;
    c.Audio_CaptureDevice = kMicrophone;
    c.Audio_CaptureFormat_UseBest = true;
    c.Audio_SampleRate = rate;
    c.Audio_Channels = channels;
    c.Audio_BPS = 16;
}

// Sound-only recording: audio mode, the given container and the microphone.
void SoundAlone(TQMCaptureEngine& c, TQMOutputFormat format, int rate, int channels) {
    c.Mode = Mode_Audio_Capture;
    c.OutputFormat = format;
    Sound(c, rate, channels);
}

// A 320x240 region from the screen's origin at 25 fps, with no video renderer.
void Screen(TQMCaptureEngine& c, TQMOutputFormat format) {
    c.Mode = Mode_Screen_Capture;
    c.OutputFormat = format;
    c.Screen_Capture_Left = 0;
    c.Screen_Capture_Top = 0;
    c.Screen_Capture_Right = 320;
    c.Screen_Capture_Bottom = 240;
    c.Screen_Capture_FrameRate = 25;
    c.Video_Renderer = VR_NONE;
}

// A test device at its best format and 25 fps, with no video renderer.
void Device(TQMCaptureEngine& c, TQMOutputFormat format, const char* name) {
    c.Mode = Mode_Video_Capture;
    c.OutputFormat = format;
    c.Video_CaptureDevice = QString::fromLatin1(name);
    c.Video_CaptureFormat_UseBest = true;
    c.Video_FrameRate = 25;
    c.Video_Renderer = VR_NONE;
}

// Audio entries leave the video fields at their defaults, and video entries leave the audio ones
// at 0.
struct Stream {
    const char* type;
    const char* codec;
    int width = 0, height = 0; // video
    const char* rate = "";     // video
    int sampleRate = 0, channels = 0;
};

// One format case: the file name inside the temporary directory, the engine settings, the expected
// event names, ffprobe's container name and the streams in file order.
struct Case {
    const char* name;
    const char* file;
    std::function<void(TQMCaptureEngine&)> set;
    QStringList events;
    const char* container;
    std::vector<Stream> streams;
    // An AVI's first stream: its type and handler as the header says.
    const char* aviStream = nullptr;
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const QStringList kRan{"start", "stop"};

class MoreFormats : public ::testing::TestWithParam<Case> {};

// Every case starts from H.264 and PCM, then its set function overrides what it needs, such as
// A-law in WavALaw.
TEST_P(MoreFormats, FileHoldsWhatTheFormatAsks) {
    const Case& k = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QString::fromLatin1(k.file));
    EngineSession s;
    s.engine.OutputFilename = file;
    s.engine.Video_Codec = QStringLiteral("H.264 Video");
    s.engine.Audio_Codec = QStringLiteral("PCM");
    k.set(s.engine);
    // Records for two seconds and must stop normally.
    ASSERT_TRUE(s.Record(2.0)) << s.Story();
    EXPECT_EQ(s.Names(), k.events) << s.Story();
    EXPECT_EQ(s.engine.LastStopResult(), Stop_Finished);

    const MediaFacts facts = ProbeMedia(file);
    ASSERT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
    EXPECT_EQ(facts.formatName, k.container);
    QStringList types;
    for (const Stream& want : k.streams)
        types << want.type;
    // Stream types must match in number and in order before the per-stream checks index
    // facts.streams.
    ASSERT_EQ(facts.Types(), types);
    for (size_t i = 0; i < k.streams.size(); ++i) {
        const Stream& want = k.streams[i];
        const StreamFacts& got = facts.streams[i];
        SCOPED_TRACE(want.type);
        EXPECT_EQ(got.codec, want.codec);
        // Video streams are checked by size and frame rate, sound streams by sample rate and
        // channels.
        if (QLatin1String(want.type) == QLatin1String("video")) {
            EXPECT_EQ(QSize(got.width, got.height), QSize(want.width, want.height));
            EXPECT_EQ(got.frameRate, want.rate);
        } else {
            EXPECT_EQ(got.sampleRate, want.sampleRate);
            EXPECT_EQ(got.channels, want.channels);
        }
    }
    // What was recorded up to the Stop, within half a second.
    EXPECT_NEAR(facts.duration, s.AtStop.Seconds, 0.5);
    // In a RIFF AVI the first "strh" chunk is followed by its 4-byte size, then the stream type
    // and handler FourCCs, so the 8 bytes at offset 8 read like "vidsDVSD" or "iavsdvsd".
    if (k.aviStream) {
        const QByteArray data = readBytes(file);
        const qsizetype strh = data.indexOf("strh");
        ASSERT_GE(strh, 0);
        EXPECT_EQ(data.mid(strh + 8, 8), QByteArray(k.aviStream));
    }
}

// Each case names the file's expected streams; for sound the rate and channels are the ones
// ffprobe must report, which may differ from what was asked of the microphone.
INSTANTIATE_TEST_SUITE_P(
    Formats, MoreFormats,
    ::testing::Values(
        Case{"WavPcm",
             "sound.wav",
             [](TQMCaptureEngine& c) { SoundAlone(c, Format_PCM_ACM, 22050, 1); },
             kRan,
             "wav",
             {{"audio", "pcm_s16le", 0, 0, "", 22050, 1}}},
        Case{"WavALaw",
             "sound.wav",
             [](TQMCaptureEngine& c) {
                 // Set after SoundAlone, so A-law replaces the PCM default at 8 kHz mono.
                 SoundAlone(c, Format_PCM_ACM, 8000, 1);
                 c.Audio_Codec = QStringLiteral("CCITT A-Law");
             },
             kRan,
             "wav",
             {{"audio", "pcm_alaw", 0, 0, "", 8000, 1}}},
        // No 24-bit layout from PCM: its first format, at the rate and
        // channels asked for, and the host is told.
        Case{"WavWithoutTheRequestedBits",
             "sound.wav",
             [](TQMCaptureEngine& c) {
                 // A request for 24 bits must produce error 91 and a 16-bit file at the requested
                 // 32 kHz stereo.
                 SoundAlone(c, Format_PCM_ACM, 32000, 2);
                 c.Audio_BPS = 24;
             },
             {"start", "error 91", "stop"},
             "wav",
             {{"audio", "pcm_s16le", 0, 0, "", 32000, 2}}},
        Case{"WavPlayedAsWell",
             "sound.wav",
             [](TQMCaptureEngine& c) {
                 SoundAlone(c, Format_PCM_ACM, 44100, 2);
                 c.Audio_PlayAudio = true;
                 // value(0) yields an empty name when no output device is listed.
                 c.Audio_OutputDevice = c.Lists().AudioOutputDevices.value(0);
             },
             kRan,
             "wav",
             {{"audio", "pcm_s16le", 0, 0, "", 44100, 2}}},
        // The profile's sound, whatever the microphone gives.
        Case{"WmaSoundAlone",
             "sound.wma",
             [](TQMCaptureEngine& c) {
                 SoundAlone(c, Format_WMA, 44100, 2);
                 // The profile decides the result: 22.05 kHz mono, although 44.1 kHz stereo was
                 // asked for.
                 c.WMV_Profile_Filename = ProfileFile("sound.prx", kSoundProfile);
             },
             kRan,
             "asf",
             {{"audio", "wmav2", 0, 0, "", 22050, 1}}},
        // A profile with pictures: the file holds the sound alone, played as
        // well, from the screen mode where the pictures are only previewed.
        Case{"WmaFromTheScreenModePlayedAsWell",
             "sound.wma",
             [](TQMCaptureEngine& c) {
                 // Screen mode with WMA: per the case's comment, the pictures are only previewed
                 // and the file holds the profile's stereo sound.
                 Screen(c, Format_WMA);
                 Sound(c, 44100, 2);
                 c.Audio_PlayAudio = true;
                 c.Audio_OutputDevice = c.Lists().AudioOutputDevices.value(0);
                 c.WMV_Profile_Filename = ProfileFile("both.prx", kPicturesAndSoundProfile);
             },
             kRan,
             "asf",
             {{"audio", "wmav2", 0, 0, "", 22050, 2}}},
        Case{"WmaFromTheWebcam",
             "sound.wma",
             [](TQMCaptureEngine& c) {
                 // Even from a camera mode the sound-only profile applies, so 48 kHz stereo
                 // becomes 22.05 kHz mono.
                 Device(c, Format_WMA, "Tandrel Test Webcam");
                 Sound(c, 48000, 2);
                 c.WMV_Profile_Filename = ProfileFile("sound.prx", kSoundProfile);
             },
             kRan,
             "asf",
             {{"audio", "wmav2", 0, 0, "", 22050, 1}}},
        // Reported, and the writer records with its own: 44.1 kHz stereo.
        Case{"WmaWithABrokenProfile",
             "sound.wma",
             [](TQMCaptureEngine& c) {
                 SoundAlone(c, Format_WMA, 22050, 1);
                 // The unreadable profile must raise error 90, after which the file comes out at
                 // 44.1 kHz stereo instead of the requested 22.05 kHz mono.
                 c.WMV_Profile_Filename = ProfileFile("broken.prx", kBrokenProfile);
             },
             {"start", "error 90", "stop"},
             "asf",
             {{"audio", "wmav2", 0, 0, "", 44100, 2}}},
        Case{"Mp3",
             "sound.mp3",
             [](TQMCaptureEngine& c) { SoundAlone(c, Format_LAME, 44100, 2); },
             kRan,
             "mp3",
             {{"audio", "mp3", 0, 0, "", 44100, 2}}},
        // In a video mode the pictures are only previewed.
        Case{"Mp3FromTheScreenMode",
             "sound.mp3",
             [](TQMCaptureEngine& c) {
                 Screen(c, Format_LAME);
                 Sound(c, 44100, 1);
                 // Force_Mono is what makes the MP3 single-channel here.
                 c.Audio_LAME_Force_Mono = true;
             },
             kRan,
             "mp3",
             {{"audio", "mp3", 0, 0, "", 44100, 1}}},
        Case{"DvType2PalFromTheScreen",
             "dv.avi",
             [](TQMCaptureEngine& c) {
                 Screen(c, Format_DV);
                 Sound(c, 44100, 2);
                 // Type 2 keeps DV video and sound as separate AVI streams, so two streams and a
                 // "vidsDVSD" header are expected.
                 c.DV_Capture_Type2 = true;
                 c.DV_Capture_Video_Format = DVF_PAL;
                 // The DV sound settings, not the microphone's 44.1 kHz, set the file's rate of 48
                 // kHz.
                 c.DV_Capture_Audio_SampleRate = 48000;
                 c.DV_Capture_Audio_Channels = 2;
             },
             kRan,
             "avi",
             {{"video", "dvvideo", 720, 576, "25/1"}, {"audio", "pcm_s16le", 0, 0, "", 48000, 2}},
             "vidsDVSD"},
        Case{"DvType2NtscFromTheWebcam",
             "dv.avi",
             [](TQMCaptureEngine& c) {
                 Device(c, Format_DV, "Tandrel Test Webcam");
                 c.DV_Capture_Type2 = true;
                 // With no microphone there is only the video stream; NTSC gives 720x480 at
                 // 30000/1001.
                 c.DV_Capture_Video_Format = DVF_NTSC;
             },
             kRan,
             "avi",
             {{"video", "dvvideo", 720, 480, "30000/1001"}},
             "vidsDVSD"},
        // Type 1: one interleaved stream, the sound read out of the frames.
        Case{"DvType1PalFromTheScreen",
             "dv.avi",
             [](TQMCaptureEngine& c) {
                 Screen(c, Format_DV);
                 Sound(c, 48000, 2);
                 // Without Type2 the AVI's first stream is the interleaved "iavs" one, yet ffprobe
                 // still reports separate video and sound.
                 c.DV_Capture_Video_Format = DVF_PAL;
                 c.DV_Capture_Audio_SampleRate = 44100;
                 c.DV_Capture_Audio_Channels = 2;
             },
             kRan,
             "avi",
             {{"video", "dvvideo", 720, 576, "25/1"}, {"audio", "pcm_s16le", 0, 0, "", 44100, 2}},
             "iavsdvsd"},
        // DV sound comes in pairs: mono fills both channels.
        Case{"DvType1NtscFromTheWebcamWithTheMicrophone",
             "dv.avi",
             [](TQMCaptureEngine& c) {
                 Device(c, Format_DV, "Tandrel Test Webcam");
                 Sound(c, 44100, 1);
                 c.DV_Capture_Video_Format = DVF_NTSC;
                 c.DV_Capture_Audio_SampleRate = 32000;
                 // One channel is asked for, but the expected file has two at 32 kHz.
                 c.DV_Capture_Audio_Channels = 1;
             },
             kRan,
             "avi",
             {{"video", "dvvideo", 720, 480, "30000/1001"},
              {"audio", "pcm_s16le", 0, 0, "", 32000, 2}},
             "iavsdvsd"},
        Case{"DvType1NtscFromTheScreenWithoutSound",
             "dv.avi",
             [](TQMCaptureEngine& c) {
                 Screen(c, Format_DV);
                 // No sound settings: the file holds video alone.
                 c.DV_Capture_Video_Format = DVF_NTSC;
             },
             kRan,
             "avi",
             {{"video", "dvvideo", 720, 480, "30000/1001"}},
             "iavsdvsd"},
        Case{"DvType1PalFromTheWebcamWithoutSound",
             "dv.avi",
             [](TQMCaptureEngine& c) {
                 Device(c, Format_DV, "Tandrel Test Webcam");
                 c.DV_Capture_Video_Format = DVF_PAL;
             },
             kRan,
             "avi",
             {{"video", "dvvideo", 720, 576, "25/1"}},
             "iavsdvsd"},
        Case{"CustomMatroskaWithNamedCodecs",
             "custom.mkv",
             [](TQMCaptureEngine& c) {
                 Screen(c, Format_Custom);
                 Sound(c, 44100, 2);
                 // Format_Custom builds the graph from these named filters: the Matroska muxer
                 // with VP8 and Vorbis.
                 c.Custom_Output_Mux_Filter_Name = QStringLiteral("Matroska Muxer");
                 c.Custom_Output_Video_Codec = QStringLiteral("VP8 Video");
                 c.Custom_Output_Audio_Codec = QStringLiteral("Vorbis");
             },
             kRan,
             "matroska,webm",
             {{"video", "vp8", 320, 240, "25/1"}, {"audio", "vorbis", 0, 0, "", 44100, 2}}},
        Case{"CustomSoundAloneThroughItsOwnWriter",
             "custom.mkv",
             [](TQMCaptureEngine& c) {
                 SoundAlone(c, Format_Custom, 44100, 2);
                 c.Custom_Output_Mux_Filter_Name = QStringLiteral("Matroska Muxer");
                 c.Custom_Output_Audio_Codec = QStringLiteral("Opus");
                 // With the special writer named, a sound-only custom file still comes out as
                 // Matroska, with Opus at 48 kHz although the microphone gives 44.1 kHz.
                 c.Custom_Output_Special_FileWriter_Needed = true;
                 c.Custom_Output_Special_FileWriter_Filter_Name = QStringLiteral("Dump");
             },
             kRan,
             "matroska,webm",
             {{"audio", "opus", 0, 0, "", 48000, 2}}},
        Case{"StandardMpeg",
             "program.mpg",
             [](TQMCaptureEngine& c) {
                 // The standard program stream carries MPEG-2 video and MP2 sound.
                 Screen(c, Format_IndStr_Standard_MPEG);
                 Sound(c, 44100, 2);
             },
             kRan,
             "mpeg",
             {{"video", "mpeg2video", 320, 240, "25/1"}, {"audio", "mp2", 0, 0, "", 44100, 2}}},
        Case{"CamcorderOwnStream",
             "tape.dv",
             [](TQMCaptureEngine& c) {
                 // The camcorder's own DV stream goes to the file, with the same error 24 as in
                 // its camera recordings.
                 Device(c, Format_DirectStream_DV, "Tandrel Test Camcorder (DV)");
             },
             {"start", "error 24", "stop"},
             "dv",
             {{"video", "dvvideo", 720, 576, "25/1"}, {"audio", "pcm_s16le", 0, 0, "", 48000, 2}}}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// The tape deck's program stream is written as the deck sends it (ffprobe
// takes its video for another codec, so the test reads the stream itself):
// packs, with pictures and sound.
TEST(MoreFormatsDeviceStream, TapeDeckStreamWrittenAsItComes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("tape.mpg");
    EngineSession s;
    s.engine.OutputFilename = file;
    Device(s.engine, Format_DirectStream_MPEG, "Tandrel Test Tape Deck (DV/MPEG/Tape Device)");
    ASSERT_TRUE(s.Record(2.0)) << s.Story();
    EXPECT_EQ(s.Names(), kRan) << s.Story();
    const QByteArray data = readBytes(file);
    ASSERT_GT(data.size(), 4);
    // The file must begin with the MPEG pack start code and contain video and audio packet start
    // codes.
    EXPECT_EQ(data.left(4), QByteArray::fromHex("000001ba"));
    EXPECT_TRUE(data.contains(QByteArray::fromHex("000001e0"))) << "no video packets";
    EXPECT_TRUE(data.contains(QByteArray::fromHex("000001c0"))) << "no sound packets";
    // The deck encodes on this machine and may fall behind; what matters is
    // that its pictures reach the file.
    EXPECT_GE(data.count(QByteArray::fromHex("00000100")), 5) << "hardly any pictures";
}

// Builds that cannot make their file say why and leave none behind.
TEST(MoreFormatsFailures, MissingPartsLeaveNoFile) {
    // Each case breaks one part of the build; events holds the exact expected sequence, and text
    // is compared only when it is non-empty.
    const struct {
        const char* name;
        std::function<void(TQMCaptureEngine&)> set;
        QStringList events;
        QString text; // of the first error, when it names something
    } cases[] = {
        {"no MP3 encoder",
         [](TQMCaptureEngine& c) {
             SoundAlone(c, Format_LAME, 44100, 2);
             // Removing the encoder from the engine's filter list must make the build fail with
             // error 89.
             c.Lists().Filters.removeAll(QStringLiteral("LAME Audio Encoder"));
         },
         {"start", "error 89", "stop"},
         {}},
        {"no WAV writer",
         [](TQMCaptureEngine& c) {
             SoundAlone(c, Format_PCM_ACM, 44100, 2);
             c.Lists().Filters.removeAll(QStringLiteral("WAV Dest"));
         },
         {"start", "error 92", "stop"},
         {}},
        {"a custom multiplexer that is not installed",
         [](TQMCaptureEngine& c) {
             Screen(c, Format_Custom);
             c.Custom_Output_Mux_Filter_Name = QStringLiteral("Tandrel Missing Muxer");
             // For a missing custom filter the expected events end at error 73, with no "stop" to
             // wait for.
             c.Custom_Output_Video_Codec = QStringLiteral("H.264 Video");
         },
         {"start", "error 73"},
         QStringLiteral("Tandrel Missing Muxer filter not found")},
        {"a custom codec that is not installed",
         [](TQMCaptureEngine& c) {
             Screen(c, Format_Custom);
             c.Custom_Output_Mux_Filter_Name = QStringLiteral("Matroska Muxer");
             c.Custom_Output_Video_Codec = QStringLiteral("Tandrel Missing Codec");
         },
         {"start", "error 73"},
         QStringLiteral("Tandrel Missing Codec filter not found")},
        {"a device with no stream of its own",
         [](TQMCaptureEngine& c) { Device(c, Format_DirectStream_MPEG, "Tandrel Test Webcam"); },
         {"start", "error 117", "stop"},
         {}},
    };
    // Each case gets its own directory and session, so no leftover file from one case can satisfy
    // or break another.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath("out.bin");
        EngineSession s;
        s.engine.OutputFilename = file;
        s.engine.Audio_Codec = QStringLiteral("PCM");
        k.set(s.engine);
        // Start is called directly, not through the session, because the build is expected to
        // fail.
        s.engine.Start();
        // The test waits only when a stop event is expected; otherwise the events are already
        // complete.
        if (k.events.contains("stop")) {
            EXPECT_TRUE(s.WaitForStop()) << s.Story();
        }
        EXPECT_EQ(s.Names(), k.events) << s.Story();
        // After the failure the engine must be back in the free state.
        EXPECT_EQ(s.engine.Status(), Status_FREE);
        // First may return null, so the text is compared only when an error event exists.
        if (!k.text.isEmpty() && s.First("error")) {
            EXPECT_EQ(s.First("error")->text, k.text);
        }
        // Stop is called even after the failure, and no output file may exist afterwards.
        s.engine.Stop();
        EXPECT_FALSE(QFileInfo::exists(file)) << "a file was left behind";
    }
}

} // namespace
