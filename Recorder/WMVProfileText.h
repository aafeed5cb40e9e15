#pragma once
// The per-recording copy of a Windows Media profile: the record area's size
// written over the "Width666"/"Height666" placeholders, and the sound stream
// cut out when no sound is recorded.

#include <QString>

// The profile text after both rules. Sizes are rounded up to even numbers.
QString PrepareWMVProfileText(const QString& profile, int width, int height, bool recordAudio);
