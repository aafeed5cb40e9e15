/*
 * Interprets device profiles, which are XML documents listing commands, against an IQMActionGraph.
 * LoadFromXML parses a profile into Document and fills the device-name fields and three action
 * lists; RunActions then runs the main list followed by either the capture or the preview list,
 * and RunAction dispatches each command by name. Commands share state only through the
 * TQMActionContext: a command that adds a filter stores it in a role slot, and later commands look
 * it up again by role name, so a profile must add a filter before it connects or uses it.
 * QMLoadDeviceProfiles reads a numbered catalogue through a reader function, and
 * QMRunDeviceProfiles loads and runs each matching profile in turn on one manager.
 */
#include "qm_action_manager.h"

#include <QDomElement>
#include <QFile>

namespace {

// A missing child gives a null element whose text is empty, so an absent tag reads as an empty
// string rather than failing.
QString ChildText(const QDomElement& parent, const QString& name) {
    return parent.firstChildElement(name).text();
}

// A missing section yields an empty list; params keep document order, e.g. an action with command
// CONNECT_PIN and four param elements becomes Command "CONNECT_PIN" with Params of size 4.
std::vector<TQMAction> ReadActions(const QDomElement& root, const QString& section) {
    std::vector<TQMAction> actions;
    const QDomElement list = root.firstChildElement(section);
    for (QDomElement a = list.firstChildElement(QStringLiteral("action")); !a.isNull();
         a = a.nextSiblingElement(QStringLiteral("action"))) {
        TQMAction action;
        action.Command = ChildText(a, QStringLiteral("command"));
        for (QDomElement p = a.firstChildElement(QStringLiteral("param")); !p.isNull();
             p = p.nextSiblingElement(QStringLiteral("param")))
            action.Params << p.text();
        actions.push_back(std::move(action));
    }
    return actions;
}

// Resource texts end at the first zero byte.
QString ResourceText(const TQMProfileResourceReader& read, const QString& name) {
    QByteArray data = read(name);
    // Everything from the first zero byte on is dropped, e.g. the bytes "abc", zero, "xyz" give
    // "abc".
    const qsizetype zero = data.indexOf('\0');
    if (zero >= 0)
        data.truncate(zero);
    return QString::fromUtf8(data);
}

bool ParseXml(QDomDocument& document, const QString& text) {
    // The cast yields true only when the text parsed as well-formed XML.
    return static_cast<bool>(document.setContent(text));
}

} // namespace

// The texts are used as they stand; a value outside the four enumerators falls through the switch
// and gives an empty string.
QString QMDeviceCategoryId(TQMDeviceCategory category) {
    switch (category) {
    case TQMDeviceCategory::Encoder:
        return QStringLiteral("{19689BF6-C384-48FD-AD51-90E58C79F70B}");
    case TQMDeviceCategory::Crossbar:
        return QStringLiteral("{A799A801-A46D-11D0-A18C-00A02401DCD4}");
    case TQMDeviceCategory::TVTuner:
        return QStringLiteral("{A799A800-A46D-11D0-A18C-00A02401DCD4}");
    case TQMDeviceCategory::TVAudio:
        return QStringLiteral("{A799A802-A46D-11D0-A18C-00A02401DCD4}");
    }
    return {};
}

TQMActionManager::TQMActionManager() {
    // The document starts with an XML declaration; LoadFromXML replaces it on success and clears
    // it on failure.
    Document.appendChild(Document.createProcessingInstruction(QStringLiteral("xml"),
                                                              QStringLiteral("version=\"1.0\"")));
}

