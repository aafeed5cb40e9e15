/*
 * Checks how the settings store reads its INI file into itself and into a capture engine, checks
 * stored names against device lists, and writes everything back. A fake enumerator, DeviceTable,
 * supplies the lists the engine would get from the system, keyed by the engine's currently chosen
 * video or audio device. Each test gets a fresh temporary home through the fixture, which points
 * the program and documents folders into it, then builds an engine and a store, links them and
 * calls Load. Tests either write INI text directly or call Save, then reload or read the file back
 * to compare values, key order and text forms.
 */
#include "IniFile.h"
#include "QMCaptureEngine.h"
#include "TestFiles.h"
#include "UnitSetting.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Lets GoogleTest print QString values as quoted text in failure messages instead of raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// Joins items with "|" so item boundaries stay visible even when items hold commas or spaces, e.g.
// {"a, b", "c"} prints as {a, b|c}.
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{' << l.join(QStringLiteral("|")).toStdString() << '}';
}

namespace {

// Devices as the system would list them: each audio device with its own
// input lines, each video device with its own formats and rates.
struct DeviceTable : TQMEnumerator {
    // Top-level lists copied into the engine by Enumerate; the first entry of each is what several
    // tests expect as a fallback.
    QStringList videoDevices, audioDevices, videoCodecs, audioCodecs;
    // Per-device lists keyed by exact device name; a name that is not present gives an empty list
    // through QHash::value.
    QHash<QString, QStringList> lines, formats, rates;

    // Replaces all four engine lists at once, so an empty field here yields an empty list in the
    // engine.
    void Enumerate(TQMCaptureEngine& c) override {
        c.Lists().VideoCaptureDevices = videoDevices;
        c.Lists().AudioCaptureDevices = audioDevices;
        c.Lists().VideoCodecs = videoCodecs;
        c.Lists().AudioCodecs = audioCodecs;
    }
    void RefreshAudioCaptureDeviceLines(TQMCaptureEngine& c) override {
        c.Lists().AudioCaptureDeviceLines = lines.value(c.Audio_CaptureDevice);
    }
    // Left empty, so the audio format list is never filled by this table.
    void RefreshAudioCaptureDeviceFormats(TQMCaptureEngine&) override {}
    // Clears first so formats of a previously selected device do not linger when the device
    // changes.
    void RefreshVideoCaptureDeviceFormats(TQMCaptureEngine& c) override {
        c.Lists().VideoCaptureFormats.clear();
        // Only the format name matters in these tests; the other fields of each entry are zero or
        // empty.
        for (const QString& f : formats.value(c.Video_CaptureDevice))
            c.Lists().VideoCaptureFormats.append({f, 0, 0, {}});
    }
    void RefreshVideoCaptureDeviceFrameRates(TQMCaptureEngine& c) override {
        // Same lookup by the current video device; e.g. "Webcam A" gives {"15", "30"}, so two
        // rates.
        c.Lists().VideoFrameRates = rates.value(c.Video_CaptureDevice);
    }
};

// Two entries in every top-level list, plus lines, formats and rates for each device, so tests can
// tell a kept stored value from a fallback to the first entry.
DeviceTable fullSystem() {
    DeviceTable t;
    t.videoDevices = {"Webcam A", "Webcam B"};
    t.audioDevices = {"Mic One", "Mic Two"};
    t.videoCodecs = {"x264", "Microsoft Video 1"};
    t.audioCodecs = {"MP3", "PCM"};
    t.lines = {{"Mic One", {"Line 1A", "Line 1B"}}, {"Mic Two", {"Line 2A"}}};
    // "B 1280x720" exists only under "Webcam B", used to check that a format is matched against
    // the chosen device's own list.
    t.formats = {{"Webcam A", {"A 640x480", "A 320x240"}}, {"Webcam B", {"B 1280x720"}}};
    t.rates = {{"Webcam A", {"15", "30"}}, {"Webcam B", {"25"}}};
    return t;
}

// Every test runs with its own program folder and documents folder.
class SettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test before any environment change if the temporary folder could not be made.
        ASSERT_TRUE(home.isValid());
        // Program folder goes under the temporary folder; the tests expect the store's INI file at
        // program/Options.ini there.
        qputenv("TANDREL_HOME", home.filePath("program").toUtf8());
        // HOME and XDG_CONFIG_HOME are redirected so default documents and config locations land
        // in the temporary folder and no real user file is touched.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(".config").toUtf8());
        // Created up front so Save and AddOutputFolder have an existing folder to write the INI
        // file into.
        QDir().mkpath(home.filePath("program"));
    }

    // Path where the tests expect the store to keep its file; used both to seed input and to
    // inspect output.
    QString ini() const { return home.filePath("program/Options.ini"); }

    // A store attached to a component that lists the given system.
    struct Loaded {
        // Declared before setting, so it is destroyed after it; the store keeps a raw pointer to
        // this engine.
        std::unique_ptr<TQMCaptureEngine> capture;
        std::unique_ptr<TSetting> setting;
    };
    // The default argument is an empty table, i.e. a system with no devices or codecs.
    Loaded load(const DeviceTable& system = {}) {
        Loaded l;
        // The engine takes ownership of its own copy of the table, so later changes to the
        // caller's table have no effect.
        l.capture = std::make_unique<TQMCaptureEngine>(std::make_unique<DeviceTable>(system));
        l.setting = std::make_unique<TSetting>();
        // The engine must be attached before Load, since Load writes into it and checks names
        // against its lists.
        l.setting->Capture = l.capture.get();
        l.setting->Load();
        return l;
    }

    // Each test gets a new empty folder, removed with the fixture, so no INI file carries over
    // between tests.
    QTemporaryDir home;
};

