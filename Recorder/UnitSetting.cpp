/*
 * Loads and saves the recorder's settings in Options.ini in the program folder. Load spreads the
 * file over this object's fields and the attached capture component, checking device, line, codec
 * and format names against the component's lists and falling back to the first offered entry. It
 * reads audio, then output, input and record, and each step writes into the same component. Save
 * writes the fields and the component's current values back. It also keeps the output folders as a
 * most-recent-first list; each addition is saved at once.
 */
#include "UnitSetting.h"

#include "CommaText.h"
#include "DateTimeFormat.h"
#include "GFunctions.h"
#include "IniFile.h"
#include "QMCaptureEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace {

// Section names in the ini file.
const QString kMain = QStringLiteral("MAIN");
const QString kRecord = QStringLiteral("RECORD");
const QString kOutput = QStringLiteral("OUTPUT");
const QString kAudio = QStringLiteral("AUDIO");
const QString kInput = QStringLiteral("INPUT");
const QString kOutputFolders = QStringLiteral("OUTPUTFOLDERS");
const QString kHotkeys = QStringLiteral("HOTKEYS");
const QString kCaption = QStringLiteral("ANNOTATION_CAPTION");
const QString kDate = QStringLiteral("ANNOTATION_DATE");
const QString kWatermark = QStringLiteral("ANNOTATION_WATERMARK");

// Folder keys read on Load; Save writes one per entry.
constexpr int kFolderKeysRead = 11;
// AddOutputFolder trims the list to this many entries, newest first.
constexpr int kMaxOutputFolders = 10;

// Used when the TimeFormat key is missing; FormatDateTimeText uses only the first entry.
const QStringList& defaultTimeFormats() {
    static const QStringList l{QStringLiteral("tt"), QStringLiteral("t"),
                               QStringLiteral("hh:nn:ss"), QStringLiteral("hh:nn:ss ampm")};
    return l;
}

const QStringList& defaultDateFormats() {
    static const QStringList l{QStringLiteral("dddddd"), QStringLiteral("yyyy-mm-dd"),
                               QStringLiteral("ddddd"),  QStringLiteral("dddddd dddd"),
                               QStringLiteral("yy.m.d"), QStringLiteral("ddd, MMM dd yy")};
    return l;
}

// For example, folderKey(3) gives "Folder3".
QString folderKey(int index) {
    return QStringLiteral("Folder") + QString::number(index);
}

// Out-of-range values are replaced, not clamped: inRange(12, 1, 9, 1) gives 1, and so does
// inRange(0, 1, 9, 1).
int inRange(int value, int low, int high, int def) {
    return value >= low && value <= high ? value : def;
}

// The stored text when the list offers it, else the list's first entry.
QString validated(const QString& stored, const QStringList& offered) {
    // A stored name the list does not offer, such as a removed device, falls back to the first
    // entry; an empty list gives an empty string.
    if (!stored.isEmpty() && offered.contains(stored))
        return stored;
    return offered.value(0);
}

// Lists are stored as their comma text inside one more pair of quotes, which
// the reader strips again.
QStringList readList(const TIniFile& ini, const QString& section, const QString& key,
                     const QStringList& def) {
    // The default is passed as comma text, so a missing key parses back to the default list.
    return SplitCommaText(ini.ReadString(section, key, CommaTextOf(def)));
}

void writeList(TIniFile& ini, const QString& section, const QString& key, const QStringList& list) {
    ini.WriteString(section, key, u'"' + CommaTextOf(list) + u'"');
}

} // namespace

// The match is exact and case sensitive; "avi", "mp4" or an empty text all give Format_AVI.
TQMOutputFormat OutputFormatFromText(const QString& text) {
    if (text == QLatin1String("WMV"))
        return Format_WMV;
    if (text == QLatin1String("FLV"))
        return Format_FLV;
    // Matroska survives a crash of the recorder; the file plays up to the end.
    if (text == QLatin1String("MKV"))
        return Format_MKV;
    return Format_AVI;
}

