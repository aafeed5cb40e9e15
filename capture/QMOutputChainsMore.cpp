// The further output chains: DV in AVI, WAV through an audio compressor, MP3,
// the host's own chain of named filters, the program stream encoder and the
// device's own stream.
#include "QMCaptureEngine.h"
#include "QMCaptureRun.h"
#include "QMOutputFormat.h"
#include "catalogue/CodecCatalogue.h"
#include "catalogue/FilterCatalogue.h"
#include "catalogue/OutputFilters.h"
#include "qm_ds_adds_cap.h"
#include "qm_enum_cap.h"
#include "qm_errors_cap.h"
#include "qm_filters_api.h"

using namespace tandrel;
using gst::ElementRef;
using gst::MajorType;
using gst::Pin;
using gst::PinDirection;

namespace {

// The bin is made with ghost pads and its floating reference is sunk. The parse error, if any, is
// freed when `err` leaves scope. A failed parse gives a null bin, which callers check before use.
ElementRef LaunchBin(const char* description) {
    GError* raw = nullptr;
    auto bin = ElementRef::sink(gst_parse_bin_from_description(description, TRUE, &raw));
    gst::ErrorPtr err(raw);
    return bin;
}

// The encoder's output formats come from its static "src" pad. When there is none, the encoder's
// first output pin is used instead.
gst::CapsRef OutputFormats(GstElement* encoder) {
    auto pad = gst::PadRef::adopt(gst_element_get_static_pad(encoder, "src"));
    // Elements whose output pad is not a static "src" are reached through the pin lookup. Empty
    // caps come back when neither exists.
    if (!pad) {
        Pin out = GetPin(encoder, PinDirection::Output, 1);
        pad = out.pad();
    }
    return pad ? gst::CapsRef::adopt(gst_pad_query_caps(pad.get(), nullptr)) : gst::CapsRef();
}

} // namespace