bool TQMActionManager::LoadFromXML(const QString& text) {
    MainActions.clear();
    PreviewActions.clear();
    CaptureActions.clear();
    // On failure Document is cleared, so documentElement below is null and every field and all
    // three lists come out empty, which is how a bad text leaves no profile loaded.
    const bool wellFormed = ParseXml(Document, text);
    if (!wellFormed)
        Document.clear();
    const QDomElement root = Document.documentElement();
    ProfileName = ChildText(root, QStringLiteral("profile_name"));
    VideoCaptureDevice = ChildText(root, QStringLiteral("video_capture_device"));
    HardwareEncoder = ChildText(root, QStringLiteral("hardware_encoder"));
    Crossbar = ChildText(root, QStringLiteral("crossbar"));
    TVTuner = ChildText(root, QStringLiteral("tv_tuner"));
    TVAudio = ChildText(root, QStringLiteral("tv_audio"));
    MPEG2VideoDecoder = ChildText(root, QStringLiteral("mpeg2_video_decoder"));
    MainActions = ReadActions(root, QStringLiteral("actions_main"));
    PreviewActions = ReadActions(root, QStringLiteral("actions_preview"));
    CaptureActions = ReadActions(root, QStringLiteral("actions_capture"));
    return wellFormed;
}

void TQMActionManager::RunActions(TQMActionContext& context) {
    // Every command dereferences context.Graph, so without a graph nothing runs at all.
    if (!context.Graph)
        return;
    for (const TQMAction& action : MainActions)
        RunAction(action, context);
    // Capture must be set before the call; it picks which second list runs after the main one.
    for (const TQMAction& action : Capture ? CaptureActions : PreviewActions)
        RunAction(action, context);
}

void TQMActionManager::RunAction(const TQMAction& action, TQMActionContext& context) {
    // Commands are matched case-sensitively; an unknown command falls through every branch and is
    // skipped without error.
    const QString& c = action.Command;
    // Both connect commands use intelligent connect, as the devices' own
    // profiles were written against.
    if (c == QLatin1String("CONNECT_PIN") || c == QLatin1String("CONNECT_PIN_D"))
        ConnectPins(action.Params, context);
    else if (c == QLatin1String("ADD_HW_ENC"))
        AddDevice(TQMDeviceCategory::Encoder, HardwareEncoder, context.HardwareEncoder, context);
    else if (c == QLatin1String("ADD_CROSSBAR"))
        AddDevice(TQMDeviceCategory::Crossbar, Crossbar, context.Crossbar, context);
    else if (c == QLatin1String("ADD_TV_TUNER"))
        AddDevice(TQMDeviceCategory::TVTuner, TVTuner, context.TVTuner, context);
    else if (c == QLatin1String("ADD_TV_AUDIO"))
        AddDevice(TQMDeviceCategory::TVAudio, TVAudio, context.TVAudio, context);
    else if (c == QLatin1String("MPEG_DEMUX_ADD_CONF_ANALOG"))
        MPEGDemuxAddConfAnalog(action.Params, context);
    else if (c == QLatin1String("SET_PIN"))
        SetPin(action.Params, context);
    else if (c == QLatin1String("ADD_FILTER"))
        AddFilter(action.Params, context);
    else if (c == QLatin1String("ADD_DUMP"))
        AddDump(context);
}

namespace {

// Maps a profile role name to its context slot; an unknown role gives null. InfTee and Dump have
// no role name, so commands cannot reach them by role.
TQMActionFilterRef* RoleSlot(const QString& role, TQMActionContext& context) {
    if (role == QLatin1String("VIDEO_CAPTURE"))
        return &context.VideoCapture;
    if (role == QLatin1String("HARDWARE_ENCODER"))
        return &context.HardwareEncoder;
    if (role == QLatin1String("MPEG_DEMUX"))
        return &context.MPEGDemux;
    if (role == QLatin1String("TV_TUNER"))
        return &context.TVTuner;
    if (role == QLatin1String("CROSSBAR"))
        return &context.Crossbar;
    if (role == QLatin1String("TV_AUDIO"))
        return &context.TVAudio;
    return nullptr;
}

TQMActionFilterRef RoleFilter(const QString& role, TQMActionContext& context) {
    const TQMActionFilterRef* slot = RoleSlot(role, context);
    return slot ? *slot : nullptr;
}

} // namespace