// Construction alone, without Load: checks that the file path and default output folder are set up
// and that the folder exists on disk.
TEST_F(SettingTest, CreatePlacesFileInProgramFolderAndMakesDefaultOutputFolder) {
    TSetting s;
    EXPECT_EQ(s.IniFileName, ini());
    EXPECT_EQ(s.OutputFolders, QStringList{home.filePath("Documents/Tandrel Recorder")});
    EXPECT_TRUE(QFileInfo(s.OutputFolders.value(0)).isDir());
    // No component yet: nothing is written.
    EXPECT_FALSE(QFile::exists(ini()));
}

// No INI file and no devices, so every value comes from the defaults applied in Load.
TEST_F(SettingTest, FirstStartWithoutFileGivesDefaults) {
    auto l = load();
    const TSetting& s = *l.setting;
    const TQMCaptureEngine& c = *l.capture;
    EXPECT_EQ(s.SkinName, "");
    EXPECT_EQ(s.JPEGQuality, 85);
    EXPECT_EQ(s.CaptureImageType, 1);
    EXPECT_EQ(s.CaptureDelaySecond, 5);
    EXPECT_EQ(s.CaputreInterval, 5);
    EXPECT_EQ(s.OptionActiveIndex, 0);
    EXPECT_TRUE(s.FirstRun);
    EXPECT_TRUE(s.MSNAutomaticallyStartRecord && s.ICQAutomaticallyStartRecord &&
                s.YMAutomaticallyStartRecord && s.AOLAutomaticallyStartRecord);
    EXPECT_TRUE(s.MoveRecordAreaWithChatWindow);
    EXPECT_FALSE(s.MinimizedOnBeginRecord);
    EXPECT_EQ(s.SelectRect, TRect{});
    EXPECT_EQ(s.RecordDelaySecond, 5);
    EXPECT_FALSE(s.DoDelayRecord);
    EXPECT_EQ(s.RecordType, 0);
    EXPECT_EQ(c.Screen_Capture_FrameRate, 10);
    EXPECT_FALSE(c.Screen_Capture_Grab_Mouse_Cursor);
    // The output format text stays in the store while the engine receives the matching enum value.
    EXPECT_EQ(s.OutputFormat, "AVI");
    EXPECT_EQ(c.OutputFormat, Format_AVI);
    EXPECT_EQ(c.FLV_Output_Video_Bitrate, 500);
    EXPECT_EQ(c.FLV_Output_Audio_Bitrate, 128);
    EXPECT_EQ(c.FLV_Output_Audio_SampleRate, 44100);
    EXPECT_EQ(c.FLV_Output_Audio_Channels, 2);
    EXPECT_TRUE(c.Video_Use_Compression);
    EXPECT_TRUE(c.Audio_Use_Compression);
    EXPECT_FALSE(c.Video_Use_Compression_DecodeUncompressedToRGB);
    EXPECT_TRUE(c.Video_UseEffects);
    // The folder listed at construction is gone after Load, which rebuilds the list from the
    // file's folder section.
    EXPECT_TRUE(s.OutputFolders.isEmpty());
    EXPECT_TRUE(s.UseHotkey);
    EXPECT_EQ(s.HotkeyStart, "CTRL+SHIFT+F5");
    EXPECT_EQ(s.HotkeyStop, "CTRL+SHIFT+F6");
    EXPECT_EQ(s.HotkeyPause, "CTRL+SHIFT+F7");
    EXPECT_EQ(s.HotkeySnap, "CTRL+SHIFT+F8");
    EXPECT_FALSE(s.ShowDate || s.ShowTime || s.TimeFirst || s.ShowCaption || s.ShowWatermark);
    EXPECT_EQ(s.TimeFormats, QStringList({"tt", "t", "hh:nn:ss", "hh:nn:ss ampm"}));
    EXPECT_EQ(s.DateFormats, QStringList({"dddddd", "yyyy-mm-dd", "ddddd", "dddddd dddd", "yy.m.d",
                                          "ddd, MMM dd yy"}));
    EXPECT_TRUE(s.CaptionLines.isEmpty());
    // Both annotation fonts share the same defaults, so one loop checks them together.
    for (const TAnnotationText* t : {&s.DateFont, &s.CaptionFont}) {
        EXPECT_EQ(t->Font.Name, "Tahoma");
        EXPECT_EQ(t->Font.Size, 8);
        EXPECT_EQ(t->Font.Style, 0);
        EXPECT_EQ(t->BackgroundColor, 16777214);
        EXPECT_EQ(t->GradientColor1, 16777215);
        EXPECT_EQ(t->EffectsColor1, 16777215);
        EXPECT_EQ(t->EffectsSize1, 1);
        EXPECT_EQ(t->EffectsSize2, 1);
        EXPECT_EQ(t->Position, 1);
    }
    EXPECT_EQ(s.Transparency, 0);
    EXPECT_EQ(s.Position, 1);
    EXPECT_EQ(s.TransparentColor, 16777215);
    EXPECT_FALSE(s.UseTransparentColor);
    // With no devices the component keeps its own audio format.
    EXPECT_EQ(c.Audio_SampleRate, 44100);
}