// This covers the formats BuildVideoOutput does not handle itself.
bool TQMCaptureRun::BuildMoreVideoOutput() {
    switch (P.OutputFormat) {
    case Format_DV:
        return BuildDvVideo();
    case Format_Custom:
        return BuildCustomVideo();
    case Format_IndStr_Standard_MPEG:
        return BuildStandardMpegVideo();
    // The sound-only formats leave video_ untouched and make no video chain.
    case Format_PCM_ACM:
    case Format_WMA:
    case Format_LAME:
        // The pictures are previewed only; the file holds the sound.
        return true;
    // directStream_ is set only by AddDirectStreamBranch once its file branch is linked. Any
    // failure there surfaces here as 117, and the run stops.
    case Format_DirectStream_DV:
    case Format_DirectStream_MPEG:
        // A device without a stream of its own would record nothing at all.
        if (!directStream_) {
            Report(117);
            end_ = TQMBuildEnd::EndThroughStop;
            return false;
        }
        return true;
    default:
        Report(97);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
}

// The direct stream formats fall to the default and get no audio chain from here.
bool TQMCaptureRun::BuildMoreAudioOutput() {
    switch (P.OutputFormat) {
    case Format_DV:
        return BuildDvAudio();
    case Format_PCM_ACM:
        return BuildPcmAcmAudio();
    case Format_WMA:
        return BuildWmaAudio();
    case Format_LAME:
        return BuildLameAudio();
    case Format_Custom:
        return BuildCustomAudio();
    case Format_IndStr_Standard_MPEG:
        return BuildStandardMpegAudio();
    // This also covers the direct stream formats, whose file comes from the device's own stream.
    default:
        return true;
    }
}

// ---- shared steps ------------------------------------------------------------

bool TQMCaptureRun::InsertAudioSmartTee() {
    // Unlike InsertAudioTee, this ignores the network setting, reports success, and places no
    // record gate. Callers add the gate themselves.
    audioTee_ = catalogue::CreateFilter(QStringLiteral("Smart Tee"));
    if (!Add(audioTee_, QStringLiteral("Smart Tee Audio"))) {
        audioTee_.reset();
        return false;
    }
    Pin in = GetPin(audioTee_.get(), PinDirection::Input, 1);
    // On any failure audio_ is left as it was, so the recording still gets the source directly.
    if (!Graph.Connect(audio_, in)) {
        audioTee_.reset();
        return false;
    }
    audio_ = GetPin(audioTee_.get(), PinDirection::Output, 1);
    return true;
}

// The chain is audio_, a converter, the encoder and an optional capsfilter. The result is the last
// pin that carries the encoded sound. It is empty only when the encoder cannot be fed.
Pin TQMCaptureRun::EncodeAudio(const ElementRef& encoder, const QString& name, int rate,
                               int channels, int bits, bool* matched) {
    // The encoder is fed through a converter, so whatever the source gives
    // reaches it in the layout its chosen output needs.
    ElementRef convert = LaunchBin("audioconvert ! audioresample");
    Pin feed = audio_;
    // The converter is optional. If it cannot be made, added or linked, `feed` stays audio_ and
    // the encoder takes the source as it is.
    if (convert && Add(convert, name + QStringLiteral(" Input"), false)) {
        Pin in = GetPin(convert.get(), PinDirection::Input, 1);
        if (Graph.ConnectDirect(feed, in))
            feed = GetPin(convert.get(), PinDirection::Output, 1);
    }
    Pin in = GetPin(encoder.get(), PinDirection::Input, 1);
    // A missing encoder input or a refused link returns an empty Pin. Callers then skip the muxer
    // link.
    if (!feed || !in || !Graph.Connect(feed, in))
        return {};
    Pin out = GetPin(encoder.get(), PinDirection::Output, 1);
    gst::CapsRef offered = OutputFormats(encoder.get());
    // The match is made against the encoder's output formats, not its input. `matched` reports
    // whether the asked rate, channels and bits were found. Callers that do not need it pass null.
    const QMAudioFormatChoice choice = QMMatchAudioFormat(offered.get(), rate, channels, bits);
    if (matched)
        *matched = choice.Matched;
    // With no caps chosen, the encoder's output goes on unrestricted.
    if (!choice.Caps)
        return out;
    // Each failure from here on returns the encoder's output, so the sound still flows, just
    // without the format pin.
    auto filter = ElementRef::sink(gst_element_factory_make("capsfilter", nullptr));
    if (!filter)
        return out;
    g_object_set(filter.get(), "caps", choice.Caps.get(), nullptr);
    if (!Add(filter, name + QStringLiteral(" Format"), false))
        return out;
    Pin filterIn = GetPin(filter.get(), PinDirection::Input, 1);
    if (!Graph.ConnectDirect(out, filterIn))
        return out;
    return GetPin(filter.get(), PinDirection::Output, 1);
}

// The name is set before linking, and a failure there stops the run with a null result. The link
// from `from` is not checked.
ElementRef TQMCaptureRun::AddFileWriter(const Pin& from, int code) {
    ElementRef writer = catalogue::CreateFilter(QStringLiteral("File Writer"));
    if (!Add(writer, QStringLiteral("File Writer")) ||
        !gst::SetFileName(writer.get(), P.OutputFilename)) {
        Report(code);
        end_ = TQMBuildEnd::EndThroughStop;
        return {};
    }
    // An empty `from`, as from BuildPcmAcmAudio's fallback, leaves the writer unfed while it still
    // becomes FileWriter.
    Pin out = from;
    Pin in = GetPin(writer.get(), PinDirection::Input, 1);
    Graph.ConnectDirect(out, in);
    FileWriter = writer;
    return writer;
}

// ---- Format_DV -----------------------------------------------------------------

bool TQMCaptureRun::BuildDvVideo() {
    // DV in AVI always uses the AVI Mux and a File Writer. The type decides what feeds the AVI
    // Mux.
    ElementRef avi = catalogue::CreateFilter(QStringLiteral("AVI Mux"));
    if (!Add(avi, QStringLiteral("AVI Mux"))) {
        Report(97);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    Pin aviOut = GetPin(avi.get(), PinDirection::Output, 1);
    if (!AddFileWriter(aviOut, 74))
        return false;
    aviMux_ = avi;
    // In type 2 the AVI Mux takes pictures and sound as separate streams. In type 1 a DV Muxer
    // interleaves them into one video stream for the AVI Mux.
    if (P.DV_Capture_Type2) {
        multiplexer_ = avi;
    } else {
        ElementRef dvMux = catalogue::CreateFilter(QStringLiteral("DV Muxer"));
        if (!Add(dvMux, QStringLiteral("DV Muxer"))) {
            Report(97);
            end_ = TQMBuildEnd::EndThroughStop;
            return false;
        }
        Pin out = GetPin(dvMux.get(), PinDirection::Output, 1);
        Pin in = GetFreePin(avi.get(), PinDirection::Input, MajorType::Video);
        // The result of this link is not checked.
        Graph.ConnectDirect(out, in);
        // The AVI writer knows DV only as a video stream; the header says
        // the frames carry the sound too.
        catalogue::WriteAviAsDvType1(avi.get(), P.DV_Capture_Video_Format != DVF_NTSC,
                                     P.Audio_RecordAudio ? DvAudioRate() : 0);
        // The header's second argument is true for every format other than NTSC. The sound rate is
        // 0 when no sound is recorded.
        multiplexer_ = dvMux;
    }

    // Every DV stream passes through this encoder, whichever mux it then feeds.
    ElementRef encoder = catalogue::CreateFilter(QStringLiteral("DV Video Encoder"));
    if (!Add(encoder, QStringLiteral("DV Video Encoder"))) {
        Report(97);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    auto* control = QueryFilterInterface<catalogue::IQMDVEncoder>(encoder.get());
    // Any format other than NTSC selects the PAL encoder format.
    const int standard = P.DV_Capture_Video_Format == DVF_NTSC
                             ? catalogue::DVENCODERVIDEOFORMAT_NTSC
                             : catalogue::DVENCODERVIDEOFORMAT_PAL;
    // A refused format reports 81 but keeps the encoder in the chain.
    if (!control ||
        control->put_IFormatResolution(standard, catalogue::DVENCODERFORMAT_DVSD,
                                       catalogue::DVENCODERRESOLUTION_720x480, false) != S_OK)
        Report(81);
    // DV has one frame rate per standard: the encoder converts whatever the
    // screen gives to it.
    Pin in = GetPin(encoder.get(), PinDirection::Input, 1);
    // Connect has already reported 82, so the build returns true with the pictures unlinked.
    if (!Connect(video_, in, 82))
        return true;
    Pin out = GetPin(encoder.get(), PinDirection::Output, 1);
    Pin muxIn = GetFreePin(multiplexer_.get(), PinDirection::Input, MajorType::Video);
    if (!out || !muxIn || !Graph.Connect(out, muxIn))
        Report(83);
    return true;
}

// A setting of 0 or below gives 48000. A setting of 32000 is kept as it is.
int TQMCaptureRun::DvAudioRate() const {
    // DV sound is 16-bit at 48, 44.1 or 32 kHz.
    return P.DV_Capture_Audio_SampleRate > 0 ? P.DV_Capture_Audio_SampleRate : 48000;
}

bool TQMCaptureRun::BuildDvAudio() {
    if (!multiplexer_)
        return true;
    // DV sound needs the PCM codec in the engine's list, or the run stops.
    if (!engine_.Lists().AudioCodecs.contains(QStringLiteral("PCM"), Qt::CaseInsensitive)) {
        Report(97);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    ElementRef pcm = catalogue::CreateCodec(catalogue::CodecKind::Audio, QStringLiteral("PCM"));
    if (!Add(pcm, QStringLiteral("PCM"))) {
        Report(97);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    if (P.Audio_PlayAudio)
        InsertAudioSmartTee();
    // The gate goes on the tee's recording output when a tee was inserted, else on the source.
    if (audio_)
        Graph.AddRecordGate(audio_, false);
    const int rate = DvAudioRate();
    // The channel count defaults to 2 when the setting is 0 or below.
    const int channels = P.DV_Capture_Audio_Channels > 0 ? P.DV_Capture_Audio_Channels : 2;
    // The sound is fixed at 16 bits. Whether the format matched is not asked for here.
    Pin encoded = EncodeAudio(pcm, QStringLiteral("PCM"), rate, channels, 16, nullptr);
    Pin muxIn = GetFreePin(multiplexer_.get(), PinDirection::Input, MajorType::Audio);
    if (encoded && muxIn)
        Graph.Connect(encoded, muxIn);
    // The "bigfile" property is set only for type 2 and only when the muxer has it. AVI 1.0
    // compatibility turns it off.
    if (P.DV_Capture_Type2 && aviMux_ &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(aviMux_.get()), "bigfile"))
        g_object_set(aviMux_.get(), "bigfile", gboolean(!P.Video_AVI10Compability), nullptr);
    return true;
}

// ---- Format_PCM_ACM ------------------------------------------------------------

bool TQMCaptureRun::BuildPcmAcmAudio() {
    // An unlisted codec stops the run before anything else is made.
    if (!engine_.Lists().AudioCodecs.contains(P.Audio_Codec, Qt::CaseInsensitive)) {
        Report(97);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    ElementRef encoder = catalogue::CreateCodec(catalogue::CodecKind::Audio, P.Audio_Codec);
    // The writer is still made and given its file name, so the return value reflects only whether
    // that worked.
    if (!encoder || !Add(encoder, P.Audio_Codec)) {
        // Only the writer and its name: the graph records nothing into it.
        return static_cast<bool>(AddFileWriter(Pin(), 74));
    }
    if (P.Audio_PlayAudio) {
        // Playback needs the Smart Tee in the filter list. Without it the run stops rather than
        // recording without playback.
        if (!engine_.Lists().Filters.contains(QStringLiteral("Smart Tee"), Qt::CaseInsensitive)) {
            Report(97);
            end_ = TQMBuildEnd::EndThroughStop;
            return false;
        }
        InsertAudioSmartTee();
    }
    if (audio_)
        Graph.AddRecordGate(audio_, false);
    // `matched` starts false, so an encoder chain that could not be fed also reports 91.
    bool matched = false;
    Pin encoded = EncodeAudio(encoder, P.Audio_Codec, P.Audio_SampleRate, P.Audio_Channels,
                              P.Audio_BPS, &matched);
    // A mismatch reports 91 but records in whatever format was negotiated.
    if (!matched)
        Report(91);

    // WAV Dest must be listed and addable, or the run stops with 92.
    if (!engine_.Lists().Filters.contains(QStringLiteral("WAV Dest"), Qt::CaseInsensitive)) {
        Report(92);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    ElementRef wavDest = catalogue::CreateFilter(QStringLiteral("WAV Dest"));
    if (!Add(wavDest, QStringLiteral("WAV Dest"))) {
        Report(92);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    Pin wavIn = GetPin(wavDest.get(), PinDirection::Input, 1);
    if (encoded)
        Graph.Connect(encoded, wavIn);
    // WAV Dest stands as multiplexer_ for this format, and its output feeds the file writer.
    multiplexer_ = wavDest;
    return static_cast<bool>(AddFileWriter(GetPin(wavDest.get(), PinDirection::Output, 1), 74));
}

// ---- Format_LAME ---------------------------------------------------------------

bool TQMCaptureRun::BuildLameAudio() {
    // MP3 output is the LAME encoder followed by the Dump element, which writes the encoded stream
    // to the file.
    const QString name = QStringLiteral("LAME Audio Encoder");
    ElementRef encoder;
    // The encoder is made only when the engine lists it.
    if (engine_.Lists().Filters.contains(name, Qt::CaseInsensitive))
        encoder = catalogue::CreateFilter(name);
    // A recording whose only output is missing would run writing nothing.
    if (!encoder || !Add(encoder, name)) {
        Report(89);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    // The encoder is configured before it is linked.
    QMConfigureMp3Encoder(encoder.get(), P);
    if (P.Audio_PlayAudio)
        InsertAudioSmartTee();
    if (audio_)
        Graph.AddRecordGate(audio_, false);
    Pin in = GetPin(encoder.get(), PinDirection::Input, 1);
    // The result of this link is not checked.
    if (audio_)
        Graph.Connect(audio_, in);

    // The Dump element is made from its CLSID only when the engine lists "Dump". Otherwise the run
    // stops with 88.
    ElementRef dump;
    if (engine_.Lists().Filters.contains(QStringLiteral("Dump"), Qt::CaseInsensitive))
        dump = catalogue::CreateFilterByClsid(
            QStringLiteral("{24672300-3426-4853-9901-1E156FE2212D}"));
    if (!dump || !Add(dump, QStringLiteral("Dump"))) {
        Report(88);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    Pin out = GetPin(encoder.get(), PinDirection::Output, 1);
    Pin dumpIn = GetPin(dump.get(), PinDirection::Input, 1);
    Graph.Connect(out, dumpIn);
    // The file name is set only after the encoder is linked to Dump.
    if (!gst::SetFileName(dump.get(), P.OutputFilename)) {
        Report(74);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    FileWriter = dump;
    // The encoder stands as multiplexer_, so a non-null container exists for this format.
    multiplexer_ = encoder;
    return true;
}

// ---- Format_WMA ----------------------------------------------------------------

bool TQMCaptureRun::BuildWmaAudio() {
    // WMA uses the same writer as WMV but makes no picture input.
    const QString name = QString::fromLatin1(QMAsfWriterFriendlyName);
    ElementRef writer = catalogue::CreateFilter(name);
    if (!writer || !Add(writer, name)) {
        Report(97);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    // multiplexer_ is set before the profile is applied, so a refused profile, which only reports
    // 90, does not lose the writer.
    multiplexer_ = writer;
    // Only the profile's sound stream is used: the writer makes no picture
    // input unless asked, so the file holds the sound alone.
    ConfigureAsfWriter(writer.get(), P.WMV_Profile_Filename, 90);
    if (P.Audio_PlayAudio)
        InsertAudioSmartTee();
    if (audio_)
        Graph.AddRecordGate(audio_, false);
    // The writer's first input for sound: with a profile whose first stream
    // is video, its very first input would refuse the sound.
    Pin in = GetFreePin(writer.get(), PinDirection::Input, MajorType::Audio);
    // The result of this link is not checked.
    if (audio_ && in)
        Graph.Connect(audio_, in);
    // The file name is set after the sound is linked. Failing to set it stops the run with 74.
    if (!gst::SetFileName(writer.get(), P.OutputFilename)) {
        Report(74);
        end_ = TQMBuildEnd::EndThroughStop;
        return false;
    }
    FileWriter = writer;
    return true;
}

// ---- Format_Custom -------------------------------------------------------------

ElementRef TQMCaptureRun::BindCustom(const QString& name, bool filtersCategory,
                                     catalogue::CodecKind kind) {
    // The list is chosen by `filtersCategory` first. `kind` picks between the video and audio
    // codec lists only when that flag is false.
    const QStringList& listed = filtersCategory                       ? engine_.Lists().Filters
                                : kind == catalogue::CodecKind::Video ? engine_.Lists().VideoCodecs
                                                                      : engine_.Lists().AudioCodecs;
    // The filter is made only when its name is listed, compared without case. An unlisted name and
    // a failed create both take the report below.
    ElementRef filter;
    if (listed.contains(name, Qt::CaseInsensitive))
        filter =
            filtersCategory ? catalogue::CreateFilter(name) : catalogue::CreateCodec(kind, name);
    if (!filter) {
        Report(QM_ERROR_FILTER_NOT_FOUND, QMErrorTextFilterNotFound(name));
        // This sets Ended, where the other build failures set EndThroughStop.
        end_ = TQMBuildEnd::Ended;
    }
    return filter;
}

// Three tries in order: a free input of the asked type, then any free input, then the input at
// `fallback`. For example, for sound with no free typed or untyped input, 84 is reported and input
// 2 is taken. If that is missing too, 85 follows.
Pin TQMCaptureRun::MuxerInput(MajorType major, int warnCode, int missingCode, int fallback) {
    Pin in = GetFreePin(multiplexer_.get(), PinDirection::Input, major);
    if (!in)
        in = GetFreePin(multiplexer_.get(), PinDirection::Input, MajorType::Null);
    if (!in) {
        Report(warnCode);
        in = GetPin(multiplexer_.get(), PinDirection::Input, fallback);
        if (!in)
            Report(missingCode);
    }
    return in;
}

bool TQMCaptureRun::BuildCustomVideo() {
    if (!BuildCustomContainer())
        return false;
    Pin from = video_;
    if (customVideoCodec_) {
        if (!Add(customVideoCodec_, P.Custom_Output_Video_Codec)) {
            Report(76);
            return true;
        }
        Pin codecIn = GetPin(customVideoCodec_.get(), PinDirection::Input, 1);
        if (!Connect(video_, codecIn, 77))
            return true;
        from = GetPin(customVideoCodec_.get(), PinDirection::Output, 1);
    }
    // The pictures take the muxer's first input as the fallback.
    Pin in = MuxerInput(MajorType::Video, 78, 79, 1);
    if (!in)
        return true;
    // 80 blames the codec's output when there is a codec, and 79 otherwise.
    if (!from || !Graph.Connect(from, in))
        Report(customVideoCodec_ ? 80 : 79);
    return true;
}

bool TQMCaptureRun::BuildCustomContainer() {
    // The multiplexer and codecs are found before anything is added, so a
    // missing one leaves no file behind.
    const QString muxName = P.Custom_Output_Mux_Filter_Name;
    // BindCustom ignores `kind` when `filtersCategory` is true, so Video here has no effect.
    ElementRef mux = BindCustom(muxName, true, catalogue::CodecKind::Video);
    if (!mux)
        return false;
    // A muxer that is itself an encoder, or a sound-only mode, needs no video codec.
    if (!P.Custom_Output_Mux_Filter_Is_Encoder && !IsAudioMode(P.Mode)) {
        customVideoCodec_ = BindCustom(P.Custom_Output_Video_Codec,
                                       P.Custom_Output_Video_Codec_Use_Filters_Category,
                                       catalogue::CodecKind::Video);
        if (!customVideoCodec_)
            return false;
    }
    // An audio codec is bound only when sound is recorded into a muxer that does not encode. It is
    // stored for BuildCustomAudio, which adds it.
    if (P.Audio_RecordAudio && !P.Custom_Output_Mux_Filter_Is_Encoder) {
        customAudioCodec_ = BindCustom(P.Custom_Output_Audio_Codec,
                                       P.Custom_Output_Audio_Codec_Use_Filters_Category,
                                       catalogue::CodecKind::Audio);
        if (!customAudioCodec_)
            return false;
    }
    // The result of adding the muxer is not checked.
    Add(mux, muxName);
    multiplexer_ = mux;

    // 2. The file.
    Pin muxOut = GetPin(mux.get(), PinDirection::Output, 1);
    // The file comes from one of three writers: a named special writer, the muxer itself when it
    // has no output and takes a file name, or a standard File Writer behind the muxer.
    if (P.Custom_Output_Special_FileWriter_Needed) {
        const QString writerName = P.Custom_Output_Special_FileWriter_Filter_Name;
        ElementRef writer = BindCustom(writerName, true, catalogue::CodecKind::Video);
        if (!writer)
            return false;
        Add(writer, writerName);
        Pin writerIn = GetPin(writer.get(), PinDirection::Input, 1);
        if (muxOut && writerIn)
            Graph.Connect(muxOut, writerIn);
        if (!gst::SetFileName(writer.get(), P.OutputFilename)) {
            Report(75);
            end_ = TQMBuildEnd::EndThroughStop;
            return false;
        }
        FileWriter = writer;
    } else if (!muxOut && gst::SetFileName(mux.get(), P.OutputFilename)) {
        // When the muxer has no output but refuses the file name, the next branch runs with an
        // empty pin and leaves a File Writer unfed.
        FileWriter = mux;
    } else if (!AddFileWriter(muxOut, 74)) {
        return false;
    }
    return true;
}

bool TQMCaptureRun::BuildCustomAudio() {
    // Sound alone has no video half: the container is made here.
    if (!multiplexer_ && IsAudioMode(P.Mode) && !BuildCustomContainer())
        return false;
    // In video modes a failed or skipped container leaves multiplexer_ null, and there is then no
    // sound chain.
    if (!multiplexer_)
        return true;
    // `from` is set only after the tee, so it is the tee's recording output when a tee was
    // inserted.
    Pin from;
    if (P.Audio_PlayAudio)
        InsertAudioSmartTee();
    if (audio_)
        Graph.AddRecordGate(audio_, false);
    from = audio_;
    // If the codec cannot be added, `from` stays audio_ and raw sound goes to the muxer. A refused
    // link empties `from`.
    if (customAudioCodec_ && Add(customAudioCodec_, P.Custom_Output_Audio_Codec)) {
        Pin in = GetPin(customAudioCodec_.get(), PinDirection::Input, 1);
        from = Graph.Connect(from, in) ? GetPin(customAudioCodec_.get(), PinDirection::Output, 1)
                                       : Pin();
    }
    const bool encoder = P.Custom_Output_Mux_Filter_Is_Encoder;
    // The codes depend on whether the muxer encodes. The fixed fallback is input 2.
    Pin in = MuxerInput(MajorType::Audio, encoder ? 86 : 84, encoder ? 87 : 85, 2);
    if (!in || !from)
        return true;
    // A direct link is used only when a tee feeds the muxer with no codec between them. Every
    // other case goes through Connect.
    if (!(audioTee_ && !customAudioCodec_ ? Graph.ConnectDirect(from, in)
                                          : Graph.Connect(from, in)))
        Report(encoder ? 87 : 85);
    return true;
}

// ---- Format_IndStr_Standard_MPEG ---------------------------------------------

bool TQMCaptureRun::BuildStandardMpegVideo() {
    // The encoder is made from its CLSID constant. If it cannot be added, the run ends with Ended.
    ElementRef encoder =
        catalogue::CreateFilterByClsid(QString::fromLatin1(catalogue::CLSID_QMStandardMpeg));
    if (!Add(encoder, QStringLiteral("Standard MPEG"))) {
        Report(137);
        end_ = TQMBuildEnd::Ended;
        return false;
    }
    // The encoder is also the container, and its output goes straight to the file writer.
    multiplexer_ = encoder;
    if (!AddFileWriter(GetPin(encoder.get(), PinDirection::Output, 1), 74))
        return false;
    Pin in = GetPin(encoder.get(), PinDirection::Input, 1);
    // The pictures take input 1 and the sound takes input 2 in BuildStandardMpegAudio.
    if (!in) {
        Report(79);
        return true;
    }
    Connect(video_, in, 79);
    return true;
}

bool TQMCaptureRun::BuildStandardMpegAudio() {
    if (!multiplexer_)
        return true;
    if (P.Audio_PlayAudio)
        InsertAudioSmartTee();
    if (audio_)
        Graph.AddRecordGate(audio_, false);
    // A missing second input reports 85. A missing source or a refused link reports 87.
    Pin in = GetPin(multiplexer_.get(), PinDirection::Input, 2);
    if (!in) {
        Report(85);
        return true;
    }
    if (!audio_ || !Graph.Connect(audio_, in))
        Report(87);
    return true;
}

// ---- the device's own stream -----------------------------------------------------

bool TQMCaptureRun::WantsDirectStream(int deviceType) const {
    // Only capture modes with video qualify.
    if (!IsCaptureMode(P.Mode) || IsAudioMode(P.Mode))
        return false;
    // A DV stream needs a DV device. An MPEG stream needs either of the two MPEG device types.
    return (P.OutputFormat == Format_DirectStream_DV && deviceType == dtDV) ||
           (P.OutputFormat == Format_DirectStream_MPEG &&
            (deviceType == dtMpegAndVideo || deviceType == dtDVMpegTape));
}

// The device stream gets a tee. Its first output goes to a Dump file, and another output is
// returned for the rest of the graph. When the tee cannot be placed, the stream itself is
// returned.
Pin TQMCaptureRun::AddDirectStreamBranch(Pin stream) {
    ElementRef tee = catalogue::CreateFilter(QStringLiteral("MPEG Inf Tee"));
    if (!Add(tee, QStringLiteral("MPEG Inf Tee"))) {
        Report(125);
        return stream;
    }
    Pin teeIn = GetPin(tee.get(), PinDirection::Input, 1);
    // An empty stream or a refused link returns the stream itself, with the tee left unused.
    if (!stream || !Graph.ConnectDirect(stream, teeIn)) {
        Report(125);
        return stream;
    }
    // The device's graph goes on from the tee's next output, made now so
    // that it already tells what the device streams.
    auto next = [&tee] {
        // A free output of any type is taken first, else output 1. materialise makes the pad exist
        // now, so the caller sees what the device streams.
        Pin out = GetFreePin(tee.get(), PinDirection::Output, MajorType::Null);
        if (!out)
            out = GetPin(tee.get(), PinDirection::Output, 1);
        out.materialise();
        return out;
    };
    ElementRef dump =
        catalogue::CreateFilterByClsid(QStringLiteral("{24672300-3426-4853-9901-1E156FE2212D}"));
    // When the file branch fails, directStream_ stays false, and BuildMoreVideoOutput later stops
    // the run with 117.
    if (!Add(dump, QStringLiteral("Dump"))) {
        Report(88);
        return next();
    }
    // Output 1 is taken before next() runs, so on success the pin returned to the caller is a
    // different output.
    Pin branch = GetPin(tee.get(), PinDirection::Output, 1);
    Pin dumpIn = GetPin(dump.get(), PinDirection::Input, 1);
    // The file name is set before linking. Either failure reports 117.
    if (!gst::SetFileName(dump.get(), P.OutputFilename) ||
        !Graph.Connect(branch, dumpIn, gst::BranchPolicy::Record)) {
        Report(117);
        return next();
    }
    FileWriter = dump;
    // This is the only place directStream_ becomes true, and BuildMoreVideoOutput checks it.
    directStream_ = true;
    return next();
}