QFont TFont::ToQFont() const {
    QFont f(Name);
    // A size of 0 or below becomes 8 points; each style bit maps to one font flag.
    f.setPointSize(Size > 0 ? Size : 8);
    f.setBold(Style & fsBold);
    f.setItalic(Style & fsItalic);
    f.setUnderline(Style & fsUnderline);
    f.setStrikeOut(Style & fsStrikeOut);
    return f;
}

TSetting::TSetting() {
    // The settings file sits next to the program.
    IniFileName = GetProgramFolder() + QStringLiteral("/Options.ini");
    // No component is attached yet, so this only creates the folder.
    AddOutputFolder(GetDefaultOutputFolder());
}

TSetting::~TSetting() = default;

// Both the file name and the component must be set first. A debug build asserts; otherwise Load
// logs and returns, leaving every field as it was.
void TSetting::Load() {
    Q_ASSERT_X(!IniFileName.isEmpty() && Capture, "UnitSetting",
               "Load needs a file and a component");
    if (IniFileName.isEmpty() || !Capture) {
        qCritical("UnitSetting: Load without a settings file or capture component");
        return;
    }
    TIniFile ini(IniFileName);
    // Reads are batched between BeginUpdate and EndUpdate.
    ini.BeginUpdate();
    // Order matters: LoadOutput runs after LoadAudio, so its AudioUseCompression value replaces
    // the true that LoadAudio sets.
    LoadAudio(ini);
    LoadOutput(ini);
    LoadInput(ini);
    LoadRecord(ini);

    // The list is rebuilt from scratch and empty keys are skipped, so gaps close: with Folder0 and
    // Folder2 set and Folder1 empty, two folders result.
    OutputFolders.clear();
    for (int i = 0; i < kFolderKeysRead; ++i) {
        const QString folder = ini.ReadString(kOutputFolders, folderKey(i), QString());
        if (!folder.isEmpty())
            OutputFolders << folder;
    }

    // Ctrl+Alt+F1..F12 switch virtual consoles under X and never reach a
    // program, so the defaults use Ctrl+Shift instead.
    UseHotkey = ini.ReadBool(kHotkeys, QStringLiteral("UseHotkey"), true);
    HotkeyStart =
        ini.ReadString(kHotkeys, QStringLiteral("HotkeyStart"), QStringLiteral("CTRL+SHIFT+F5"));
    HotkeyStop =
        ini.ReadString(kHotkeys, QStringLiteral("HotkeyStop"), QStringLiteral("CTRL+SHIFT+F6"));
    HotkeyPause =
        ini.ReadString(kHotkeys, QStringLiteral("HotkeyPause"), QStringLiteral("CTRL+SHIFT+F7"));
    HotkeySnap =
        ini.ReadString(kHotkeys, QStringLiteral("HotkeySnap"), QStringLiteral("CTRL+SHIFT+F8"));

    ShowDate = ini.ReadBool(kDate, QStringLiteral("ShowDate"), false);
    ShowTime = ini.ReadBool(kDate, QStringLiteral("ShowTime"), false);
    TimeFirst = ini.ReadBool(kDate, QStringLiteral("TimeFirst"), false);
    TimeFormats = readList(ini, kDate, QStringLiteral("TimeFormat"), defaultTimeFormats());
    DateFormats = readList(ini, kDate, QStringLiteral("DateFormat"), defaultDateFormats());
    ReadTextStyle(DateFont, ini, kDate);

    ShowCaption = ini.ReadBool(kCaption, QStringLiteral("ShowCaption"), false);
    CaptionLines = readList(ini, kCaption, QStringLiteral("Caption"), {});
    ReadTextStyle(CaptionFont, ini, kCaption);

    ShowWatermark = ini.ReadBool(kWatermark, QStringLiteral("ShowWatermark"), false);
    WatermarkFileName = ini.ReadString(kWatermark, QStringLiteral("FileName"), QString());
    Transparency =
        inRange(ini.ReadInteger(kWatermark, QStringLiteral("Transparency"), 0), 0, 255, 0);
    Position = inRange(ini.ReadInteger(kWatermark, QStringLiteral("Position"), 1), 1, 9, 1);
    TransparentColor = ini.ReadInteger(kWatermark, QStringLiteral("TransparentColor"), 16777215);
    UseTransparentColor = ini.ReadBool(kWatermark, QStringLiteral("UseTransparentColor"), false);

    SkinName = ini.ReadString(kMain, QStringLiteral("SkinName"), QString());
    // These main-section integers are taken as stored, with no range check.
    JPEGQuality = ini.ReadInteger(kMain, QStringLiteral("JPEGQuality"), 85);
    CaptureImageType = ini.ReadInteger(kMain, QStringLiteral("CaptureImageType"), 1);
    CaptureDelaySecond = ini.ReadInteger(kMain, QStringLiteral("CaptureDelaySecond"), 5);
    CaputreInterval = ini.ReadInteger(kMain, QStringLiteral("CaputreInterval"), 5);
    OptionActiveIndex = ini.ReadInteger(kMain, QStringLiteral("OptionActiveIndex"), 0);
    FirstRun = ini.ReadBool(kMain, QStringLiteral("FirstRun"), true);
    SkinsInstalled = ini.ReadBool(kMain, QStringLiteral("SkinsInstalled"), false);
    ini.EndUpdate();
}

