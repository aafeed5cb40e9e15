#pragma once
// The settings store: every persistent setting of the recorder in
// "Options.ini", partly in its own fields and partly in the capture
// component's properties, which it fills on Load and reads on Save.

#include "QMTypes.h"

#include <QDateTime>
#include <QFont>
#include <QString>
#include <QStringList>

class TIniFile;
class TQMCaptureEngine;

// A screen rectangle; width is Right - Left, height Bottom - Top.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

// Font style bits as stored in the FontStyle keys.
enum TFontStyleBit { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TFont {
    QString Name = QStringLiteral("Tahoma");
    int Color = 0; // Windows colour value 0x00BBGGRR
    int Size = 8;  // points
    int Style = 0; // TFontStyleBit set
    QFont ToQFont() const;
};

// The style of one text annotation.
struct TAnnotationText {
    TFont Font;
    int Transparency = 0;           // 0..255
    int BackgroundColor = 16777214; // 0xFFFFFE: no background
    bool EnableGradient = false;
    int GradientColor1 = 16777215;
    int GradientColor2 = 0;
    int GradientMode = 0; // 0..3
    int EffectsMode = 0;  // 0..7
    int EffectsColor1 = 16777215;
    int EffectsColor2 = 0;
    int EffectsSize1 = 1;
    int EffectsSize2 = 1;
    int RotationMode = 0; // 0..3
    int FlipMode = 0;     // 0..3
    int Position = 1;     // 1..9
    TRect TextRect;       // computed when a recording starts; never stored
};

// The component's output format for a stored OutputFormat text: exactly "WMV",
// "FLV" or "MKV" (letter case counts), anything else AVI.
TQMOutputFormat OutputFormatFromText(const QString& text);

class TSetting {
public:
    TSetting();
    virtual ~TSetting();
    TSetting(const TSetting&) = delete;
    TSetting& operator=(const TSetting&) = delete;

    // Reads the whole file; needs IniFileName and an attached Capture.
    void Load();
    // Writes the whole state; does nothing (returns true) without a file name
    // or component. False when the file could not be written.
    bool Save();
    // Puts the folder at the head of the most-recently-used list and saves.
    // False (list unchanged) when the folder cannot be created.
    bool AddOutputFolder(const QString& Folder);
    // Entry 0 of OutputFolders (the default folder when the list is empty),
    // created on disk.
    QString GetOutputFolder();
    // The date/time overlay text for a moment.
    QString FormatDateTimeText(const QDateTime& Moment) const;

    static void ReadTextStyle(TAnnotationText& Text, const TIniFile& Ini, const QString& Section);
    static void WriteTextStyle(const TAnnotationText& Text, TIniFile& Ini, const QString& Section);

    TQMCaptureEngine* Capture = nullptr; // attached by the owner; not owned
    QString IniFileName;
    QString SkinName;
    QString WMVProfile;
    QString OutputFormat;
    bool MSNAutomaticallyStartRecord = true;
    bool ICQAutomaticallyStartRecord = true;
    bool YMAutomaticallyStartRecord = true;
    bool AOLAutomaticallyStartRecord = true;
    bool MoveRecordAreaWithChatWindow = true;
    bool MinimizedOnBeginRecord = false;
    int JPEGQuality = 0;
    int CaptureImageType = 0;
    int CaptureDelaySecond = 0;
    int CaputreInterval = 0;
    int RecordDelaySecond = 0;
    bool DoDelayRecord = false;
    int RecordType = 0;
    TRect SelectRect;
    int OptionActiveIndex = 0;
    QStringList OutputFolders;
    bool FirstRun = false;
    // The shipped skins were copied into the skins folder once; a user who
    // deletes them keeps them deleted.
    bool SkinsInstalled = false;
    bool UseHotkey = false;
    QString HotkeyStart;
    QString HotkeyStop;
    QString HotkeyPause;
    QString HotkeySnap;
    bool ShowDate = false;
    bool ShowTime = false;
    bool TimeFirst = false;
    QStringList TimeFormats;
    QStringList DateFormats;
    TAnnotationText DateFont;
    bool ShowCaption = false;
    QStringList CaptionLines;
    TAnnotationText CaptionFont;
    bool ShowWatermark = false;
    QString WatermarkFileName;
    int Transparency = 0;
    int Position = 0;
    int TransparentColor = 0;
    bool UseTransparentColor = false;

private:
    void LoadAudio(const TIniFile& ini);
    void LoadOutput(const TIniFile& ini);
    void LoadInput(const TIniFile& ini);
    void LoadRecord(const TIniFile& ini);
    void ResolveWMVProfile();
};
