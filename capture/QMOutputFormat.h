// Choices the output chains make from the component's settings: the format
// an encoder's output is set to, and the MP3 encoder's settings.
#pragma once

#include "QMCaptureProperties.h"
#include "graph/GstRef.h"

// The first of the formats an encoder offers (in order) with the requested
// rate and channels and either the requested bits or none (compressed), set
// to those values. When none has them, the first one, at the rate and
// channels nearest the request, and `Matched` false. No caps when the encoder
// says nothing of its formats.
struct QMAudioFormatChoice {
    tandrel::gst::CapsRef Caps;
    bool Matched = true;
};
QMAudioFormatChoice QMMatchAudioFormat(const GstCaps* offered, int rate, int channels, int bits);

// The LAME properties, as far as the MP3 encoder element has them.
void QMConfigureMp3Encoder(GstElement* encoder, const TQMCaptureProperties& p);

// Formats whose file holds the sound alone (the pictures are only previewed).
bool QMIsAudioOnlyFormat(TQMOutputFormat format);