// Recording audio is switched off first, so every early return leaves it off. With no audio
// devices nothing else is read.
void TSetting::LoadAudio(const TIniFile& ini) {
    TQMCaptureEngine& c = *Capture;
    c.Audio_RecordAudio = false;
    bool usable = false;
    if (c.Audio_CaptureDevices_GetCount() == 0)
        return;
    const TQMCaptureLists& lists = c.Lists();

    // The device is chosen before the refreshes, because the format and line lists that follow
    // belong to the chosen device.
    c.Audio_CaptureDevice = validated(ini.ReadString(kAudio, QStringLiteral("CaptureDevice"), {}),
                                      lists.AudioCaptureDevices);
    usable = true;
    c.Audio_CaptureDevice_Formats_Refresh();
    c.Audio_CaptureFormat_UseBest = true;
    c.Audio_CaptureDevice_Lines_Refresh();

    // Without lines or codecs, usable is false and recording audio is forced off at the end, even
    // when the file asks for it.
    if (lists.AudioCaptureDeviceLines.isEmpty())
        usable = false;
    else
        c.Audio_CaptureLine = validated(ini.ReadString(kAudio, QStringLiteral("CaptureLine"), {}),
                                        lists.AudioCaptureDeviceLines);
    if (lists.AudioCodecs.isEmpty())
        usable = false;
    else
        c.Audio_Codec =
            validated(ini.ReadString(kAudio, QStringLiteral("Codec"), QStringLiteral("PCM")),
                      lists.AudioCodecs);

    // Channels, bits per sample and sample rate are taken as stored, not checked against the
    // device.
    c.Audio_Channels = ini.ReadInteger(kAudio, QStringLiteral("Channels"), 2);
    c.Audio_BPS = ini.ReadInteger(kAudio, QStringLiteral("BPS"), 16);
    c.Audio_SampleRate = ini.ReadInteger(kAudio, QStringLiteral("SampleRate"), 48000);
    c.Audio_LAME_UseInAVI = false;
    c.Audio_Use_Compression = true;
    c.Audio_RecordAudio = ini.ReadBool(kRecord, QStringLiteral("RecordAudio"), true);
    if (!usable)
        c.Audio_RecordAudio = false;
}

