// WMV and FLV recordings through the capture component, from the screen and
// the test cameras, with and without sound, judged by ffprobe: codecs, size,
// rate, recorded time, frame count. WMV follows its profile: the shipped
// Default.prx (prepared with the recording's size, as the host prepares it),
// a profile of another size and rate, and a broken one that is reported and
// leaves the writer its own.
#include "EngineSession.h"
#include "GFunctions.h"
#include "MediaProbe.h"
#include "QtPrinters.h"
#include "ScreenPainter.h"
#include "WMVProfileText.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// A profile of its own size and rate: 320 x 240 at up to 15 frames per second,
// video only.
const char kSmallProfile[] =
    "<profile version=\"589824\" storageformat=\"1\" name=\"Small\" description=\"\">"
    "<streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" "
    "bitrate=\"400000\" bufferwindow=\"3000\">"
    "<videomediaprops maxkeyframespacing=\"30000000\" quality=\"75\"/>"
    "<wmmediatype subtype=\"{32564D57-0000-0010-8000-00AA00389B71}\">"
    "<videoinfoheader dwbitrate=\"400000\" avgtimeperframe=\"666667\">"
    "<bitmapinfoheader biwidth=\"320\" biheight=\"240\" bicompression=\"WMV2\"/>"
    "</videoinfoheader></wmmediatype></streamconfig></profile>";

// Chooses the capture mode. Screen records kArea with the painter drawing on it; Camera records
// kCamera in its best format, which the expectations take as 1280 x 720.
enum class Source { Screen, Camera };
// None leaves WMV_Profile_Filename unset and is what the FLV rows use. Shipped is a prepared copy
// of Default.prx. Small is kSmallProfile written into home_. Broken is Default.prx as shipped,
// which the table expects to report error 71 and still finish the file.
enum class Profile { None, Shipped, Small, Broken };

// One row of the table: the first five fields configure the recording, the rest are what ffprobe
// and the engine's events must show.
struct Case {
    const char* name;
    TQMOutputFormat format;
    Source source;
    bool sound;
    Profile profile;
    // What the file holds.
    const char* videoCodec;
    // Expected picture size: the recorded size, or the Small profile's 320 x 240 whatever the
    // source.
    QSize size;
    // Compared as a string with ffprobe's frame rate, e.g. "30/1" or "15/1".
    const char* rate;
    // The same rate as a number, used in the frame-count bounds.
    int rateNum;
    // Read only when sound is true; the silent rows hold nullptr and zeros that are never looked
    // at.
    const char* audioCodec;
    int sampleRate;
    int channels;
    // Compared with s.Names(), so order and error numbers count.
    QStringList events;
};
// Lets gtest print a failing parameter by its row name rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Event names of a run that had no error.
const QStringList kRan{"start", "stop"};
// Chosen so the screen cases have a size that is not a round one; with Right and Bottom as left +
// width and top + height (388 and 340), the file must come out 324 x 244.
const QRect kArea(64, 96, 324, 244); // what the screen cases record
// Must be among the listed capture devices; the camera branch asserts this before use.
const char kCamera[] = "Tandrel Test Camera 30";

// Each row of the table below runs as its own test with a fresh program folder.
class WmvFlvRecording : public ::testing::TestWithParam<Case> {
protected:
    // TANDREL_HOME is process-wide, so it is set here for every row and removed in TearDown.
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // A fresh program folder, which gets the shipped profiles.
        qputenv("TANDREL_HOME", home_.path().toLocal8Bit());
    }
    // Removed before home_ is deleted, so later tests in the process do not see a folder that no
    // longer exists.
    void TearDown() override { qunsetenv("TANDREL_HOME"); }
    // Holds the recorded file and, for the Small rows, Small.prx.
    QTemporaryDir home_;
};