// The spec is resolved against name/direction entries built from the pins in enumeration order,
// and the resolved index is then counted among pins of the spec's direction only: with pins [in0,
// out0, in1, out1] and an output spec resolving to 1, the second loop returns out1.
TQMActionPinRef QMFindPin(IQMActionGraph& graph, const TQMActionFilterRef& filter,
                          const QString& spec) {
    if (!filter)
        return nullptr;
    const TQMPinSpec parsed = QMParsePinSpec(spec);
    const std::vector<TQMActionPinInfo> pins = graph.Pins(filter);
    std::vector<TQMPinEntry> entries;
    entries.reserve(pins.size());
    for (const TQMActionPinInfo& pin : pins)
        entries.push_back({pin.Name, pin.Direction});
    const int index = QMResolvePinSpec(parsed, entries);
    if (index < 0)
        return nullptr;
    int count = 0;
    for (const TQMActionPinInfo& pin : pins) {
        if (pin.Direction != parsed.Direction)
            continue;
        if (count++ == index)
            return pin.Pin;
    }
    return nullptr;
}

void TQMActionManager::ConnectPins(const QStringList& params, TQMActionContext& context) {
    // Params are source role, source pin spec, destination role and destination pin spec; a wrong
    // count, an unknown or empty role, or an unresolved pin each end the command without
    // connecting.
    if (params.size() != 4)
        return;
    const TQMActionFilterRef source = RoleFilter(params[0], context);
    const TQMActionFilterRef destination = RoleFilter(params[2], context);
    if (!source || !destination)
        return;
    const TQMActionPinRef output = QMFindPin(*context.Graph, source, params[1]);
    const TQMActionPinRef input = QMFindPin(*context.Graph, destination, params[3]);
    if (!output || !input)
        return;
    context.Graph->Connect(output, input);
}

void TQMActionManager::AddDevice(TQMDeviceCategory category, const QString& name,
                                 TQMActionFilterRef& slot, TQMActionContext& context) {
    // The slot is cleared first, so a device that is not listed leaves it empty rather than
    // holding an earlier filter.
    slot.reset();
    const QStringList names = context.Graph->DeviceNames(category);
    // The last device of that name wins, whatever its letter case.
    for (int i = static_cast<int>(names.size()) - 1; i >= 0; --i) {
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) {
            slot = context.Graph->AddDevice(category, i, name);
            return;
        }
    }
}

void TQMActionManager::MPEGDemuxAddConfAnalog(const QStringList& params,
                                              TQMActionContext& context) {
    // Params are the source role, which must be HARDWARE_ENCODER or VIDEO_CAPTURE, and a pin spec
    // on that filter.
    if (params.size() != 2)
        return;
    TQMActionFilterRef source;
    if (params[0] == QLatin1String("HARDWARE_ENCODER"))
        source = context.HardwareEncoder;
    else if (params[0] == QLatin1String("VIDEO_CAPTURE"))
        source = context.VideoCapture;
    if (!source)
        return;
    // The demultiplexer is added and stored before the pin is looked up, so an unresolved pin
    // still leaves it in the graph and in context.MPEGDemux.
    context.MPEGDemux = context.Graph->AddFilter(QM_CLSID_MPEG2_DEMULTIPLEXER,
                                                 QStringLiteral("MPEG Demultiplexer"));
    if (!context.MPEGDemux)
        return;
    const TQMActionPinRef pin = QMFindPin(*context.Graph, source, params[1]);
    if (!pin)
        return;
    // The context's decoder takes precedence; the profile's decoder is used only when the context
    // has none and its trimmed, upper-cased name is in InstalledFilters, e.g. " Mpeg Video "
    // matches "MPEG VIDEO" but is passed on in its original spelling.
    QString videoDecoder = context.MPEGVideoDecoder;
    if (videoDecoder.isEmpty() && InstalledFilters.contains(MPEG2VideoDecoder.trimmed().toUpper()))
        videoDecoder = MPEG2VideoDecoder;
    context.Graph->SetupMPEG2Demux(context, context.MPEGDemux, pin, videoDecoder,
                                   context.MPEGAudioDecoder);
}