void TSetting::LoadOutput(const TIniFile& ini) {
    TQMCaptureEngine& c = *Capture;
    c.Video_Use_Compression = ini.ReadBool(kOutput, QStringLiteral("VideoUseCompression"), true);
    c.Audio_Use_Compression = ini.ReadBool(kOutput, QStringLiteral("AudioUseCompression"), true);
    c.Video_Use_Compression_DecodeUncompressedToRGB = false;
    c.Video_UseEffects = true;

    // The profile name is checked against the profiles folder right after reading.
    WMVProfile = ini.ReadString(kOutput, QStringLiteral("WMVProfile"), QString());
    ResolveWMVProfile();

    OutputFormat = ini.ReadString(kOutput, QStringLiteral("OutputFormat"), QStringLiteral("AVI"));
    // A key present but empty also means AVI.
    if (OutputFormat.isEmpty())
        OutputFormat = QStringLiteral("AVI");
    c.OutputFormat = OutputFormatFromText(OutputFormat);

    c.FLV_Output_Video_Bitrate = ini.ReadInteger(kOutput, QStringLiteral("FLVVideoBit"), 500);
    c.FLV_Output_Audio_Bitrate = ini.ReadInteger(kOutput, QStringLiteral("FLVAudioBit"), 128);
    c.FLV_Output_Audio_SampleRate =
        ini.ReadInteger(kOutput, QStringLiteral("FLVAudioSampleRate"), 44100);
    c.FLV_Output_Audio_Channels = ini.ReadInteger(kOutput, QStringLiteral("FLVAudioChannels"), 2);

    // A codec is set only when the component lists some. The default name goes through validated
    // too, so if it is not listed the first codec is used.
    if (c.Video_Codecs_GetCount() > 0)
        c.Video_Codec = validated(
            ini.ReadString(kOutput, QStringLiteral("Codec"), QStringLiteral("Microsoft Video 1")),
            c.Lists().VideoCodecs);
}

// Keeps the stored name only if it is a bare name of an existing file in the profiles folder.
// Otherwise it tries Default.prx, then the first *.prx file by name; with none, WMVProfile stays
// empty. For example, "sub/a.prx" contains a slash and is dropped.
void TSetting::ResolveWMVProfile() {
    const QDir folder(GetWMVProfilesFolder());
    // Only a bare name inside the profiles folder counts; a path could point anywhere.
    const bool bare = !WMVProfile.isEmpty() && !WMVProfile.contains(u'/') &&
                      WMVProfile != QLatin1String("..") && WMVProfile != QLatin1String(".");
    if (bare && QFileInfo(folder.filePath(WMVProfile)).isFile())
        return;
    WMVProfile.clear();
    if (QFileInfo(folder.filePath(QStringLiteral("Default.prx"))).isFile()) {
        WMVProfile = QStringLiteral("Default.prx");
        return;
    }
    const QStringList found = folder.entryList({QStringLiteral("*.prx")}, QDir::Files, QDir::Name);
    for (const QString& name : found) {
        if (!name.isEmpty()) {
            WMVProfile = name;
            return;
        }
    }
}

void TSetting::LoadInput(const TIniFile& ini) {
    TQMCaptureEngine& c = *Capture;
    // With no video devices the component is left untouched.
    if (c.Video_CaptureDevices_GetCount() == 0)
        return;
    const QString device = ini.ReadString(kInput, QStringLiteral("CaptureDevice"), QString());
    // An unlisted or missing device name keeps the component's current device; if that is empty,
    // no format or rate is read.
    if (c.Lists().VideoCaptureDevices.contains(device))
        c.Video_CaptureDevice = device;
    if (c.Video_CaptureDevice.isEmpty())
        return;
    // Refreshing comes first because the formats checked below belong to the chosen device.
    c.Video_CaptureDevice_FrameRates_Refresh();
    c.Video_CaptureDevice_Formats_Refresh();
    const QString format = ini.ReadString(kInput, QStringLiteral("CaptureFormat"), QString());
    // The format is applied only when it matches a listed format's text exactly; otherwise the
    // component keeps its own.
    for (const TQMVideoCaptureFormat& f : c.Lists().VideoCaptureFormats) {
        if (f.Text == format) {
            c.Video_CaptureFormat = format;
            break;
        }
    }
    // The frame rate is read whether or not a format matched, and it is not checked.
    c.Video_FrameRate = ini.ReadFloat(kInput, QStringLiteral("FrameRate"), 10);
}