// Records three seconds as the row says, then checks container, streams, size, rate, duration and
// frame count.
TEST_P(WmvFlvRecording, FileHoldsWhatTheFormatAndProfileSay) {
    const Case& k = GetParam();
    // Anything but WMV is written as FLV.
    const QString file =
        home_.filePath(k.format == Format_WMV ? QStringLiteral("rec.wmv") : "rec.flv");
    // Built for every row so StopMoving can be called unconditionally; its error is checked only
    // when it is used.
    ScreenPainter painter;
    if (k.source == Source::Screen) {
        ASSERT_TRUE(painter.Error().isEmpty()) << painter.Error().toStdString();
        // The area gets known content before the engine starts, so the first frames are not
        // whatever was on the screen.
        painter.Fill(kArea, 0x3060a0);
        painter.StartMoving(kArea, 0x3060a0, 0xffffff, 24, 60);
    }

    EngineSession s;
    TQMCaptureEngine& c = s.engine;
    c.OutputFormat = k.format;
    c.OutputFilename = file;
    QSize recorded;
    if (k.source == Source::Screen) {
        c.Mode = Mode_Screen_Capture;
        c.Screen_Capture_Left = kArea.left();
        c.Screen_Capture_Top = kArea.top();
        c.Screen_Capture_Right = kArea.left() + kArea.width();
        c.Screen_Capture_Bottom = kArea.top() + kArea.height();
        c.Screen_Capture_FrameRate = 30;
        // Kept for PrepareWMVProfileCopy, which puts the recording's size into the shipped
        // profile.
        recorded = kArea.size();
    } else {
        // The camera is not listed unless the test devices are turned on, so a missing one fails
        // here with a hint rather than later with an engine error.
        ASSERT_TRUE(c.Lists().VideoCaptureDevices.contains(kCamera))
            << kCamera << " is not listed; TANDREL_TEST_DEVICES=1 lists the test devices";
        c.Mode = Mode_Video_Capture;
        c.Video_CaptureDevice = kCamera;
        c.Video_CaptureFormat_UseBest = true;
        c.Video_FrameRate = 30;
        recorded = QSize(1280, 720);
    }
    if (k.sound) {
        c.Audio_RecordAudio = true;
        // Screen rows record the null sink's monitor; camera rows record the test microphone.
        c.Audio_CaptureDevice = k.source == Source::Screen
                                    ? s.AudioDevice(QStringLiteral("Monitor of"))
                                    : QStringLiteral("Tandrel Test Microphone");
        ASSERT_FALSE(c.Audio_CaptureDevice.isEmpty())
            << "no monitor of the null sink among the sound sources: the tests need the "
               "PulseAudio daemon that scripts/test-env.sh starts";
        c.Audio_CaptureFormat_UseBest = true;
        // Set for every sound row; the FLV rows expect exactly these (mp3, 22050 Hz, one channel),
        // while the WMV rows expect wmav2 at 44100 Hz in stereo.
        c.FLV_Output_Audio_Bitrate = 64;
        c.FLV_Output_Audio_SampleRate = 22050;
        c.FLV_Output_Audio_Channels = 1;
    }
    // Set for every row; no row checks a bitrate.
    c.FLV_Output_Video_Bitrate = 800;
    switch (k.profile) {
    case Profile::None:
        break;
    case Profile::Shipped:
        // The copy carries the recorded size, e.g. 324 x 244 for the screen or 1280 x 720 for the
        // camera, and whether sound is recorded.
        c.WMV_Profile_Filename = PrepareWMVProfileCopy(
            GetWMVProfilesFolder() + "Default.prx", recorded.width(), recorded.height(), k.sound);
        break;
    case Profile::Small:
        c.WMV_Profile_Filename = home_.filePath("Small.prx");
        // Written again for each row, since home_ is new each time.
        ASSERT_TRUE(SaveUnicodeText(c.WMV_Profile_Filename, kSmallProfile, true));
        break;
    case Profile::Broken:
        // The shipped profile as it is, without the recording's size in it.
        c.WMV_Profile_Filename = GetWMVProfilesFolder() + "Default.prx";
        break;
    }

    // The painter keeps moving until Record returns, so the screen content changes for the whole
    // recording.
    ASSERT_TRUE(s.Record(3.0));
    painter.StopMoving();
    EXPECT_EQ(s.Names(), k.events) << s.Story();
    // Expected even for the broken profile: the error is reported but the file is still finished.
    EXPECT_EQ(c.LastStopResult(), Stop_Finished);

    const MediaFacts facts = ProbeMedia(file);
    ASSERT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
    // ffprobe names the WMV container "asf".
    EXPECT_EQ(facts.formatName, k.format == Format_WMV ? "asf" : "flv");
    // FLV puts its streams in the order of their first tags.
    QStringList types = facts.Types();
    // Sorting puts "audio" before "video", matching the expected lists whatever the stream order.
    types.sort();
    EXPECT_EQ(types, k.sound ? QStringList({"audio", "video"}) : QStringList("video"));
    const StreamFacts* video = facts.First("video");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codec, k.videoCodec);
    EXPECT_EQ(QSize(video->width, video->height), k.size);
    // The Small rows expect 15/1 though the source runs at 30, so the profile, not the source,
    // sets the file's rate.
    EXPECT_EQ(video->frameRate, k.rate);
    if (k.sound) {
        const StreamFacts* audio = facts.First("audio");
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->codec, k.audioCodec);
        EXPECT_EQ(audio->sampleRate, k.sampleRate);
        EXPECT_EQ(audio->channels, k.channels);
    }
    // The test cameras make their pictures on this machine's processors and
    // may run behind on a busy one: what they delivered by the Stop is the
    // file's, no more.
    if (k.source == Source::Screen)
        EXPECT_NEAR(facts.duration, s.AtStop.Seconds, 0.5);
    else
        EXPECT_LE(facts.duration, s.AtStop.Seconds + 0.5);

    // A negative count is taken as failure, with the reason left in error.
    QString error;
    const qint64 frames = CountVideoFrames(file, &error);
    ASSERT_GE(frames, 0) << error.toStdString();
    // Start and end of the video packets in seconds, the time the frames actually cover.
    const PacketSpan span = StreamPackets(file, "video", &error);
    ASSERT_GT(span.packets, 0) << error.toStdString();
    // ASF and FLV keep whole milliseconds and may leave the last frame without a duration:
    // up to one frame and a rounding. A camera running behind leaves gaps, never extra
    // frames.
    const double onTheGrid = k.rateNum * (span.end - span.start);
    if (k.source == Source::Screen)
        EXPECT_NEAR(double(frames), onTheGrid, 1.5)
            << "frames " << frames << " over " << span.start << " .. " << span.end << " s";
    else
        EXPECT_LE(double(frames), onTheGrid + 1.5)
            << "frames " << frames << " over " << span.start << " .. " << span.end << " s";
    // A floor against a source that nearly stopped: 30 x 3.0 / 2 = 45 frames, or 22.5 for the 15/1
    // rows.
    EXPECT_GE(frames, k.rateNum * s.AtStop.Seconds / 2) << "the source fell far behind";
}

