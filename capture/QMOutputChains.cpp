// The output chains of a run: encoders, multiplexer and file writer behind
// the two cursors.
#include "QMCaptureEngine.h"
#include "QMCaptureRun.h"
#include "QMOutputFormat.h"
#include "QMOutputSettings.h"
#include "catalogue/CodecCatalogue.h"
#include "catalogue/FilterCatalogue.h"
#include "qm_ds_adds_cap.h"
#include "qm_errors_cap.h"
#include "qm_filters_api.h"

#include <gst/audio/audio.h>

using namespace tandrel;
using gst::ElementRef;
using gst::MajorType;
using gst::Pin;
using gst::PinDirection;

namespace {

// The raw sound an encoder is fed so that its output has the rate, channels
// and (for raw output) bits asked for: the first of its formats that can,
// else its first format.
gst::CapsRef EncoderInputFormat(GstElement* encoder, int rate, int channels, int bits) {
    // The formats come from the encoder's static "sink" pad as the pad can accept them now.
    // Without that pad the result is empty caps, and the caller then feeds the encoder with no
    // converter in front.
    auto sinkPad = gst::PadRef::adopt(gst_element_get_static_pad(encoder, "sink"));
    auto offered =
        sinkPad ? gst::CapsRef::adopt(gst_pad_query_caps(sinkPad.get(), nullptr)) : gst::CapsRef();
    // An empty list or ANY caps leaves nothing to choose from, so the result is empty caps and the
    // caller skips the converter.
    if (!offered || gst_caps_is_empty(offered.get()) || gst_caps_is_any(offered.get()))
        return {};
    // Intersecting with this fixed rate and channel count keeps only what the encoder can take at
    // those values. For example, offered "rate=[8000,48000], channels=[1,2]" with 44100 and 2
    // gives "rate=44100, channels=2" and keeps the offered format field. A compressed structure
    // never intersects raw audio.
    auto wanted = gst::CapsRef::adopt(gst_caps_new_simple(
        "audio/x-raw", "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT, channels, nullptr));
    // The offered structures are tried in their own order and the first that intersects is
    // returned, so the encoder's preference order decides.
    for (guint i = 0; i < gst_caps_get_size(offered.get()); ++i) {
        auto one = gst::CapsRef::adopt(gst_caps_copy_nth(offered.get(), i));
        auto both = gst::CapsRef::adopt(gst_caps_intersect(one.get(), wanted.get()));
        if (!both || gst_caps_is_empty(both.get()))
            continue;
        // Raw output takes the bits asked for; compressed output has none.
        for (guint j = 0; j < gst_caps_get_size(both.get()); ++j) {
            GstStructure* s = gst_caps_get_structure(both.get(), j);
            const GValue* formats = gst_structure_get_value(s, "format");
            // A structure with no format field, or with one fixed format, has nothing to narrow
            // and stays as the intersection made it.
            if (!formats || G_VALUE_HOLDS_STRING(formats))
                continue;
            // A list of layouts: keep the one of the wanted width, signed.
            for (guint k = 0; GST_VALUE_HOLDS_LIST(formats) && k < gst_value_list_get_size(formats);
                 ++k) {
                // Each listed layout is looked up by name. Unknown names give no info and are
                // skipped.
                const char* name = g_value_get_string(gst_value_list_get_value(formats, k));
                const GstAudioFormatInfo* info =
                    gst_audio_format_get_info(gst_audio_format_from_string(name));
                // The width must equal `bits`, the format must be signed exactly when `bits` is
                // above 8, and it must be little-endian. With bits 16, S16LE passes while U16LE
                // and S16BE do not. If no entry passes, the whole list stays and negotiation
                // chooses later.
                if (info && GST_AUDIO_FORMAT_INFO_WIDTH(info) == bits &&
                    GST_AUDIO_FORMAT_INFO_IS_SIGNED(info) == (bits > 8) &&
                    GST_AUDIO_FORMAT_INFO_IS_LITTLE_ENDIAN(info)) {
                    // Setting the one name turns the list into a single value. The break then
                    // stops at the first match.
                    gst_structure_set(s, "format", G_TYPE_STRING, name, nullptr);
                    break;
                }
            }
        }
        // Only this first usable intersection is returned. Later offered structures are never
        // looked at.
        return both;
    }
    // No offered structure takes the asked rate and channels, so the encoder's first structure is
    // used unchanged. The converter still delivers something the encoder accepts, but not the
    // asked rate or channels.
    auto first = gst::CapsRef::adopt(gst_caps_copy_nth(offered.get(), 0));
    return first;
}

} // namespace

// The video and audio halves are built by separate calls. The audio builders that use multiplexer_
// return true without connecting anything when it is null, so they rely on this call having made
// it. For WMV, an existing networkWriter_ means the network streaming build already placed the
// Windows Media writer, and a second writer is not made.
bool TQMCaptureRun::BuildVideoOutput() {
    // The network writer writes Windows Media files while it streams.
    if (P.OutputFormat == Format_WMV && networkWriter_)
        return true;
    // AVI and MKV share one builder. Formats not named here go to BuildMoreVideoOutput, whose
    // default reports 97 and stops the run.
    switch (P.OutputFormat) {
    case Format_AVI:
    case Format_MKV:
        return BuildAviMkvVideo();
    case Format_WMV:
        return BuildWmvVideo();
    case Format_FLV:
        return BuildFlvVideo();
    default:
        return BuildMoreVideoOutput();
    }
}

// Same WMV check as the video side, so neither half builds a writer beside the network writer.
bool TQMCaptureRun::BuildAudioOutput() {
    if (P.OutputFormat == Format_WMV && networkWriter_)
        return true;
    // WMV and FLV share BuildWriterAudio because the container element made on the video side is
    // also the file writer for both.
    switch (P.OutputFormat) {
    case Format_AVI:
    case Format_MKV:
        return BuildAviMkvAudio();
    case Format_WMV:
    case Format_FLV:
        return BuildWriterAudio();
    default:
        return BuildMoreAudioOutput();
    }
}

// A Smart Tee is put in only when the sound is played and network streaming is off. With streaming
// on, the network build has already put its own tee on the sound when it is played or recorded.
void TQMCaptureRun::InsertAudioTee() {
    if (P.Audio_PlayAudio && !P.Network_Streaming_Enabled) {
        audioTee_ = catalogue::CreateFilter(QStringLiteral("Smart Tee"));
        if (Add(audioTee_, QStringLiteral("Smart Tee Audio"))) {
            Pin in = GetPin(audioTee_.get(), PinDirection::Input, 1);
            // After a failed link the tee is dropped and audio_ keeps pointing at the source.
            // Recording then goes on without the playback branch.
            if (Graph.Connect(audio_, in))
                audio_ = GetPin(audioTee_.get(), PinDirection::Output, 1);
            else
                audioTee_.reset();
        } else {
            audioTee_.reset();
        }
    }
    // The gate goes on whatever pin now feeds the recording: the tee's first output when a tee was
    // inserted, else the source. The audio gate takes false as its second argument, where the
    // video gate in the network build takes true.
    if (audio_)
        Graph.AddRecordGate(audio_, false);
}

// Only failing to make or add the writer stops the build. Later failures report a code and still
// return true.
bool TQMCaptureRun::BuildWmvVideo() {
    // 1. The writer and its file.
    multiplexer_ = catalogue::CreateFilter(QString::fromLatin1(QMAsfWriterFriendlyName));
    if (!multiplexer_ || !Add(multiplexer_, QString::fromLatin1(QMAsfWriterFriendlyName))) {
        Report(97);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    FileWriter = multiplexer_;
    // The result of naming the file is not checked here.
    gst::SetFileName(FileWriter.get(), P.OutputFilename);

    // 2. The profile; without a usable one the writer records with its own.
    ConfigureAsfWriter(multiplexer_.get(), P.WMV_Profile_Filename, 71);

    // 3. The pictures into the writer's video input.
    Pin in = GetFreePin(multiplexer_.get(), PinDirection::Input, MajorType::Video);
    // Connect is given the same code 72, so a missing input and a failed link report alike.
    if (!in)
        Report(72);
    else
        Connect(video_, in, 72);
    return true;
}

// The `code` argument lets WMV video (71) and WMA (90) report the profile failure under their own
// numbers.
void TQMCaptureRun::ConfigureAsfWriter(GstElement* writer, const QString& file, int code) {
    QByteArray profile;
    // The buffer is prefilled so that a missing interface or an unreadable file reports "cannot be
    // read". When the writer refuses the profile, it writes its own reason into the buffer,
    // bounded by sizeof.
    char why[256] = "cannot be read";
    auto* control = QueryFilterInterface<IQMAsfWriter>(writer);
    // The checks short-circuit: without the interface, the file is never loaded.
    if (!control || !LoadFileToStream(file, &profile) ||
        control->ConfigureFilterUsingProfile(profile.constData(), std::size_t(profile.size()), why,
                                             sizeof why) != S_OK)
        Report(code, QStringLiteral("%1 (%2: %3)")
                         .arg(QMErrorText(code),
                              file.isEmpty() ? QStringLiteral("no profile file") : file,
                              QString::fromUtf8(why)));
}

// A failed BindFilter returns false at once, and this function reports nothing of its own then.
bool TQMCaptureRun::BuildFlvVideo() {
    multiplexer_ = BindFilter(QString::fromLatin1(VHFLVWriterFriendlyName));
    if (!multiplexer_)
        return false;
    if (!Add(multiplexer_, QString::fromLatin1(VHFLVWriterFriendlyName))) {
        Report(97);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    FileWriter = multiplexer_;
    gst::SetFileName(FileWriter.get(), P.OutputFilename);
    // The pictures go to the writer's first input, and BuildWriterAudio takes the second for the
    // sound.
    Pin in = GetPin(multiplexer_.get(), PinDirection::Input, 1);
    // A file without its pictures is not a success to keep quiet about.
    if (!in)
        Report(70);
    else
        Connect(video_, in, 70);
    // The picture's bit rate holds with or without sound.
    if (auto* writer = QueryFilterInterface<IVHFLVWriter>(multiplexer_.get())) {
        // The video bit rate is set here and again in BuildWriterAudio, so a file with no sound
        // still gets it.
        const CVHFLVVideoSettings video{P.FLV_Output_Video_Bitrate};
        writer->put_VideoSettings(&video);
    }
    return true;
}

bool TQMCaptureRun::BuildWriterAudio() {
    if (!multiplexer_)
        return true;
    // InsertAudioTee also places the record gate, so it runs before the writer's sound input is
    // chosen.
    InsertAudioTee();
    // The writers make their sound input only when asked for it, so a file
    // without sound never waits for some.
    Pin in = P.OutputFormat == Format_WMV
                 ? GetFreePin(multiplexer_.get(), PinDirection::Input, MajorType::Audio)
                 : GetPin(multiplexer_.get(), PinDirection::Input, 2);
    // The result of this link is not checked. A refused link leaves the file without sound and
    // raises no report.
    if (audio_ && in)
        Graph.Connect(audio_, in);
    // For FLV the audio settings are applied with flags made from the sample rate and channel
    // count, and then the video bit rate is applied again.
    if (P.OutputFormat == Format_FLV) {
        if (auto* writer = QueryFilterInterface<IVHFLVWriter>(multiplexer_.get())) {
            const CVHFLVAudioSettings audio{
                P.FLV_Output_Audio_Bitrate,
                QMFLVAudioFlags(P.FLV_Output_Audio_SampleRate, P.FLV_Output_Audio_Channels)};
            writer->put_AudioSettings(&audio);
            const CVHFLVVideoSettings video{P.FLV_Output_Video_Bitrate};
            writer->put_VideoSettings(&video);
        }
    }
    return true;
}

// The file writer is linked behind the container before any encoder exists, so the muxer's output
// is settled first.
bool TQMCaptureRun::BuildAviMkvVideo() {
    // 1. The container and the file writer.
    const bool mkv = P.OutputFormat == Format_MKV;
    // MKV goes through BindFilter, which may end the build. AVI is made directly, and its null
    // result is only caught by the combined check below.
    if (mkv) {
        multiplexer_ = BindFilter(QStringLiteral("Matroska Muxer"));
        if (!multiplexer_)
            return false;
        Add(multiplexer_, QStringLiteral("Matroska Muxer"));
    } else {
        multiplexer_ = catalogue::CreateFilter(QStringLiteral("AVI Mux"));
        Add(multiplexer_, QStringLiteral("AVI Mux"));
    }
    FileWriter = catalogue::CreateFilter(QStringLiteral("File Writer"));
    // A missing muxer or file writer stops the run here. The Add results for the muxer above are
    // not checked.
    if (!multiplexer_ || !FileWriter || !Add(FileWriter, QStringLiteral("File Writer"))) {
        Report(97);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    gst::SetFileName(FileWriter.get(), P.OutputFilename);
    Pin muxOut = GetPin(multiplexer_.get(), PinDirection::Output, 1);
    Pin writerIn = GetPin(FileWriter.get(), PinDirection::Input, 1);
    // The result of linking muxer to writer is not checked.
    Graph.ConnectDirect(muxOut, writerIn);

    // 2. The encoder.
    Pin encoded = video_;
    // `encoded` starts as video_, so with neither compression nor RGB decoding the raw pictures go
    // straight to the muxer.
    if (P.Video_Use_Compression) {
        // The codec name must be in the engine's video codec list, compared without case. An
        // unlisted codec stops the run before anything is made for it.
        if (!engine_.Lists().VideoCodecs.contains(P.Video_Codec, Qt::CaseInsensitive)) {
            Report(97);
            end_ = TQMBuildEnd::EndThroughStop;
            return false;
        }
        ElementRef codec = catalogue::CreateCodec(catalogue::CodecKind::Video, P.Video_Codec);
        if (!codec || !Add(codec, P.Video_Codec)) {
            Report(97);
            end_ = TQMBuildEnd::EndThroughStop;
            return false;
        }
        Pin in = GetPin(codec.get(), PinDirection::Input, 1);
        // A failed link leaves `encoded` empty. The check before the muxer then reports 70.
        encoded = Connect(video_, in, 69) ? GetPin(codec.get(), PinDirection::Output, 1) : Pin();
    } else if (P.Video_Use_Compression_DecodeUncompressedToRGB) {
        ElementRef toRgb = catalogue::CreateFilter(QStringLiteral("AVI Decompressor"));
        // The decompressor is added under the name "All to RGB". If it cannot be added, `encoded`
        // is empty and the pictures never reach the muxer.
        if (!Add(toRgb, QStringLiteral("All to RGB"))) {
            Report(69);
            encoded = Pin();
        } else {
            Pin in = GetPin(toRgb.get(), PinDirection::Input, 1);
            encoded =
                Connect(video_, in, 69) ? GetPin(toRgb.get(), PinDirection::Output, 1) : Pin();
        }
    }

    // 3. Into the multiplexer's video input (muxers here keep separate
    // inputs for sound and pictures).
    Pin muxIn = GetFreePin(multiplexer_.get(), PinDirection::Input, MajorType::Video);
    // Any missing piece reports 70 and still returns true, so the run goes on with a file that has
    // no pictures.
    if (!encoded || !muxIn || !Graph.Connect(encoded, muxIn))
        Report(70);
    return true;
}

// The encoder is made and added before the tee and before any linking, so an unusable codec stops
// the run with nothing half-connected.
bool TQMCaptureRun::BuildAviMkvAudio() {
    if (!multiplexer_)
        return true;
    // 1. The encoder.
    ElementRef encoder;
    QString encoderName;
    if (P.Audio_Use_Compression) {
        // The LAME encoder is found through BindFilter and is not checked against the codec list.
        // Any other codec must be listed.
        if (P.Audio_LAME_UseInAVI) {
            encoderName = QStringLiteral("LAME Audio Encoder");
            encoder = BindFilter(encoderName);
            if (!encoder)
                return false;
        } else {
            encoderName = P.Audio_Codec;
            if (!engine_.Lists().AudioCodecs.contains(P.Audio_Codec, Qt::CaseInsensitive)) {
                Report(97);
                end_ = TQMBuildEnd::EndThroughStop;
                return false;
            }
            encoder = catalogue::CreateCodec(catalogue::CodecKind::Audio, P.Audio_Codec);
        }
        if (!encoder || !Add(encoder, encoderName)) {
            Report(97);
            end_ = TQMBuildEnd::EndThroughStop;
            return false;
        }
    }
    // 2. A tee when the sound is played as well.
    InsertAudioTee();

    // 3. Through the encoder into the multiplexer's sound input; 4. the
    // encoder's settings.
    Pin toMux = audio_;
    // Without an encoder, `toMux` stays audio_ and raw sound goes to the muxer.
    if (encoder) {
        // LAME gets its settings directly and is fed with no converter. For other encoders the
        // converter's capsfilter is set to EncoderInputFormat's result. For example, 22050 Hz, 1
        // channel and 16 bits give a capsfilter of rate 22050, channels 1 and S16LE when the
        // encoder offers that layout.
        if (P.Audio_LAME_UseInAVI) {
            QMConfigureMp3Encoder(encoder.get(), P);
        } else if (gst::CapsRef format = EncoderInputFormat(encoder.get(), P.Audio_SampleRate,
                                                            P.Audio_Channels, P.Audio_BPS)) {
            // The encoder's output follows the sound it is fed.
            ElementRef convert = ElementRef::sink(gst_parse_bin_from_description(
                "audioconvert ! audioresample ! capsfilter name=format", TRUE, nullptr));
            // The bin is parsed with ghost pads, so its first input and output pins are the
            // converter chain's ends.
            if (convert) {
                ElementRef filter =
                    ElementRef::adopt(gst_bin_get_by_name(GST_BIN(convert.get()), "format"));
                g_object_set(filter.get(), "caps", format.get(), nullptr);
                if (Add(convert, encoderName + QStringLiteral(" Format"), false)) {
                    Pin in = GetPin(convert.get(), PinDirection::Input, 1);
                    // If the bin cannot be made, added or linked, `toMux` stays audio_ and the
                    // encoder is fed unconverted.
                    if (Graph.ConnectDirect(audio_, in))
                        toMux = GetPin(convert.get(), PinDirection::Output, 1);
                }
            }
        }
        Pin in = GetPin(encoder.get(), PinDirection::Input, 1);
        // An empty `toMux` or a refused link leaves it empty, and then the muxer gets no sound.
        toMux = toMux && Graph.Connect(toMux, in) ? GetPin(encoder.get(), PinDirection::Output, 1)
                                                  : Pin();
    }
    Pin muxIn = GetFreePin(multiplexer_.get(), PinDirection::Input, MajorType::Audio);
    // The result of this link is not checked, and no code is reported when it fails.
    if (toMux && muxIn)
        Graph.Connect(toMux, muxIn);

    // 5. The AVI settings the multiplexer can honour: the compatibility index
    // (no OpenDML extension for AVI 1.0). Interleaving follows the timestamps,
    // and the sound's clock drives the graph anyway.
    if (P.OutputFormat == Format_AVI &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(multiplexer_.get()), "bigfile"))
        g_object_set(multiplexer_.get(), "bigfile", gboolean(!P.Video_AVI10Compability), nullptr);
    return true;
}