void TSetting::LoadRecord(const TIniFile& ini) {
    TQMCaptureEngine& c = *Capture;
    MSNAutomaticallyStartRecord =
        ini.ReadBool(kRecord, QStringLiteral("MSNAutomaticallyStartRecord"), true);
    ICQAutomaticallyStartRecord =
        ini.ReadBool(kRecord, QStringLiteral("ICQAutomaticallyStartRecord"), true);
    YMAutomaticallyStartRecord =
        ini.ReadBool(kRecord, QStringLiteral("YMAutomaticallyStartRecord"), true);
    AOLAutomaticallyStartRecord =
        ini.ReadBool(kRecord, QStringLiteral("AOLAutomaticallyStartRecord"), true);
    MoveRecordAreaWithChatWindow =
        ini.ReadBool(kRecord, QStringLiteral("MoveRecordAreaWithChatWindow"), true);
    MinimizedOnBeginRecord = ini.ReadBool(kRecord, QStringLiteral("MinimizedOnBeginRecord"), false);
    // All four default to 0, an empty selection.
    SelectRect.Left = ini.ReadInteger(kRecord, QStringLiteral("SelectLeft"), 0);
    SelectRect.Top = ini.ReadInteger(kRecord, QStringLiteral("SelectTop"), 0);
    SelectRect.Right = ini.ReadInteger(kRecord, QStringLiteral("SelectRight"), 0);
    SelectRect.Bottom = ini.ReadInteger(kRecord, QStringLiteral("SelectBottom"), 0);
    RecordDelaySecond = ini.ReadInteger(kRecord, QStringLiteral("RecordDelaySecond"), 5);
    DoDelayRecord = ini.ReadBool(kRecord, QStringLiteral("DoDelayRecord"), false);
    RecordType = ini.ReadInteger(kRecord, QStringLiteral("RecordType"), 0);
    // Written as a float but read as an integer: the dialog offers whole rates only.
    c.Screen_Capture_FrameRate = ini.ReadInteger(kRecord, QStringLiteral("FrameRate"), 10);
    c.Screen_Capture_Grab_Mouse_Cursor =
        ini.ReadBool(kRecord, QStringLiteral("GrabMouseCursor"), false);
}

// Style bits outside bold, italic, underline and strike-out are dropped. Modes and positions
// outside their ranges (gradient, rotation and flip 0 to 3, effects 0 to 7, position 1 to 9) fall
// back to their defaults.
void TSetting::ReadTextStyle(TAnnotationText& Text, const TIniFile& Ini, const QString& Section) {
    Text.Font.Name = Ini.ReadString(Section, QStringLiteral("FontName"), QStringLiteral("Tahoma"));
    Text.Font.Color = Ini.ReadInteger(Section, QStringLiteral("FontColor"), 0);
    Text.Font.Size = Ini.ReadInteger(Section, QStringLiteral("FontSize"), 8);
    Text.Font.Style = Ini.ReadInteger(Section, QStringLiteral("FontStyle"), 0) &
                      (fsBold | fsItalic | fsUnderline | fsStrikeOut);
    Text.Transparency =
        inRange(Ini.ReadInteger(Section, QStringLiteral("Transparency"), 0), 0, 255, 0);
    Text.BackgroundColor = Ini.ReadInteger(Section, QStringLiteral("BackgroundColor"), 16777214);
    Text.EnableGradient = Ini.ReadBool(Section, QStringLiteral("EnableGradient"), false);
    Text.GradientColor1 = Ini.ReadInteger(Section, QStringLiteral("GradientColor1"), 16777215);
    Text.GradientColor2 = Ini.ReadInteger(Section, QStringLiteral("GradientColor2"), 0);
    Text.GradientMode =
        inRange(Ini.ReadInteger(Section, QStringLiteral("GradientMode"), 0), 0, 3, 0);
    Text.EffectsMode = inRange(Ini.ReadInteger(Section, QStringLiteral("EffectsMode"), 0), 0, 7, 0);
    Text.EffectsColor1 = Ini.ReadInteger(Section, QStringLiteral("EffectsColor1"), 16777215);
    Text.EffectsColor2 = Ini.ReadInteger(Section, QStringLiteral("EffectsColor2"), 0);
    Text.EffectsSize1 = Ini.ReadInteger(Section, QStringLiteral("EffectsSize1"), 1);
    Text.EffectsSize2 = Ini.ReadInteger(Section, QStringLiteral("EffectsSize2"), 1);
    Text.RotationMode =
        inRange(Ini.ReadInteger(Section, QStringLiteral("RotationMode"), 0), 0, 3, 0);
    Text.FlipMode = inRange(Ini.ReadInteger(Section, QStringLiteral("FlipMode"), 0), 0, 3, 0);
    Text.Position = inRange(Ini.ReadInteger(Section, QStringLiteral("Position"), 1), 1, 9, 1);
}

