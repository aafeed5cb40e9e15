#pragma once
// Folders, names and small shell helpers shared by the program's units.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// ---- Folders and file names -------------------------------------------------
// Every function that names a folder creates it (with missing parents) first.

// The folder holding Options.ini, langs, skins, WMVProfiles, Temp and the
// caches: $TANDREL_HOME when set, else the executable's folder when writable,
// else a per-user data folder. No trailing separator.
QString GetProgramFolder();
// Whether an executable's folder holds a portable copy ("tandrel-portable"
// beside it) or is a build tree's bin folder.
bool IsPortableFolder(const QString& exeDir);

// "Tandrel Recorder" under the user's documents folder (or under the program
// folder when there is none); created.
QString GetDefaultOutputFolder();

// Program folder + "/skins/", "/thumbnail/", "/WMVProfiles/" (trailing "/").
QString GetSkinsFolder();
QString GetThumbnailFolder();
// A profiles folder without any "*.prx" first gets the shipped profiles.
QString GetWMVProfilesFolder();
// Program folder + "/langs/English.ini"; the "langs" folder is created.
QString GetLanguageFileName();
// Program folder + "/Temp" (no trailing separator).
QString GetTempFolder();

// The thumbnail folder + MD5 of the path + ".jpg".
QString GetThumbnailFileName(const QString& file);
// 32 lower-case hexadecimal digits of the MD5 digest of the text's UTF-8 bytes.
QString MD5Hex(const QString& text);

// folder/<date and time>.extension, e.g. "2026-12-9 13.02.21.AVI"; the folder
// is created.
QString MakeTimeStampedFileName(const QString& folder, const QString& extension);
// `path`, or with " (2)", " (3)", ... before its extension when it exists.
QString MakeUniqueFileName(const QString& path);
// The date-time text used above, from Qt date and time patterns: date
// separators become "-", time separators ".", the time is left out at exactly
// midnight, and characters not allowed in file names are removed.
QString FormatTimeStamp(const QDateTime& when, const QString& shortDatePattern,
                        const QString& longTimePattern);
// Drops the nine characters " * / : < > ? \ |.
QString RemoveInvalidFileNameChars(const QString& text);
// Creates the folder part of the path, if any.
void ForceFileFolder(const QString& filePath);

// Where the program's own GStreamer plugins and shipped resources are: next to
// the executable as in the install prefix (<exe>/../lib/tandrel/gstreamer-1.0,
// <exe>/../share/tandrel); $TANDREL_PLUGIN_PATH and $TANDREL_SHARE_DIR win.
QString GetPluginFolder();
QString GetResourceFolder();
// Puts GetPluginFolder() in front of GST_PLUGIN_PATH; call before gst_init.
void PrepareGStreamerPluginPath();

// ---- Shell and web -----------------------------------------------------------

// Shows the file selected in the file manager (falls back to opening its
// folder). Returns true when that failed.
bool ShowInExplorer(const QString& path);
// Opens an address or a file with the desktop's handler; reports nothing.
void OpenURL(const QString& address);
// The vendor's pages, each ending in "?id=<kind>&app=<key>&ver=<version>".
QString GetHomePageURL();
QString GetUpgradePageURL();
QString GetSupportPageURL();
inline constexpr const char* kVersionText = "1.0";
inline constexpr const char* kApplicationKey = "darerozi-rur";

// ---- Text files ----------------------------------------------------------------

// Writes UTF-16LE, preceded by FF FE when withMark; replaces the file. Returns
// false (leaving any old file in place) when it cannot be written.
[[nodiscard]] bool SaveUnicodeText(const QString& file, const QString& text, bool withMark);
// Empty when the file does not exist; otherwise the file as UTF-16LE, after
// skipping its first two bytes when hasMark.
QString LoadUnicodeText(const QString& file, bool hasMark);

// ---- File facts and display ----------------------------------------------------

// Days since 1899-12-30 with the time as the fraction (local time).
double DateTimeFromQt(const QDateTime& when);
QDateTime DateTimeToQt(double days);

// Last-write time as above; -1 when there is no such file.
double GetFileDateTime(const QString& file);
// Size in bytes; 0 when there is no such file.
qint64 GetFileSize(const QString& file);
// "1023B", "2KB", "1.5MB", "2.0GB".
QString FormatFileSize(qint64 bytes);
// 0: no extension (or just "."), 1: a picture, 2: anything else.
int GetFileKind(const QString& fileName);

// ---- Processes -------------------------------------------------------------------

// Runs the program with the arguments (no shell), standard error merged into
// standard output, and returns all of the output once the child closes it.
// A program that cannot start gives an empty text. On the GUI thread pending
// events are processed while waiting.
QString RunAndCapture(const QString& program, const QStringList& arguments);
// The same for a command line split into words at blanks outside double quotes
// (QProcess::splitCommand), without running a shell.
QString RunAndCapture(const QString& commandLine);