// Nine rows: WMV with the shipped, Small and broken profiles, and FLV from screen and camera, each
// with and without sound where listed.
INSTANTIATE_TEST_SUITE_P(Formats, WmvFlvRecording,
                         ::testing::Values(Case{"WmvShippedProfileScreenWithSound",
                                                Format_WMV,
                                                Source::Screen,
                                                true,
                                                Profile::Shipped,
                                                "wmv2",
                                                {324, 244},
                                                "30/1",
                                                30,
                                                "wmav2",
                                                44100,
                                                2,
                                                kRan},
                                           Case{"WmvShippedProfileCamera",
                                                Format_WMV,
                                                Source::Camera,
                                                false,
                                                Profile::Shipped,
                                                "wmv2",
                                                {1280, 720},
                                                "30/1",
                                                30,
                                                nullptr,
                                                0,
                                                0,
                                                kRan},
                                           Case{"WmvSmallProfileCameraWithSound",
                                                Format_WMV,
                                                Source::Camera,
                                                true,
                                                Profile::Small,
                                                "wmv2",
                                                {320, 240},
                                                "15/1",
                                                15,
                                                "wmav2",
                                                44100,
                                                2,
                                                kRan},
                                           Case{"WmvSmallProfileScreen",
                                                Format_WMV,
                                                Source::Screen,
                                                false,
                                                Profile::Small,
                                                "wmv2",
                                                {320, 240},
                                                "15/1",
                                                15,
                                                nullptr,
                                                0,
                                                0,
                                                kRan},
                                           Case{"WmvBrokenProfileScreen",
                                                Format_WMV,
                                                Source::Screen,
                                                false,
                                                Profile::Broken,
                                                "wmv2",
                                                {324, 244},
                                                "30/1",
                                                30,
                                                nullptr,
                                                0,
                                                0,
                                                QStringList{"start", "error 71", "stop"}},
                                           Case{"FlvScreenWithSound",
                                                Format_FLV,
                                                Source::Screen,
                                                true,
                                                Profile::None,
                                                "flv1",
                                                {324, 244},
                                                "30/1",
                                                30,
                                                "mp3",
                                                22050,
                                                1,
                                                kRan},
                                           Case{"FlvScreen",
                                                Format_FLV,
                                                Source::Screen,
                                                false,
                                                Profile::None,
                                                "flv1",
                                                {324, 244},
                                                "30/1",
                                                30,
                                                nullptr,
                                                0,
                                                0,
                                                kRan},
                                           Case{"FlvCameraWithSound",
                                                Format_FLV,
                                                Source::Camera,
                                                true,
                                                Profile::None,
                                                "flv1",
                                                {1280, 720},
                                                "30/1",
                                                30,
                                                "mp3",
                                                22050,
                                                1,
                                                kRan},
                                           Case{"FlvCamera",
                                                Format_FLV,
                                                Source::Camera,
                                                false,
                                                Profile::None,
                                                "flv1",
                                                {1280, 720},
                                                "30/1",
                                                30,
                                                nullptr,
                                                0,
                                                0,
                                                kRan}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             // gtest uses the row's name as the test name, so names must be unique
                             // and hold only letters, digits and underscores.
                             return std::string(p.param.name);
                         });

} // namespace