// Mirrors ReadTextStyle key for key with the same style mask. Other values are written unchecked,
// and the reader checks their ranges again.
void TSetting::WriteTextStyle(const TAnnotationText& Text, TIniFile& Ini, const QString& Section) {
    Ini.WriteString(Section, QStringLiteral("FontName"), Text.Font.Name);
    Ini.WriteInteger(Section, QStringLiteral("FontColor"), Text.Font.Color);
    Ini.WriteInteger(Section, QStringLiteral("FontSize"), Text.Font.Size);
    Ini.WriteInteger(Section, QStringLiteral("FontStyle"),
                     Text.Font.Style & (fsBold | fsItalic | fsUnderline | fsStrikeOut));
    Ini.WriteInteger(Section, QStringLiteral("Transparency"), Text.Transparency);
    Ini.WriteInteger(Section, QStringLiteral("BackgroundColor"), Text.BackgroundColor);
    Ini.WriteBool(Section, QStringLiteral("EnableGradient"), Text.EnableGradient);
    Ini.WriteInteger(Section, QStringLiteral("GradientColor1"), Text.GradientColor1);
    Ini.WriteInteger(Section, QStringLiteral("GradientColor2"), Text.GradientColor2);
    Ini.WriteInteger(Section, QStringLiteral("GradientMode"), Text.GradientMode);
    Ini.WriteInteger(Section, QStringLiteral("EffectsMode"), Text.EffectsMode);
    Ini.WriteInteger(Section, QStringLiteral("EffectsColor1"), Text.EffectsColor1);
    Ini.WriteInteger(Section, QStringLiteral("EffectsColor2"), Text.EffectsColor2);
    Ini.WriteInteger(Section, QStringLiteral("EffectsSize1"), Text.EffectsSize1);
    Ini.WriteInteger(Section, QStringLiteral("EffectsSize2"), Text.EffectsSize2);
    Ini.WriteInteger(Section, QStringLiteral("RotationMode"), Text.RotationMode);
    Ini.WriteInteger(Section, QStringLiteral("FlipMode"), Text.FlipMode);
    Ini.WriteInteger(Section, QStringLiteral("Position"), Text.Position);
}

