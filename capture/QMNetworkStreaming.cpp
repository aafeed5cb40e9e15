// Network streaming: the video and audio infinite tees and the "Network WMV
// Writer", whose stream the program serves over HTTP next to the file.
#include "QMNetworkStreaming.h"
#include "QMCaptureEngine.h"
#include "QMCaptureRun.h"
#include "catalogue/FilterCatalogue.h"
#include "qm_ds_adds_cap.h"
#include "qm_errors_cap.h"
#include "streaming/NetworkWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

using namespace tandrel;
using gst::BranchPolicy;
using gst::ElementRef;
using gst::MajorType;
using gst::Pin;
using gst::PinDirection;

QString QMChooseTempFolder(const QStringList& candidates) {
    for (const QString& folder : candidates) {
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            continue;
        // Writable as the file system sees it: a read-only mount refuses even
        // root, whom the permission bits do not stop.
        QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("qm_probe_XXXXXX")));
        if (probe.open())
            return folder;
    }
    return {};
}

QString QMNetworkTempFolder() {
    return QMChooseTempFolder(
        {qEnvironmentVariable("TEMP"), qEnvironmentVariable("TMPDIR"), QStringLiteral("/tmp")});
}

bool TQMCaptureRun::NetworkWriterWritesFile() const {
    // Both video modes: in the screen mode the network writer is the only
    // Windows Media writer too, and the file would otherwise stay empty.
    return P.OutputFormat == Format_WMV &&
           (P.Mode == Mode_Video_Capture || P.Mode == Mode_Screen_Capture);
}

bool TQMCaptureRun::BuildNetworkStreaming() {
    const bool writesFile = NetworkWriterWritesFile();
    // Unless it writes the file, the network writer is a side branch: a
    // slow encoder or a failure there costs the stream frames, never the file.
    const BranchPolicy policy = writesFile ? BranchPolicy::Record : BranchPolicy::Preview;

    // 1. The video tee.
    ElementRef videoTee = catalogue::CreateFilter(QStringLiteral("Infinite Pin Tee Filter"));
    if (!videoTee) {
        Report(49);
        return true;
    }
    if (!Add(videoTee, QStringLiteral("Video Inf Tee"), false)) {
        Report(50);
        return true;
    }
    Pin teeIn = GetPin(videoTee.get(), PinDirection::Input, 1);
    if (!teeIn) {
        Report(51);
        return true;
    }
    if (!Connect(video_, teeIn, 52))
        return true;
    videoInfTee_ = videoTee;
    video_ = GetPin(videoTee.get(), PinDirection::Output, 1);

    // 2. The writer and its file sink.
    ElementRef writer = catalogue::CreateFilter(QStringLiteral("Network WMV Writer"));
    if (!writer) {
        Report(53);
        return true;
    }
    if (!Add(writer, QStringLiteral("Network WMV Writer"), false)) {
        Report(54);
        return true;
    }
    if (!gst::HasFileSink(writer.get())) {
        Report(55);
        return true;
    }

    // 3. Its file.
    QString file = P.OutputFilename;
    if (!writesFile) {
        const QString folder = QMNetworkTempFolder();
        if (folder.isEmpty()) {
            Report(56);
            end_ = TQMBuildEnd::EndThroughStop;
            return false;
        }
        file = QDir(folder).filePath(QStringLiteral("qm_tmp_wmv.wmv"));
    }
    QFile::remove(file);
    if (!gst::SetFileName(writer.get(), file))
        Report(57);

    // 4. The profile.
    auto* control = QueryFilterInterface<streaming::IQMNetworkWriter>(writer.get());
    if (!control) {
        Report(59);
        return true;
    }
    // Its streams as the profile says; without a usable one the writer's own.
    const QString profileFile = P.Network_Streaming_WMV_Profile_FileName;
    QByteArray prx;
    std::string why = "cannot be read";
    if (!LoadFileToStream(profileFile, &prx) || !control->ConfigureProfile(prx.toStdString(), &why))
        Report(61, QStringLiteral("%1 (%2: %3)")
                       .arg(QMErrorText(61),
                            profileFile.isEmpty() ? QStringLiteral("no profile file") : profileFile,
                            QString::fromStdString(why)));

    // 5. Pictures into the writer.
    Pin first = GetPin(videoTee.get(), PinDirection::Output, 1);
    if (!first) {
        Report(62);
        return true;
    }
    Pin writerVideo = GetFreePin(writer.get(), PinDirection::Input, MajorType::Video);
    if (!writerVideo) {
        Report(63);
        return true;
    }
    if (!Graph.Connect(first, writerVideo, policy)) {
        Report(64);
        video_ = first;
    } else {
        if (writesFile)
            Graph.AddRecordGate(first, true);
        else
            Graph.AddSideBranch(first);
        video_ = GetPin(videoTee.get(), PinDirection::Output, 2);
    }
    networkWriter_ = writer;
    NetworkWriter = control;
    if (writesFile)
        FileWriter = writer;

    // 6. The network sink, serving the stream, and the address it has.
    why.clear();
    if (control->OpenNetworkSink(P.Network_Streaming_Network_Port,
                                 P.Network_Streaming_Maximum_Clients, &why))
        engine_.Network_Streaming_URL = QString::fromStdString(control->HostUrl());

    // 7. Only the network sink receives the stream unless it is the file.
    if (!writesFile && control->AddressAccess())
        control->RemoveFileSink();

    // 8. The access list; a sink that could not open its port has none, and
    // the port is what the host must hear about.
    NetworkAccess = control->AddressAccess();
    if (!NetworkAccess)
        Report(65, QMErrorText(65) + QStringLiteral(": ") + QString::fromStdString(why));

    // 9. Sound into the writer.
    if ((P.Audio_PlayAudio || P.Audio_RecordAudio) && audio_) {
        ElementRef audioTee = catalogue::CreateFilter(QStringLiteral("Infinite Pin Tee Filter"));
        Pin audioTeeIn = audioTee && Add(audioTee, QStringLiteral("Audio Inf Tee"))
                             ? GetPin(audioTee.get(), PinDirection::Input, 1)
                             : Pin();
        if (!audioTeeIn || !Graph.Connect(audio_, audioTeeIn)) {
            Report(66);
            return true;
        }
        audioInfTee_ = audioTee;
        Pin audioFirst = GetPin(audioTee.get(), PinDirection::Output, 1);
        Pin writerAudio = GetFreePin(writer.get(), PinDirection::Input, MajorType::Audio);
        if (audioFirst && writerAudio && Graph.Connect(audioFirst, writerAudio, policy)) {
            if (writesFile)
                Graph.AddRecordGate(audioFirst, false);
            else
                Graph.AddSideBranch(audioFirst);
            audio_ = GetPin(audioTee.get(), PinDirection::Output, 2);
        } else {
            audio_ = audioFirst;
            Report(66);
        }
    }
    return true;
}

void TQMCaptureRun::DisconnectNetworkClients() {
    if (NetworkWriter)
        NetworkWriter->DisconnectClients();
}
