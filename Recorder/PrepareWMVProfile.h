#pragma once
// The per-recording copy of a Windows Media profile: the record area's size
// written where the profile says "Width666" and "Height666", and the sound's
// stream cut out when no sound is recorded.

#include <QString>

// The text with those rules applied. The size goes in only when the text
// holds "Width666": every "Width666" becomes the width and then every
// "Height666" the height, each rounded up to an even number. Without sound,
// the first "<streamconfig majortype="{73647561-...}"" up to the end of the
// first "</streamconfig>" goes, when that end comes after it.
QString PrepareWMVProfileText(const QString& text, int width, int height, bool recordAudio);

// Reads `profileFile` (UTF-16LE after its byte-order mark), applies the rules
// and writes "temp.prx" (UTF-16LE with FF FE) to the program's Temp folder.
// Returns what WMV_Profile_Filename is to be: that copy, or `profileFile`
// itself when it cannot be read or the copy cannot be written, so the engine
// says what is wrong with it and records with its own profile.
QString PrepareWMVProfile(const QString& profileFile, int width, int height, bool recordAudio);