// Without a file or a component nothing is written, yet true is returned. Otherwise the result is
// EndUpdate's.
bool TSetting::Save() {
    if (IniFileName.isEmpty() || !Capture)
        return true;
    const TQMCaptureEngine& c = *Capture;
    TIniFile ini(IniFileName);
    ini.BeginUpdate();

    ini.WriteString(kMain, QStringLiteral("SkinName"), SkinName);
    ini.WriteInteger(kMain, QStringLiteral("JPEGQuality"), JPEGQuality);
    ini.WriteInteger(kMain, QStringLiteral("CaptureImageType"), CaptureImageType);
    ini.WriteInteger(kMain, QStringLiteral("CaptureDelaySecond"), CaptureDelaySecond);
    ini.WriteInteger(kMain, QStringLiteral("CaputreInterval"), CaputreInterval);
    ini.WriteInteger(kMain, QStringLiteral("OptionActiveIndex"), OptionActiveIndex);
    // The next run is no longer the first; this one keeps its FirstRun.
    ini.WriteBool(kMain, QStringLiteral("FirstRun"), false);
    ini.WriteBool(kMain, QStringLiteral("SkinsInstalled"), SkinsInstalled);

    // Written under RECORD, where LoadAudio also reads it.
    ini.WriteBool(kRecord, QStringLiteral("RecordAudio"), c.Audio_RecordAudio);
    ini.WriteBool(kRecord, QStringLiteral("MSNAutomaticallyStartRecord"),
                  MSNAutomaticallyStartRecord);
    ini.WriteBool(kRecord, QStringLiteral("ICQAutomaticallyStartRecord"),
                  ICQAutomaticallyStartRecord);
    ini.WriteBool(kRecord, QStringLiteral("YMAutomaticallyStartRecord"),
                  YMAutomaticallyStartRecord);
    ini.WriteBool(kRecord, QStringLiteral("AOLAutomaticallyStartRecord"),
                  AOLAutomaticallyStartRecord);
    ini.WriteBool(kRecord, QStringLiteral("MoveRecordAreaWithChatWindow"),
                  MoveRecordAreaWithChatWindow);
    ini.WriteBool(kRecord, QStringLiteral("MinimizedOnBeginRecord"), MinimizedOnBeginRecord);
    ini.WriteInteger(kRecord, QStringLiteral("SelectLeft"), SelectRect.Left);
    ini.WriteInteger(kRecord, QStringLiteral("SelectTop"), SelectRect.Top);
    ini.WriteInteger(kRecord, QStringLiteral("SelectRight"), SelectRect.Right);
    ini.WriteInteger(kRecord, QStringLiteral("SelectBottom"), SelectRect.Bottom);
    ini.WriteInteger(kRecord, QStringLiteral("RecordDelaySecond"), RecordDelaySecond);
    ini.WriteBool(kRecord, QStringLiteral("DoDelayRecord"), DoDelayRecord);
    ini.WriteInteger(kRecord, QStringLiteral("RecordType"), RecordType);
    ini.WriteFloat(kRecord, QStringLiteral("FrameRate"), c.Screen_Capture_FrameRate);
    ini.WriteBool(kRecord, QStringLiteral("GrabMouseCursor"), c.Screen_Capture_Grab_Mouse_Cursor);

    ini.WriteString(kOutput, QStringLiteral("Codec"), c.Video_Codec);
    ini.WriteString(kOutput, QStringLiteral("WMVProfile"), WMVProfile);
    ini.WriteString(kOutput, QStringLiteral("OutputFormat"), OutputFormat);
    ini.WriteInteger(kOutput, QStringLiteral("FLVVideoBit"), c.FLV_Output_Video_Bitrate);
    ini.WriteInteger(kOutput, QStringLiteral("FLVAudioBit"), c.FLV_Output_Audio_Bitrate);
    ini.WriteInteger(kOutput, QStringLiteral("FLVAudioSampleRate"), c.FLV_Output_Audio_SampleRate);
    ini.WriteInteger(kOutput, QStringLiteral("FLVAudioChannels"), c.FLV_Output_Audio_Channels);
    ini.WriteBool(kOutput, QStringLiteral("VideoUseCompression"), c.Video_Use_Compression);
    ini.WriteBool(kOutput, QStringLiteral("AudioUseCompression"), c.Audio_Use_Compression);

    ini.WriteString(kAudio, QStringLiteral("Codec"), c.Audio_Codec);
    ini.WriteInteger(kAudio, QStringLiteral("Channels"), c.Audio_Channels);
    ini.WriteInteger(kAudio, QStringLiteral("BPS"), c.Audio_BPS);
    ini.WriteInteger(kAudio, QStringLiteral("SampleRate"), c.Audio_SampleRate);
    ini.WriteString(kAudio, QStringLiteral("CaptureLine"), c.Audio_CaptureLine);
    ini.WriteString(kAudio, QStringLiteral("CaptureDevice"), c.Audio_CaptureDevice);

    ini.WriteString(kInput, QStringLiteral("CaptureDevice"), c.Video_CaptureDevice);
    ini.WriteString(kInput, QStringLiteral("CaptureFormat"), c.Video_CaptureFormat);
    ini.WriteFloat(kInput, QStringLiteral("FrameRate"), c.Video_FrameRate);

    // Writes Folder0 up to the list's last index only; no key is written for later indexes.
    for (int i = 0; i < OutputFolders.size(); ++i)
        ini.WriteString(kOutputFolders, folderKey(i), OutputFolders[i]);

    ini.WriteBool(kHotkeys, QStringLiteral("UseHotkey"), UseHotkey);
    ini.WriteString(kHotkeys, QStringLiteral("HotkeyStart"), HotkeyStart);
    ini.WriteString(kHotkeys, QStringLiteral("HotkeyStop"), HotkeyStop);
    ini.WriteString(kHotkeys, QStringLiteral("HotkeyPause"), HotkeyPause);
    ini.WriteString(kHotkeys, QStringLiteral("HotkeySnap"), HotkeySnap);

    ini.WriteBool(kCaption, QStringLiteral("ShowCaption"), ShowCaption);
    writeList(ini, kCaption, QStringLiteral("Caption"), CaptionLines);
    WriteTextStyle(CaptionFont, ini, kCaption);

    ini.WriteBool(kDate, QStringLiteral("ShowDate"), ShowDate);
    ini.WriteBool(kDate, QStringLiteral("ShowTime"), ShowTime);
    ini.WriteBool(kDate, QStringLiteral("TimeFirst"), TimeFirst);
    writeList(ini, kDate, QStringLiteral("TimeFormat"), TimeFormats);
    writeList(ini, kDate, QStringLiteral("DateFormat"), DateFormats);
    WriteTextStyle(DateFont, ini, kDate);

    ini.WriteBool(kWatermark, QStringLiteral("ShowWatermark"), ShowWatermark);
    ini.WriteString(kWatermark, QStringLiteral("FileName"), WatermarkFileName);
    ini.WriteInteger(kWatermark, QStringLiteral("Transparency"), Transparency);
    ini.WriteInteger(kWatermark, QStringLiteral("Position"), Position);
    ini.WriteInteger(kWatermark, QStringLiteral("TransparentColor"), TransparentColor);
    ini.WriteBool(kWatermark, QStringLiteral("UseTransparentColor"), UseTransparentColor);

    return ini.EndUpdate();
}