// Audio recording stays on only when the chosen device has at least one line and an audio codec is
// offered; each case removes one of these from the full system.
TEST_F(SettingTest, RecordAudioNeedsDeviceLineAndCodec) {
    struct Case {
        const char* name;
        std::function<void(DeviceTable&)> change;
        bool recordAudio;
    };
    const Case cases[] = {
        {"full system", [](DeviceTable&) {}, true},
        {"no audio device", [](DeviceTable& t) { t.audioDevices.clear(); }, false},
        {"device without lines", [](DeviceTable& t) { t.lines.clear(); }, false},
        {"no audio codec", [](DeviceTable& t) { t.audioCodecs.clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceTable t = fullSystem();
        // Applies the case's change to a fresh full system, so cases do not affect one another.
        c.change(t);
        EXPECT_EQ(load(t).capture->Audio_RecordAudio, c.recordAudio);
    }
    // A stored "on" cannot switch audio on without a line.
    writeAll(ini(), "[RECORD]\nRecordAudio=1\n");
    DeviceTable t = fullSystem();
    t.lines.clear();
    // Mic One still exists but has no lines, so the stored 1 is overridden to false.
    EXPECT_FALSE(load(t).capture->Audio_RecordAudio);
    writeAll(ini(), "[RECORD]\nRecordAudio=0\n");
    // A stored 0 is honoured even when device, line and codec all exist.
    EXPECT_FALSE(load(fullSystem()).capture->Audio_RecordAudio);
}

// Each case seeds names for six engine fields and checks which survive validation against
// fullSystem's lists.
TEST_F(SettingTest, StoredNamesAreValidatedAgainstTheLists) {
    struct Case {
        const char* file;
        QString audioDevice, audioLine, audioCodec, videoCodec, videoDevice, videoFormat;
    };
    const Case cases[] = {
        // Everything offered stays.
        {"[AUDIO]\nCaptureDevice=Mic Two\nCaptureLine=Line 2A\nCodec=MP3\n"
         "[OUTPUT]\nCodec=x264\n[INPUT]\nCaptureDevice=Webcam B\nCaptureFormat=B 1280x720\n",
         "Mic Two", "Line 2A", "MP3", "x264", "Webcam B", "B 1280x720"},
        // Names compare case-sensitively; audio and codecs fall back to the
        // first entry, the video device and format are left as they were.
        {"[AUDIO]\nCaptureDevice=mic two\nCaptureLine=line 1b\nCodec=pcm\n"
         "[OUTPUT]\nCodec=X264\n[INPUT]\nCaptureDevice=webcam b\nCaptureFormat=A 640x480\n",
         "Mic One", "Line 1A", "MP3", "x264", "", ""},
        // The line must belong to the chosen device.
        {"[AUDIO]\nCaptureDevice=Mic Two\nCaptureLine=Line 1B\n"
         "[INPUT]\nCaptureDevice=Webcam A\nCaptureFormat=B 1280x720\n",
         "Mic Two", "Line 2A", "PCM", "Microsoft Video 1", "Webcam A", ""},
        // Missing keys: audio device and line fall back, codecs take their defaults.
        {"", "Mic One", "Line 1A", "PCM", "Microsoft Video 1", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Removes the previous case's file so only this case's text is on disk.
        QFile::remove(ini());
        writeAll(ini(), c.file);
        auto l = load(fullSystem());
        const TQMCaptureEngine& e = *l.capture;
        EXPECT_EQ(e.Audio_CaptureDevice, c.audioDevice);
        EXPECT_EQ(e.Audio_CaptureLine, c.audioLine);
        EXPECT_EQ(e.Audio_Codec, c.audioCodec);
        EXPECT_EQ(e.Video_Codec, c.videoCodec);
        EXPECT_EQ(e.Video_CaptureDevice, c.videoDevice);
        EXPECT_EQ(e.Video_CaptureFormat, c.videoFormat);
        // The audio capture format is set to use the best one in every case, whatever names were
        // stored.
        EXPECT_TRUE(e.Audio_CaptureFormat_UseBest);
    }
}

// An engine built without an enumerator has empty lists; stored names and the audio sample rate
// are then ignored, while values preset on the engine survive.
TEST_F(SettingTest, EmptyListsLeaveComponentValuesAlone) {
    writeAll(ini(), "[AUDIO]\nCaptureDevice=Mic Two\nCodec=MP3\nSampleRate=22050\n"
                    "[OUTPUT]\nCodec=x264\n[INPUT]\nCaptureDevice=Webcam B\nFrameRate=25\n");
    // Default-constructed here instead of through load, so no DeviceTable is attached.
    TQMCaptureEngine capture;
    capture.Video_Codec = "kept";
    capture.Video_FrameRate = 7;
    TSetting s;
    s.Capture = &capture;
    s.Load();
    EXPECT_EQ(capture.Audio_CaptureDevice, "");
    EXPECT_EQ(capture.Audio_Codec, "");
    // The 22050 in the file is not applied; the engine keeps 44100.
    EXPECT_EQ(capture.Audio_SampleRate, 44100);
    EXPECT_EQ(capture.Video_Codec, "kept");
    EXPECT_EQ(capture.Video_CaptureDevice, "");
    EXPECT_EQ(capture.Video_FrameRate, 7);
}

// Choosing Webcam A makes the engine refresh its formats and rates, and a stored format from that
// device's list is kept.
TEST_F(SettingTest, VideoDeviceReadsItsFormatsAndRates) {
    writeAll(ini(), "[INPUT]\nCaptureDevice=Webcam A\nCaptureFormat=A 320x240\nFrameRate=29.97\n");
    auto l = load(fullSystem());
    EXPECT_EQ(l.capture->Video_CaptureFormat, "A 320x240");
    // INPUT FrameRate is read as a floating value and kept even though 29.97 is not among the
    // device's rates.
    EXPECT_DOUBLE_EQ(l.capture->Video_FrameRate, 29.97);
    // Two rates from Webcam A's entry {"15", "30"}, showing the rate list followed the chosen
    // device.
    EXPECT_EQ(l.capture->Video_CaptureDevice_FrameRates_GetCount(), 2);
    EXPECT_EQ(l.capture->Video_CaptureDevice_Formats(1), "A 320x240");
}

// Everything set in the inner block is saved, then a new engine and store load the same file
// against the same system.
TEST_F(SettingTest, SaveThenLoadRoundTrips) {
    DeviceTable system = fullSystem();
    {
        auto l = load(system);
        TSetting& s = *l.setting;
        TQMCaptureEngine& c = *l.capture;
        s.SkinName = "dark.skn";
        s.JPEGQuality = 60;
        s.CaptureImageType = 4;
        s.CaptureDelaySecond = 3;
        s.CaputreInterval = 9;
        s.OptionActiveIndex = 2;
        s.MSNAutomaticallyStartRecord = false;
        s.AOLAutomaticallyStartRecord = false;
        s.MoveRecordAreaWithChatWindow = false;
        s.MinimizedOnBeginRecord = true;
        s.SelectRect = {-10, 20, 650, 500};
        s.RecordDelaySecond = 2;
        s.DoDelayRecord = true;
        s.RecordType = 3;
        s.OutputFormat = "FLV";
        s.UseHotkey = false;
        s.HotkeyStart = "Ctrl+Shift+R";
        s.HotkeySnap = "Alt+F12";
        s.ShowDate = s.ShowTime = s.TimeFirst = s.ShowCaption = s.ShowWatermark = true;
        s.TimeFormats = {"hh:nn"};
        s.DateFormats = {"yyyy-mm-dd", "d/m"};
        s.CaptionLines = {"Hello, world", "say \"hi\"", "plain"};
        s.CaptionFont.Font = {"DejaVu Sans", 255, 14, fsBold | fsStrikeOut};
        s.CaptionFont.Transparency = 128;
        s.CaptionFont.EnableGradient = true;
        s.CaptionFont.GradientMode = 3;
        s.CaptionFont.EffectsMode = 7;
        s.CaptionFont.EffectsSize2 = 4;
        s.CaptionFont.RotationMode = 2;
        s.CaptionFont.FlipMode = 1;
        s.CaptionFont.Position = 9;
        s.DateFont.BackgroundColor = 0x123456;
        s.WatermarkFileName = home.filePath("logo.png");
        s.Transparency = 200;
        s.Position = 5;
        s.TransparentColor = 0xFF00FF;
        s.UseTransparentColor = true;
        c.Screen_Capture_FrameRate = 15;
        c.Screen_Capture_Grab_Mouse_Cursor = true;
        c.Audio_CaptureDevice = "Mic Two";
        c.Audio_CaptureLine = "Line 2A";
        c.Audio_Codec = "MP3";
        c.Audio_Channels = 1;
        c.Audio_BPS = 8;
        c.Audio_SampleRate = 22050;
        c.Audio_RecordAudio = false;
        c.Video_Codec = "x264";
        c.Video_Use_Compression = false;
        c.Video_CaptureDevice = "Webcam B";
        c.Video_CaptureFormat = "B 1280x720";
        c.Video_FrameRate = 29.97;
        c.FLV_Output_Video_Bitrate = 800;
        // Folders are added out2 then out1; each new folder goes to the head, so the reload
        // expects out1 first.
        ASSERT_TRUE(s.AddOutputFolder(home.filePath("out2")));
        ASSERT_TRUE(s.AddOutputFolder(home.filePath("out1")));
        ASSERT_TRUE(s.Save());
    }
    auto l = load(system);
    const TSetting& s = *l.setting;
    const TQMCaptureEngine& c = *l.capture;
    EXPECT_EQ(s.SkinName, "dark.skn");
    EXPECT_EQ(s.JPEGQuality, 60);
    EXPECT_EQ(s.CaptureImageType, 4);
    EXPECT_EQ(s.CaptureDelaySecond, 3);
    EXPECT_EQ(s.CaputreInterval, 9);
    EXPECT_EQ(s.OptionActiveIndex, 2);
    // Save writes FirstRun as 0, so the reloaded store reports false.
    EXPECT_FALSE(s.FirstRun);
    EXPECT_FALSE(s.MSNAutomaticallyStartRecord);
    EXPECT_TRUE(s.ICQAutomaticallyStartRecord);
    EXPECT_FALSE(s.AOLAutomaticallyStartRecord);
    EXPECT_FALSE(s.MoveRecordAreaWithChatWindow);
    EXPECT_TRUE(s.MinimizedOnBeginRecord);
    EXPECT_EQ(s.SelectRect, (TRect{-10, 20, 650, 500}));
    EXPECT_EQ(s.RecordDelaySecond, 2);
    EXPECT_TRUE(s.DoDelayRecord);
    EXPECT_EQ(s.RecordType, 3);
    EXPECT_EQ(s.OutputFormat, "FLV");
    EXPECT_EQ(c.OutputFormat, Format_FLV);
    EXPECT_FALSE(s.UseHotkey);
    EXPECT_EQ(s.HotkeyStart, "Ctrl+Shift+R");
    // HotkeyStop was never changed, so its default is written and read back.
    EXPECT_EQ(s.HotkeyStop, "CTRL+SHIFT+F6");
    EXPECT_EQ(s.HotkeySnap, "Alt+F12");
    EXPECT_TRUE(s.ShowDate && s.ShowTime && s.TimeFirst && s.ShowCaption && s.ShowWatermark);
    EXPECT_EQ(s.TimeFormats, QStringList{"hh:nn"});
    EXPECT_EQ(s.DateFormats, QStringList({"yyyy-mm-dd", "d/m"}));
    EXPECT_EQ(s.CaptionLines, QStringList({"Hello, world", "say \"hi\"", "plain"}));
    EXPECT_EQ(s.CaptionFont.Font.Name, "DejaVu Sans");
    EXPECT_EQ(s.CaptionFont.Font.Color, 255);
    EXPECT_EQ(s.CaptionFont.Font.Size, 14);
    EXPECT_EQ(s.CaptionFont.Font.Style, fsBold | fsStrikeOut);
    EXPECT_EQ(s.CaptionFont.Transparency, 128);
    EXPECT_TRUE(s.CaptionFont.EnableGradient);
    EXPECT_EQ(s.CaptionFont.GradientMode, 3);
    EXPECT_EQ(s.CaptionFont.EffectsMode, 7);
    EXPECT_EQ(s.CaptionFont.EffectsSize2, 4);
    EXPECT_EQ(s.CaptionFont.RotationMode, 2);
    EXPECT_EQ(s.CaptionFont.FlipMode, 1);
    EXPECT_EQ(s.CaptionFont.Position, 9);
    EXPECT_EQ(s.DateFont.BackgroundColor, 0x123456);
    // Only DateFont's background was changed; its style keeps the default 0.
    EXPECT_EQ(s.DateFont.Font.Style, 0);
    EXPECT_EQ(s.WatermarkFileName, home.filePath("logo.png"));
    EXPECT_EQ(s.Transparency, 200);
    EXPECT_EQ(s.Position, 5);
    EXPECT_EQ(s.TransparentColor, 0xFF00FF);
    EXPECT_TRUE(s.UseTransparentColor);
    EXPECT_EQ(s.OutputFolders, QStringList({home.filePath("out1"), home.filePath("out2")}));
    EXPECT_EQ(c.Screen_Capture_FrameRate, 15);
    EXPECT_TRUE(c.Screen_Capture_Grab_Mouse_Cursor);
    EXPECT_EQ(c.Audio_CaptureDevice, "Mic Two");
    EXPECT_EQ(c.Audio_CaptureLine, "Line 2A");
    EXPECT_EQ(c.Audio_Codec, "MP3");
    EXPECT_EQ(c.Audio_Channels, 1);
    EXPECT_EQ(c.Audio_BPS, 8);
    EXPECT_EQ(c.Audio_SampleRate, 22050);
    // A stored off survives even though the full system could record audio.
    EXPECT_FALSE(c.Audio_RecordAudio);
    EXPECT_EQ(c.Video_Codec, "x264");
    EXPECT_FALSE(c.Video_Use_Compression);
    EXPECT_EQ(c.Video_CaptureDevice, "Webcam B");
    EXPECT_EQ(c.Video_CaptureFormat, "B 1280x720");
    EXPECT_DOUBLE_EQ(c.Video_FrameRate, 29.97);
    EXPECT_EQ(c.FLV_Output_Video_Bitrate, 800);
}

// Saves defaults with no devices and compares the section order and each section's key order
// against fixed lists.
TEST_F(SettingTest, FileWrittenFromScratchHasSectionsAndKeysInOrder) {
    auto l = load();
    ASSERT_TRUE(l.setting->Save());
    TIniFile f(ini());
    // No folder section appears, since the loaded folder list is empty.
    EXPECT_EQ(f.ReadSections(),
              QStringList({"MAIN", "RECORD", "OUTPUT", "AUDIO", "INPUT", "HOTKEYS",
                           "ANNOTATION_CAPTION", "ANNOTATION_DATE", "ANNOTATION_WATERMARK"}));
    // Font and effect keys shared by the caption and date sections, expected after each section's
    // own keys.
    const QStringList style = {
        "FontName",        "FontColor",      "FontSize",       "FontStyle",      "Transparency",
        "BackgroundColor", "EnableGradient", "GradientColor1", "GradientColor2", "GradientMode",
        "EffectsMode",     "EffectsColor1",  "EffectsColor2",  "EffectsSize1",   "EffectsSize2",
        "RotationMode",    "FlipMode",       "Position"};
    const struct {
        const char* section;
        QStringList keys;
    } sections[] = {
        {"MAIN",
         {"SkinName", "JPEGQuality", "CaptureImageType", "CaptureDelaySecond", "CaputreInterval",
          "OptionActiveIndex", "FirstRun", "SkinsInstalled"}},
        {"RECORD",
         {"RecordAudio", "MSNAutomaticallyStartRecord", "ICQAutomaticallyStartRecord",
          "YMAutomaticallyStartRecord", "AOLAutomaticallyStartRecord",
          "MoveRecordAreaWithChatWindow", "MinimizedOnBeginRecord", "SelectLeft", "SelectTop",
          "SelectRight", "SelectBottom", "RecordDelaySecond", "DoDelayRecord", "RecordType",
          "FrameRate", "GrabMouseCursor"}},
        {"OUTPUT",
         {"Codec", "WMVProfile", "OutputFormat", "FLVVideoBit", "FLVAudioBit", "FLVAudioSampleRate",
          "FLVAudioChannels", "VideoUseCompression", "AudioUseCompression"}},
        {"AUDIO", {"Codec", "Channels", "BPS", "SampleRate", "CaptureLine", "CaptureDevice"}},
        {"INPUT", {"CaptureDevice", "CaptureFormat", "FrameRate"}},
        {"HOTKEYS", {"UseHotkey", "HotkeyStart", "HotkeyStop", "HotkeyPause", "HotkeySnap"}},
        {"ANNOTATION_CAPTION", QStringList{"ShowCaption", "Caption"} + style},
        {"ANNOTATION_DATE",
         QStringList{"ShowDate", "ShowTime", "TimeFirst", "TimeFormat", "DateFormat"} + style},
        {"ANNOTATION_WATERMARK",
         {"ShowWatermark", "FileName", "Transparency", "Position", "TransparentColor",
          "UseTransparentColor"}},
    };
    for (const auto& s : sections) {
        SCOPED_TRACE(s.section);
        EXPECT_EQ(f.ReadSection(s.section), s.keys);
    }
    // Floats use "." whatever the locale; lists keep their outer quotes.
    const QString text = readAll(ini());
    // The file text is streamed into the failure message to show what was written.
    EXPECT_TRUE(text.contains("[RECORD]")) << text.toStdString();
    // Lines end in CRLF; the whole list is quoted, and the item with a space, hh:nn:ss ampm, gets
    // its own quotes inside.
    EXPECT_TRUE(text.contains("TimeFormat=\"tt,t,hh:nn:ss,\"hh:nn:ss ampm\"\"\r\n"));
    // An empty caption list is written as a bare pair of quotes.
    EXPECT_TRUE(text.contains("Caption=\"\"\r\n"));
}

// AddOutputFolder writes the file itself, with no Save call.
TEST_F(SettingTest, OutputFoldersSectionAppearsOnceAFolderIsListed) {
    auto l = load();
    ASSERT_TRUE(l.setting->AddOutputFolder(home.filePath("rec")));
    // Index 5 places the folder section after the first five sections of the full order, MAIN,
    // RECORD, OUTPUT, AUDIO and INPUT.
    EXPECT_EQ(TIniFile(ini()).ReadSections().indexOf("OUTPUTFOLDERS"), 5);
    EXPECT_EQ(TIniFile(ini()).ReadString("OUTPUTFOLDERS", "Folder0", ""), home.filePath("rec"));
}

// Each case writes a one-key file, loads with no devices and reads one value back; most
// out-of-range or malformed values give the field's default, while FontStyle 31 loads as 15
// instead.
TEST_F(SettingTest, RangeChecksAndValueFormsReplaceBadValuesWithDefaults) {
    struct Case {
        const char* file;
        std::function<int(const TSetting&, const TQMCaptureEngine&)> get;
        int expected;
    };
    using S = const TSetting&;
    using C = const TQMCaptureEngine&;
    // Bounds shown by the pairs: watermark Transparency 0..255, Position 1..9, GradientMode up to
    // 3, EffectsMode up to 7; RotationMode 4 and FlipMode -1 both fall back to 0.
    const Case cases[] = {
        {"[ANNOTATION_WATERMARK]\nTransparency=300", [](S s, C) { return s.Transparency; }, 0},
        {"[ANNOTATION_WATERMARK]\nTransparency=255", [](S s, C) { return s.Transparency; }, 255},
        {"[ANNOTATION_WATERMARK]\nTransparency=-1", [](S s, C) { return s.Transparency; }, 0},
        {"[ANNOTATION_WATERMARK]\nPosition=0", [](S s, C) { return s.Position; }, 1},
        {"[ANNOTATION_WATERMARK]\nPosition=10", [](S s, C) { return s.Position; }, 1},
        {"[ANNOTATION_WATERMARK]\nPosition=9", [](S s, C) { return s.Position; }, 9},
        {"[ANNOTATION_DATE]\nGradientMode=4", [](S s, C) { return s.DateFont.GradientMode; }, 0},
        {"[ANNOTATION_DATE]\nGradientMode=3", [](S s, C) { return s.DateFont.GradientMode; }, 3},
        {"[ANNOTATION_CAPTION]\nEffectsMode=8", [](S s, C) { return s.CaptionFont.EffectsMode; },
         0},
        {"[ANNOTATION_CAPTION]\nEffectsMode=7", [](S s, C) { return s.CaptionFont.EffectsMode; },
         7},
        {"[ANNOTATION_CAPTION]\nRotationMode=4", [](S s, C) { return s.CaptionFont.RotationMode; },
         0},
        {"[ANNOTATION_CAPTION]\nFlipMode=-1", [](S s, C) { return s.CaptionFont.FlipMode; }, 0},
        {"[ANNOTATION_CAPTION]\nPosition=10", [](S s, C) { return s.CaptionFont.Position; }, 1},
        {"[ANNOTATION_CAPTION]\nTransparency=256",
         [](S s, C) { return s.CaptionFont.Transparency; }, 0},
        {"[ANNOTATION_CAPTION]\nFontStyle=31", [](S s, C) { return s.CaptionFont.Font.Style; }, 15},
        // Colours have no range.
        {"[ANNOTATION_CAPTION]\nBackgroundColor=-5",
         [](S s, C) { return s.CaptionFont.BackgroundColor; }, -5},
        // RECORD FrameRate is read as an integer.
        {"[RECORD]\nFrameRate=15", [](S, C c) { return int(c.Screen_Capture_FrameRate); }, 15},
        {"[RECORD]\nFrameRate=7.5", [](S, C c) { return int(c.Screen_Capture_FrameRate); }, 10},
        // Booleans: any non-zero integer is true, text gives the default.
        {"[RECORD]\nDoDelayRecord=2", [](S s, C) { return int(s.DoDelayRecord); }, 1},
        {"[RECORD]\nDoDelayRecord=yes", [](S s, C) { return int(s.DoDelayRecord); }, 0},
        {"[MAIN]\nFirstRun=0", [](S s, C) { return int(s.FirstRun); }, 0},
        {"[MAIN]\nJPEGQuality=abc", [](S s, C) { return s.JPEGQuality; }, 85},
        // Sections and keys ignore case.
        {"[main]\njpegquality=40", [](S s, C) { return s.JPEGQuality; }, 40},
    };
    // A fresh store and engine are loaded per case, so values from one case do not leak into the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeAll(ini(), c.file);
        auto l = load();
        EXPECT_EQ(c.get(*l.setting, *l.capture), c.expected);
    }
}

// Only exact upper-case WMV, FLV and MKV select the matching engine format; anything else selects
// AVI, yet the text is kept in the field and written back unchanged, and only a missing or empty
// value becomes "AVI".
TEST_F(SettingTest, OutputFormatText) {
    const struct {
        const char* stored;
        QString field;
        TQMOutputFormat format;
        QString written;
    } cases[] = {
        {"OutputFormat=", "AVI", Format_AVI, "AVI"},
        {"OutputFormat=wmv", "wmv", Format_AVI, "wmv"},
        {"OutputFormat=WMV", "WMV", Format_WMV, "WMV"},
        {"OutputFormat=FLV", "FLV", Format_FLV, "FLV"},
        {"OutputFormat=MKV", "MKV", Format_MKV, "MKV"},
        {"OutputFormat=mkv", "mkv", Format_AVI, "mkv"},
        {"OutputFormat=MKV (Matroska Video)", "MKV (Matroska Video)", Format_AVI,
         "MKV (Matroska Video)"},
        {"", "AVI", Format_AVI, "AVI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Every case writes the OUTPUT header, so the empty case differs from the first only by a
        // missing key.
        writeAll(ini(), QByteArray("[OUTPUT]\n") + c.stored + "\n");
        auto l = load();
        EXPECT_EQ(l.setting->OutputFormat, c.field);
        EXPECT_EQ(l.capture->OutputFormat, c.format);
        // Saving after each load shows the written text equals the field, not the engine format.
        l.setting->Save();
        EXPECT_EQ(TIniFile(ini()).ReadString("OUTPUT", "OutputFormat", "?"), c.written);
    }
}

// Items are quoted as needed on save and split back correctly on load.
TEST_F(SettingTest, ListsKeepItemsWithCommasSpacesAndQuotes) {
    auto l = load();
    l.setting->CaptionLines = {"a, b", "c"};
    ASSERT_TRUE(l.setting->Save());
    // The item holding a comma is wrapped in its own quotes inside the outer quotes; "c" needs
    // none.
    EXPECT_TRUE(readAll(ini()).contains("Caption=\"\"a, b\",c\"\r\n"));
    // load() reads the file just saved, confirming the quoting round-trips.
    EXPECT_EQ(load().setting->CaptionLines, QStringList({"a, b", "c"}));

    // Hand-written values: commas and unquoted spaces both separate items.
    const struct {
        const char* value;
        QStringList items;
    } cases[] = {
        {"\"one two,three\"", {"one", "two", "three"}},
        {"one", {"one"}},
        {"\"\"one two\"\"", {"one two"}},
        {"", {}},
    };
    // Traced: "\"one two,three\"" loses its outer quotes and splits at the space and the comma
    // into three items; doubled quotes keep "one two" as one item; an empty value gives an empty
    // list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        writeAll(ini(), QByteArray("[ANNOTATION_CAPTION]\nCaption=") + c.value + "\n");
        EXPECT_EQ(load().setting->CaptionLines, c.items);
    }
}

// Loading reads Folder0 to Folder10 and skips empty or missing keys, while adding trims to ten
// entries and rewrites only Folder0 to Folder9.
TEST_F(SettingTest, OutputFolderList) {
    // Eleven keys load as eleven entries; empty keys are skipped.
    QByteArray file = "[OUTPUTFOLDERS]\n";
    // Writes Folder0 to Folder12 without Folder3, twelve keys in all.
    for (int i = 0; i <= 12; ++i)
        if (i != 3)
            file += "Folder" + QByteArray::number(i) + "=/f" + QByteArray::number(i) + "\n";
    writeAll(ini(), file);
    auto l = load();
    TSetting& s = *l.setting;
    // Traced: Folder0 to Folder10 give eleven slots, Folder3 is missing, so ten remain; Folder11
    // and Folder12 are not read, and index 9 holds "/f10".
    EXPECT_EQ(s.OutputFolders.size(), 10);
    EXPECT_EQ(s.OutputFolders.value(2), "/f2");
    EXPECT_EQ(s.OutputFolders.value(3), "/f4");
    EXPECT_EQ(s.OutputFolders.value(9), "/f10");

    file = "[OUTPUTFOLDERS]\n";
    for (int i = 0; i <= 10; ++i)
        file += "Folder" + QByteArray::number(i) + "=/f" + QByteArray::number(i) + "\n";
    writeAll(ini(), file);
    l = load();
    // All eleven keys are present, one more than the ten kept on add.
    EXPECT_EQ(l.setting->OutputFolders.size(), 11);

    // Adding trims to ten and saves keys 0..9; key 10 stays as it was.
    const QString added = home.filePath("New");
    ASSERT_TRUE(l.setting->AddOutputFolder(added));
    EXPECT_EQ(l.setting->OutputFolders.size(), 10);
    EXPECT_EQ(l.setting->OutputFolders.front(), added);
    // With "New" at the head the list would be twelve; trimming to ten drops "/f9" and "/f10",
    // leaving "/f8" last.
    EXPECT_EQ(l.setting->OutputFolders.back(), "/f8");
    TIniFile f(ini());
    EXPECT_EQ(f.ReadString("OUTPUTFOLDERS", "Folder0", ""), added);
    EXPECT_EQ(f.ReadString("OUTPUTFOLDERS", "Folder9", ""), "/f8");
    // Folder10 was not rewritten and still holds the value from before.
    EXPECT_EQ(f.ReadString("OUTPUTFOLDERS", "Folder10", ""), "/f10");

    // A name in other letters is another folder here; the same path moves to
    // the head.
    const QString upper = home.filePath("NEW");
    ASSERT_TRUE(l.setting->AddOutputFolder(home.filePath("other")));
    // Comparison is by exact text, so NEW is added as a new entry ahead of other and New rather
    // than replacing New.
    ASSERT_TRUE(l.setting->AddOutputFolder(upper));
    EXPECT_EQ(l.setting->OutputFolders.value(0), upper);
    EXPECT_EQ(l.setting->OutputFolders.value(1), home.filePath("other"));
    EXPECT_EQ(l.setting->OutputFolders.value(2), added);
    // AddOutputFolder creates the folder on disk before listing it.
    EXPECT_TRUE(QFileInfo(upper).isDir());
    ASSERT_TRUE(l.setting->AddOutputFolder(added));
    EXPECT_EQ(l.setting->OutputFolders.value(0), added);
    // Re-adding an existing path moves it to the head without a second copy; filter is
    // case-sensitive by default, so NEW is not counted.
    EXPECT_EQ(l.setting->OutputFolders.filter(added).size(), 1);
}

// A path under a regular file, a path naming a file, and an empty path are each refused with
// false, and the list is left as it was.
TEST_F(SettingTest, OutputFolderThatCannotBeCreatedIsRefused) {
    auto l = load();
    ASSERT_TRUE(l.setting->AddOutputFolder(home.filePath("good")));
    // Creates a plain file so no folder at or under that path can be made.
    writeAll(home.filePath("afile"), "x");
    const QStringList before = l.setting->OutputFolders;
    EXPECT_FALSE(l.setting->AddOutputFolder(home.filePath("afile/sub")));
    EXPECT_FALSE(l.setting->AddOutputFolder(home.filePath("afile")));
    EXPECT_FALSE(l.setting->AddOutputFolder(""));
    EXPECT_EQ(l.setting->OutputFolders, before);
}

// GetOutputFolder returns the first listed folder, creating it and any missing parents; with an
// empty list it uses the documents default and adds it to the list.
TEST_F(SettingTest, GetOutputFolderCreatesTheFolder) {
    auto l = load();
    ASSERT_TRUE(l.setting->OutputFolders.isEmpty());
    const QString def = home.filePath("Documents/Tandrel Recorder");
    // Removed so the test sees GetOutputFolder make it again, since constructing the store in load
    // already created it.
    QDir(def).removeRecursively();
    EXPECT_EQ(l.setting->GetOutputFolder(), def);
    EXPECT_TRUE(QFileInfo(def).isDir());
    EXPECT_EQ(l.setting->OutputFolders, QStringList{def});

    const QString nested = home.filePath("a/b/c");
    // Three levels, none existing, to show parents are created too.
    l.setting->OutputFolders = {nested};
    EXPECT_EQ(l.setting->GetOutputFolder(), nested);
    EXPECT_TRUE(QFileInfo(nested).isDir());
}

// Save writes 0 but leaves the in-memory flag true, so first-run behaviour lasts for the current
// run only.
TEST_F(SettingTest, FirstRunIsWrittenAsZeroButKeptForThisRun) {
    auto l = load();
    EXPECT_TRUE(l.setting->FirstRun);
    ASSERT_TRUE(l.setting->Save());
    EXPECT_TRUE(l.setting->FirstRun);
    EXPECT_EQ(TIniFile(ini()).ReadString("MAIN", "FirstRun", ""), "0");
    EXPECT_FALSE(load().setting->FirstRun);
}

// A stored profile is kept when it names an existing .prx file in WMVProfiles; otherwise
// Default.prx, else the alphabetically first .prx; a folder with no .prx file, or no folder, still
// resolves to Default.prx.
TEST_F(SettingTest, WMVProfileResolution) {
    const QString folder = home.filePath("program/WMVProfiles");
    const struct {
        const char* name;
        QStringList files;
        QString stored;
        QString resolved;
    } cases[] = {
        {"stored exists", {"b.prx", "Default.prx"}, "b.prx", "b.prx"},
        {"falls back to Default", {"b.prx", "Default.prx"}, "gone.prx", "Default.prx"},
        {"else the first profile", {"b.prx", "a.prx", "notes.txt"}, "", "a.prx"},
        // A folder without profiles gets the shipped ones.
        {"no profiles", {"notes.txt"}, "gone.prx", "Default.prx"},
        {"no folder", {}, "x.prx", "Default.prx"},
        {"a path is not a bare name", {"a.prx"}, "../Options.ini", "a.prx"},
        {"a folder is not a profile", {"a.prx"}, ".", "a.prx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each case so files from earlier cases do not count.
        QDir(folder).removeRecursively();
        // Only made when there are files, so the "no folder" case has no WMVProfiles folder at
        // all.
        if (!c.files.isEmpty())
            QDir().mkpath(folder);
        for (const QString& f : c.files)
            writeAll(folder + "/" + f, "<profile/>");
        writeAll(ini(), "[OUTPUT]\nWMVProfile=" + c.stored.toUtf8() + "\n");
        // "../Options.ini" names an existing file yet is rejected, as is "."; both resolve to the
        // only profile.
        EXPECT_EQ(load().setting->WMVProfile, c.resolved);
    }
}

// Save reports success and writes no file both without an engine and with an engine but an empty
// file name.
TEST_F(SettingTest, SaveWithoutComponentOrFileWritesNothing) {
    TSetting s;
    EXPECT_TRUE(s.Save());
    TQMCaptureEngine c;
    s.Capture = &c;
    s.IniFileName.clear();
    EXPECT_TRUE(s.Save());
    EXPECT_FALSE(QFile::exists(ini()));
}

// Writing into a folder that does not exist fails, and the earlier file stays exactly the same.
TEST_F(SettingTest, FailedSaveReportsAndKeepsTheOldFile) {
    auto l = load();
    l.setting->SkinName = "old.skn";
    ASSERT_TRUE(l.setting->Save());
    const QString before = readAll(ini());
    // Points the store at a path whose parent folders are missing.
    l.setting->IniFileName = home.filePath("missing/dir/Options.ini");
    EXPECT_FALSE(l.setting->Save());
    EXPECT_EQ(readAll(ini()), before);
}

// The text uses only the first date and time format, joined by one space, with time first only
// when both are shown and TimeFirst is set.
TEST_F(SettingTest, DateTimeTextFollowsTheSwitches) {
    TSetting s;
    s.DateFormats = {"yyyy-mm-dd", "ignored"};
    s.TimeFormats = {"hh:nn:ss"};
    // In these patterns mm is the month and nn the minutes, since "hh:nn:ss" yields 14:07:09 with
    // the minute value 07 rather than the month.
    const QDateTime moment(QDate(2024, 3, 5), QTime(14, 7, 9));
    const struct {
        bool date, time, timeFirst;
        QString text;
    } cases[] = {
        {true, false, false, "2024-03-05"},
        {false, true, false, "14:07:09"},
        {true, true, false, "2024-03-05 14:07:09"},
        {true, true, true, "14:07:09 2024-03-05"},
        {false, true, true, "14:07:09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        s.ShowDate = c.date;
        s.ShowTime = c.time;
        s.TimeFirst = c.timeFirst;
        EXPECT_EQ(s.FormatDateTimeText(moment), c.text);
    }
}

} // namespace