void TQMActionManager::SetPin(const QStringList& params, TQMActionContext& context) {
    // Params are role, pin spec and target; only the demultiplexer, encoder and capture roles are
    // accepted, and a target other than the two analog outputs finds the pin but stores nothing.
    if (params.size() != 3)
        return;
    const QString& role = params[0];
    if (role != QLatin1String("MPEG_DEMUX") && role != QLatin1String("HARDWARE_ENCODER") &&
        role != QLatin1String("VIDEO_CAPTURE"))
        return;
    const TQMActionPinRef pin = QMFindPin(*context.Graph, RoleFilter(role, context), params[1]);
    if (!pin)
        return;
    if (params[2] == QLatin1String("ANALOG_AUDIO_OUT"))
        context.AnalogAudioOut = pin;
    else if (params[2] == QLatin1String("ANALOG_VIDEO_OUT"))
        context.AnalogVideoOut = pin;
}

void TQMActionManager::AddFilter(const QStringList& params, TQMActionContext& context) {
    // Only the exact pair "DS", "[INF_TEE]" adds a filter; any other form does nothing.
    if (params.size() != 2 || params[0] != QLatin1String("DS") ||
        params[1] != QLatin1String("[INF_TEE]"))
        return;
    context.InfTee = context.Graph->AddFilter(QM_CLSID_INF_TEE, QStringLiteral("INF TEE"));
}

void TQMActionManager::AddDump(TQMActionContext& context) {
    // The file name is set only when the filter was created; OutputFileName is whatever the
    // manager holds, which QMRunDeviceProfiles updates only in capture mode.
    context.Dump = context.Graph->AddFilter(QM_CLSID_DUMP, QStringLiteral("Quillmoor Dump"));
    if (context.Dump)
        context.Graph->SetFileName(context.Dump, OutputFileName);
}

QByteArray QMReadProfileResource(const QString& name) {
    // Profiles are read from the Qt resource prefix ":/XML/"; a missing resource gives an empty
    // array, which ResourceText turns into an empty string.
    QFile file(QStringLiteral(":/XML/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

std::vector<TQMDeviceProfile> QMLoadDeviceProfiles(const TQMProfileResourceReader& read) {
    std::vector<TQMDeviceProfile> profiles;
    QDomDocument info;
    if (!ParseXml(info, ResourceText(read, QStringLiteral("INFO"))))
        return profiles;
    // The count is trimmed before conversion, so " 3 " gives 3; a count of zero or less makes the
    // loop below run no times.
    bool ok = false;
    const int count =
        ChildText(info.documentElement(), QStringLiteral("count")).trimmed().toInt(&ok);
    if (!ok)
        return profiles;
    for (int i = 1; i <= count; ++i) {
        const QString text = ResourceText(read, QStringLiteral("PROFILE_%1").arg(i));
        // A count beyond the profiles carried ends the catalogue, so a wrong
        // count cannot keep the engine looking.
        if (text.isEmpty())
            break;
        QDomDocument document;
        // A profile that does not parse is skipped, but the ones after it are still read.
        if (!ParseXml(document, text))
            continue;
        const QDomElement root = document.documentElement();
        // The whole text is kept so that each run can reparse it with LoadFromXML.
        profiles.push_back({ChildText(root, QStringLiteral("profile_name")),
                            ChildText(root, QStringLiteral("video_capture_device")), text});
    }
    return profiles;
}

int QMRunDeviceProfiles(TQMActionManager& manager, const std::vector<TQMDeviceProfile>& profiles,
                        const QString& deviceName, bool videoCaptureMode,
                        const QString& outputFileName, TQMActionContext& context) {
    int ran = 0;
    for (const TQMDeviceProfile& profile : profiles) {
        // The match is exact and case-sensitive, unlike the device lookup in AddDevice.
        if (profile.VideoCaptureDevice != deviceName)
            continue;
        manager.Capture = videoCaptureMode;
        if (videoCaptureMode)
            manager.OutputFileName = outputFileName;
        // Each profile replaces the previous one in the manager, but the context's slots carry
        // over, so a later profile sees the filters an earlier one added.
        manager.LoadFromXML(profile.Text);
        manager.RunActions(context);
        ++ran;
    }
    return ran;
}