// Creates the folder if needed. An empty name, or a path that still is not a directory, returns
// false and leaves the list alone.
bool TSetting::AddOutputFolder(const QString& Folder) {
    if (!Folder.isEmpty())
        QDir().mkpath(Folder);
    if (!QFileInfo(Folder).isDir())
        return false;
    // Only the first eleven entries are searched for a duplicate.
    const int searched = std::min<int>(int(OutputFolders.size()), kFolderKeysRead);
    for (int i = 0; i < searched; ++i) {
        // Linux paths differ by letter case: two folders, not one.
        if (OutputFolders[i] == Folder) {
            OutputFolders.removeAt(i);
            break;
        }
    }
    // For example, adding B to [A, B] moves it to give [B, A]. An eleventh entry is dropped from
    // the end, and the list is saved straight away.
    OutputFolders.insert(0, Folder);
    while (OutputFolders.size() > kMaxOutputFolders)
        OutputFolders.removeLast();
    Save();
    return true;
}

QString TSetting::GetOutputFolder() {
    // If adding the default folder fails, the default path is still returned and created below.
    if (OutputFolders.isEmpty())
        AddOutputFolder(GetDefaultOutputFolder());
    const QString folder = OutputFolders.isEmpty() ? GetDefaultOutputFolder() : OutputFolders[0];
    QDir().mkpath(folder);
    return folder;
}

// The first date and first time patterns are joined with a space, time first if TimeFirst is set.
// With only the time shown, the leading space is trimmed away; with neither, the pattern is empty.
QString TSetting::FormatDateTimeText(const QDateTime& Moment) const {
    QString pattern;
    if (ShowDate && !DateFormats.isEmpty())
        pattern = DateFormats[0];
    if (ShowTime && !TimeFormats.isEmpty())
        pattern = TimeFirst ? TimeFormats[0] + u' ' + pattern : pattern + u' ' + TimeFormats[0];
    return FormatDateTimePattern(pattern.trimmed(), Moment);
}
