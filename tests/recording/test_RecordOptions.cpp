// tandrel-record's command line: what it accepts and refuses, how a
// rectangle is rounded, and what the options change in the component's
// properties (and what they leave as Options.ini set it).
#include "QtPrinters.h"
#include "RecordOptions.h"

#include <gtest/gtest.h>

#include <QDir>

#include <array>

namespace {

// Each parsable command line gives an action and, for Record, a source and an output format. The
// format comes from the output's suffix in any letter case, or from --format, which overrides the
// suffix and lets an unknown suffix such as .rec through. A --rect has its right and bottom edges
// moved out so that width and height become multiples of 4: 10,20,331,261 has width 321 and height
// 241, which grow to 324 and 244, so the edges become 334 and 264. Spaces around the numbers are
// accepted. For the other actions only What is checked.
TEST(RecordOptions, AcceptedLines) {
    using A = TRecordOptions::Action;
    using S = TRecordOptions::Source;
    const struct {
        QStringList args;
        A action;
        S source;
        TQMOutputFormat format;
        QRect rect; // left, top, right, bottom as parsed
    } cases[] = {
        {{"--help"}, A::Help, S::FullScreen, Format_AVI, {}},
        {{"--list-devices"}, A::ListDevices, S::FullScreen, Format_AVI, {}},
        {{"--list-codecs"}, A::ListCodecs, S::FullScreen, Format_AVI, {}},
        {{"-o", "a.avi"}, A::Record, S::FullScreen, Format_AVI, {}},
        {{"--output", "a.MKV"}, A::Record, S::FullScreen, Format_MKV, {}},
        {{"-o", "a.avi", "--format", "MKV"}, A::Record, S::FullScreen, Format_MKV, {}},
        {{"-o", "a.rec", "--format", "avi"}, A::Record, S::FullScreen, Format_AVI, {}},
        {{"-o", "a.mkv", "--rect", "10,20,331,261"},
         A::Record,
         S::Rect,
         Format_MKV,
         QRect(QPoint(10, 20), QPoint(334, 264))},
        {{"-o", "a.mkv", "--rect", " 0, 0 ,320,240"},
         A::Record,
         S::Rect,
         Format_MKV,
         QRect(QPoint(0, 0), QPoint(320, 240))},
        {{"-o", "a.avi", "--webcam", "Cam"}, A::Record, S::Webcam, Format_AVI, {}},
        {{"-o", "a.WMV"}, A::Record, S::FullScreen, Format_WMV, {}},
        {{"-o", "a.flv"}, A::Record, S::FullScreen, Format_FLV, {}},
        {{"-o", "a.rec", "--format", "wmv", "--profile", "Screen.prx"},
         A::Record,
         S::FullScreen,
         Format_WMV,
         {}},
        {{"-o", "a.avi", "--format", "FLV"}, A::Record, S::FullScreen, Format_FLV, {}},
        {{"-o", "a.wav"}, A::Record, S::FullScreen, Format_PCM_ACM, {}},
        {{"-o", "a.MP3"}, A::Record, S::FullScreen, Format_LAME, {}},
        {{"-o", "a.avi", "--format", "dv"}, A::Record, S::FullScreen, Format_DV, {}},
        {{"-o", "a.rec", "--format", "wav"}, A::Record, S::FullScreen, Format_PCM_ACM, {}},
        {{"-o", "a.rec", "--format", "mp3"}, A::Record, S::FullScreen, Format_LAME, {}},
        {{"-o", "a.WMA"}, A::Record, S::FullScreen, Format_WMA, {}},
        {{"-o", "a.rec", "--format", "wma", "--profile", "Sound.prx"},
         A::Record,
         S::FullScreen,
         Format_WMA,
         {}},
        {{"-o", "a.mkv", "--stream", "8080", "--profile", "Stream.prx"},
         A::Record,
         S::FullScreen,
         Format_MKV,
         {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        QString error;
        const std::optional<TRecordOptions> o = ParseRecordOptions(k.args, &error);
        ASSERT_TRUE(o) << error.toStdString();
        EXPECT_EQ(o->What, k.action);
        // Help and the two list actions leave source and format at whatever the parser defaults
        // to, so these are not compared.
        if (k.action != A::Record)
            continue;
        EXPECT_EQ(o->From, k.source);
        EXPECT_EQ(o->Format, k.format);
        if (k.source == S::Rect) {
            EXPECT_EQ(QRect(QPoint(o->Left, o->Top), QPoint(o->Right, o->Bottom)), k.rect);
        }
    }
}

TEST(RecordOptions, RefusedLinesSayWhy) {
    const struct {
        QStringList args;
        const char* error;
    } cases[] = {
        {{"-o", "a.mp4"}, "cannot tell the format of 'a.mp4'"},
        {{"-o", "a"}, "cannot tell the format of 'a'"},
        {{"--seconds", "3"}, "no output file"},
        {{"-o"}, "-o needs a file name"},
        {{"-o", ""}, "-o needs a file name"},
        {{"-o", "a.avi", "--format", "asf"}, "unknown format 'asf'"},
        {{"-o", "a.flv", "--profile", "Default.prx"}, "--profile is for WMV"},
        {{"-o", "a.avi", "--profile", "Default.prx"}, "--profile is for WMV"},
        {{"-o", "a.wmv", "--profile"}, "--profile needs"},
        {{"-o", "a.wmv", "--profile", ""}, "--profile needs"},
        {{"-o", "a.avi", "--format"}, "--format needs"},
        {{"-o", "a.avi", "--rect", "10,10,5,5"}, "RIGHT > LEFT"},
        {{"-o", "a.avi", "--rect", "0,0,10,0"}, "BOTTOM > TOP"},
        {{"-o", "a.avi", "--rect", "1,2,3"}, "--rect needs"},
        {{"-o", "a.avi", "--rect", "a,b,c,d"}, "--rect needs"},
        {{"-o", "a.avi", "--seconds", "0"}, "--seconds needs"},
        {{"-o", "a.avi", "--seconds", "-1"}, "--seconds needs"},
        {{"-o", "a.avi", "--fps", "241"}, "--fps needs"},
        {{"-o", "a.avi", "--fps", "x"}, "--fps needs"},
        {{"-o", "a.avi", "--audio", "Mic", "--no-audio"}, "exclude each other"},
        {{"-o", "a.avi", "--no-audio", "--audio", "Mic"}, "exclude each other"},
        {{"-o", "a.avi", "--full-screen", "--webcam", "Cam"}, "exclude each other"},
        {{"-o", "a.avi", "--rect", "0,0,8,8", "--rect", "0,0,8,8"}, "exclude each other"},
        {{"-o", "a.avi", "--webcam", ""}, "--webcam needs"},
        {{"-o", "a.avi", "--codec"}, "--codec needs"},
        {{"-o", "a.avi", "--frobnicate"}, "unknown argument '--frobnicate'"},
        {{"-o", "a.wma", "--no-audio"}, "--no-audio excludes it"},
        {{"-o", "a.wav", "--no-audio"}, "--no-audio excludes it"},
        {{"-o", "a.avi", "--stream"}, "--stream needs a port"},
        {{"-o", "a.avi", "--stream", "65536"}, "--stream needs a port"},
        {{"-o", "a.avi", "--stream", "80", "--max-clients", "0"}, "--max-clients needs"},
        {{"-o", "a.avi", "--format", "dv", "--dv-type", "3"}, "--dv-type needs 1 or 2"},
        {{"-o", "a.avi", "--format", "dv", "--dv-type"}, "--dv-type needs 1 or 2"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        QString error;
        // The returned optional must be empty; an error text alone is not enough.
        EXPECT_FALSE(ParseRecordOptions(k.args, &error));
        EXPECT_TRUE(error.contains(k.error)) << error.toStdString();
    }
}

// Every value given on one full line must be parsed. Audio, Seconds and FramesPerSecond are
// optionals: a value means the line set it, and no value means the Options.ini setting is kept.
TEST(RecordOptions, AllValuesOfOneFullLine) {
    QString error;
    const auto o =
        ParseRecordOptions({"-o", "a.avi", "--webcam", "Cam", "--seconds", "2.5", "--fps", "29.97",
                            "--cursor", "--audio", "Mic", "--codec", "Motion JPEG"},
                           &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_EQ(o->Output, "a.avi");
    EXPECT_EQ(o->Webcam, "Cam");
    // Exact equality of doubles: "2.5" and "29.97" must parse to the same double as the literals.
    EXPECT_EQ(o->Seconds, 2.5);
    EXPECT_EQ(o->FramesPerSecond, 29.97);
    EXPECT_TRUE(o->Cursor);
    EXPECT_EQ(o->Audio, true);
    EXPECT_EQ(o->AudioDevice, "Mic");
    EXPECT_EQ(o->Codec, "Motion JPEG");
    const auto silent = ParseRecordOptions({"-o", "a.avi", "--no-audio"}, &error);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->Audio, false);
    const auto asSet = ParseRecordOptions({"-o", "a.avi"}, &error);
    ASSERT_TRUE(asSet);
    EXPECT_FALSE(asSet->Audio.has_value()) << "no sound option: as Options.ini says";
    EXPECT_FALSE(asSet->Seconds.has_value());
    EXPECT_FALSE(asSet->FramesPerSecond.has_value());
}

// RoundRectangle rewrites the right and bottom edges, never the left or top, so that right - left
// and bottom - top become the next multiple of 4 at or above them. Worked cases: from 10 to 11 the
// width is 1, which grows to 4, giving 14. From -7 to 314 the width is 321, which grows to 324,
// giving 317. From 100 to 422 the width is 322, which grows to 324, giving 424, while 50 to 290 is
// already 240 and stays.
TEST(RecordOptions, RectanglesGrowToMultiplesOfFour) {
    using Edges = std::array<int, 4>; // left, top, right, bottom
    const struct {
        Edges given;
        Edges rounded;
    } cases[] = {
        {{0, 0, 801, 601}, {0, 0, 804, 604}},       {{0, 0, 800, 600}, {0, 0, 800, 600}},
        {{10, 20, 11, 21}, {10, 20, 14, 24}},       {{10, 20, 13, 23}, {10, 20, 14, 24}},
        {{10, 20, 15, 25}, {10, 20, 18, 28}},       {{-7, -3, 314, 238}, {-7, -3, 317, 241}},
        {{100, 50, 422, 290}, {100, 50, 424, 290}},
    };
    for (const auto& k : cases) {
        Edges e = k.given;
        // Edges are passed by reference and changed in place, so e is a copy and k.given stays
        // intact for the failure message.
        RoundRectangle(e[0], e[1], e[2], e[3]);
        EXPECT_EQ(e, k.rounded) << k.given[0] << "," << k.given[1] << "," << k.given[2] << ","
                                << k.given[3];
    }
}

// Applying the options overwrites only the properties the line names, plus Mode, which is implied
// by the source, and Video_UseEffects, which is always cleared. Every other property keeps the
// value Options.ini gave it.
TEST(RecordOptions, ApplyChangesOnlyWhatTheLineSays) {
    // As Options.ini left them.
    TQMCaptureProperties settings;
    // Each value here differs from what the parsed lines would set, so both a change and a kept
    // value can be seen.
    settings.Mode = Mode_Video_Capture;
    settings.Screen_Capture_FullScreen = true;
    settings.Screen_Capture_FrameRate = 10;
    settings.Video_FrameRate = 15;
    settings.Screen_Capture_Grab_Mouse_Cursor = true;
    settings.Audio_RecordAudio = true;
    settings.Audio_CaptureDevice = "Settings Mic";
    settings.Video_Codec = "H.264 Video";
    settings.Video_Use_Compression = false;
    settings.Video_UseEffects = true;

    QString error;
    const auto rect = ParseRecordOptions(
        {"-o", "out/a.mkv", "--rect", "10,20,331,261", "--fps", "30", "--no-audio"}, &error);
    ASSERT_TRUE(rect) << error.toStdString();
    TQMCaptureProperties p = settings;
    ApplyRecordOptions(*rect, p);
    EXPECT_EQ(p.OutputFilename, QDir::current().absoluteFilePath("out/a.mkv"));
    EXPECT_EQ(p.OutputFormat, Format_MKV);
    EXPECT_EQ(p.Mode, Mode_Screen_Capture);
    EXPECT_FALSE(p.Screen_Capture_FullScreen);
    // The rectangle arrives already rounded, 331 to 334 and 261 to 264, the same as in the parse
    // test.
    EXPECT_EQ(QRect(QPoint(p.Screen_Capture_Left, p.Screen_Capture_Top),
                    QPoint(p.Screen_Capture_Right, p.Screen_Capture_Bottom)),
              QRect(QPoint(10, 20), QPoint(334, 264)));
    EXPECT_EQ(p.Screen_Capture_FrameRate, 30);
    // A single --fps sets both the screen and the camera frame rate.
    EXPECT_EQ(p.Video_FrameRate, 30);
    EXPECT_FALSE(p.Audio_RecordAudio);
    EXPECT_FALSE(p.Video_UseEffects) << "annotations are the window's";
    // Not on the line: kept.
    EXPECT_TRUE(p.Screen_Capture_Grab_Mouse_Cursor);
    EXPECT_EQ(p.Audio_CaptureDevice, "Settings Mic");
    EXPECT_EQ(p.Video_Codec, "H.264 Video");
    EXPECT_FALSE(p.Video_Use_Compression);

    const auto webcam = ParseRecordOptions({"-o", "/tmp/b.avi", "--webcam", "Cam", "--audio", "Mic",
                                            "--codec", "Motion JPEG", "--cursor"},
                                           &error);
    ASSERT_TRUE(webcam) << error.toStdString();
    p = settings;
    // Sound and pointer are switched off first, so the --audio and --cursor on the line are seen
    // switching them on.
    p.Audio_RecordAudio = false;
    p.Screen_Capture_Grab_Mouse_Cursor = false;
    ApplyRecordOptions(*webcam, p);
    EXPECT_EQ(p.OutputFilename, "/tmp/b.avi");
    EXPECT_EQ(p.Mode, Mode_Video_Capture);
    EXPECT_EQ(p.Video_CaptureDevice, "Cam");
    EXPECT_TRUE(p.Audio_RecordAudio);
    EXPECT_EQ(p.Audio_CaptureDevice, "Mic");
    EXPECT_EQ(p.Video_Codec, "Motion JPEG");
    // Naming a codec turns compression on, even though the settings had it off.
    EXPECT_TRUE(p.Video_Use_Compression) << "a codec asked for is used";
    EXPECT_TRUE(p.Screen_Capture_Grab_Mouse_Cursor);
    // Without --fps both frame rates stay at the settings' 10 and 15.
    EXPECT_EQ(p.Screen_Capture_FrameRate, 10) << "no --fps: as set";
    EXPECT_EQ(p.Video_FrameRate, 15);

    const auto full = ParseRecordOptions({"-o", "c.avi", "--full-screen"}, &error);
    ASSERT_TRUE(full) << error.toStdString();
    p = settings;
    // Cleared first, so that --full-screen is seen setting it.
    p.Screen_Capture_FullScreen = false;
    ApplyRecordOptions(*full, p);
    EXPECT_EQ(p.Mode, Mode_Screen_Capture);
    EXPECT_TRUE(p.Screen_Capture_FullScreen);
    EXPECT_TRUE(p.Audio_RecordAudio) << "no sound option: as set";
}

// A .wav, .mp3 or .wma output records sound whatever the settings say. The mode is sound alone
// unless --full-screen, --rect or --webcam names a picture source. Only .wav replaces the
// settings' audio codec, with PCM. Streaming stays off unless --stream is given.
TEST(RecordOptions, SoundFormatsAndStreaming) {
    TQMCaptureProperties settings;
    settings.Mode = Mode_Screen_Capture;
    settings.Audio_RecordAudio = false;
    settings.Audio_Codec = "IMA ADPCM";
    const struct {
        QStringList args;
        TQMMode mode;
        const char* audioCodec;
    } cases[] = {
        // Sound alone unless a picture source is named.
        {{"-o", "a.wav"}, Mode_Audio_Capture, "PCM"},
        {{"-o", "a.mp3"}, Mode_Audio_Capture, "IMA ADPCM"},
        {{"-o", "a.wav", "--full-screen"}, Mode_Screen_Capture, "PCM"},
        {{"-o", "a.mp3", "--webcam", "Cam"}, Mode_Video_Capture, "IMA ADPCM"},
        {{"-o", "a.wma"}, Mode_Audio_Capture, "IMA ADPCM"},
        {{"-o", "a.wma", "--rect", "0,0,320,240"}, Mode_Screen_Capture, "IMA ADPCM"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        QString error;
        const auto o = ParseRecordOptions(k.args, &error);
        ASSERT_TRUE(o) << error.toStdString();
        TQMCaptureProperties p = settings;
        ApplyRecordOptions(*o, p);
        EXPECT_EQ(p.Mode, k.mode);
        EXPECT_TRUE(p.Audio_RecordAudio) << "a sound file records sound";
        EXPECT_EQ(p.Audio_Codec, k.audioCodec);
        EXPECT_FALSE(p.Network_Streaming_Enabled) << "streaming only when asked";
    }

    QString error;
    // DV uses type 1 unless --dv-type 2 is given; an explicit --dv-type 1 gives the same result.
    TQMCaptureProperties p = settings;
    // DV is type 1 unless type 2 is asked for.
    for (const auto& [extra, type2] :
         {std::pair{QStringList{}, false}, std::pair{QStringList{"--dv-type", "1"}, false},
          std::pair{QStringList{"--dv-type", "2"}, true}}) {
        const auto dv =
            ParseRecordOptions(QStringList{"-o", "a.avi", "--format", "dv"} + extra, &error);
        ASSERT_TRUE(dv) << error.toStdString();
        p = settings;
        // Preset to the opposite of the expected value, so the assertion passes only if Apply
        // writes the field.
        p.DV_Capture_Type2 = !type2;
        ApplyRecordOptions(*dv, p);
        EXPECT_EQ(p.OutputFormat, Format_DV);
        EXPECT_EQ(p.DV_Capture_Type2, type2) << extra.join(' ').toStdString();
    }

    const auto streamed =
        ParseRecordOptions({"-o", "a.mkv", "--stream", "8080", "--max-clients", "3"}, &error);
    ASSERT_TRUE(streamed) << error.toStdString();
    p = settings;
    ApplyRecordOptions(*streamed, p);
    // --stream sets the port and --max-clients sets the client limit; both are checked against the
    // values on the line.
    EXPECT_TRUE(p.Network_Streaming_Enabled);
    EXPECT_EQ(p.Network_Streaming_Network_Port, 8080);
    EXPECT_EQ(p.Network_Streaming_Maximum_Clients, 3);
}

} // namespace
