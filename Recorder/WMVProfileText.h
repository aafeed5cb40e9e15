#pragma once
// The per-recording copy of a Windows Media profile: the record area's size
// written over the "Width666"/"Height666" placeholders, and the sound stream
// cut out when no sound is recorded (the video stream for a WMA file).

#include <QString>

// The profile text after both rules. Sizes are rounded up to even numbers.
QString PrepareWMVProfileText(const QString& profile, int width, int height, bool recordAudio);

// Reads `profileFile` (UTF-16LE), applies the rules and writes "temp.prx"
// (UTF-16LE with its mark) to the Temp folder. Returns the file the component
// is to read: that copy, or `profileFile` itself when it is no file or the
// copy cannot be written, so the component names the real file when it
// refuses it and never reads an earlier recording's copy.
// `copyName` keeps apart a second copy made for the same recording (the live stream's).
QString PrepareWMVProfileCopy(const QString& profileFile, int width, int height, bool recordAudio,
                              const QString& copyName = QStringLiteral("temp.prx"));

// A WMA file holds sound alone: the profile's video stream cut out, so its
// placeholders need no size.
QString PrepareWMAProfileText(const QString& profile);
// As PrepareWMVProfileCopy, with the WMA rule.
QString PrepareWMAProfileCopy(const QString& profileFile);
