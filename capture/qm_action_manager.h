#pragma once
// Device profiles: XML documents, carried as resources, that tell how to wire
// the extra filters (crossbar, TV tuner, TV audio, hardware encoder, MPEG-2
// demultiplexer) of particular capture devices, and the interpreter that runs
// their actions on the graph being built.

#include "qm_pin_spec.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The graph layer's filters and pins as the interpreter holds them; the graph
// layer derives its own handles from these and casts them back.
class TQMActionFilter {
public:
    virtual ~TQMActionFilter() = default;
};
class TQMActionPin {
public:
    virtual ~TQMActionPin() = default;
};
using TQMActionFilterRef = std::shared_ptr<TQMActionFilter>;
using TQMActionPinRef = std::shared_ptr<TQMActionPin>;

struct TQMActionPinInfo {
    TQMActionPinRef Pin;
    QString Name;
    TQMPinDirection Direction;
};

// Device categories the profile commands add devices from.
enum class TQMDeviceCategory { Encoder, Crossbar, TVTuner, TVAudio };

// The category's class identifier text, as the filter catalogue keys it.
QString QMDeviceCategoryId(TQMDeviceCategory category);

// Class identifiers of the filters the commands create.
inline const QString QM_CLSID_INF_TEE = QStringLiteral("{F8388A40-D5BB-11D0-BE5A-0080C706568E}");
inline const QString QM_CLSID_DUMP = QStringLiteral("{24672300-3426-4853-9901-1E156FE2212D}");
inline const QString QM_CLSID_MPEG2_DEMULTIPLEXER =
    QStringLiteral("{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}");

struct TQMActionContext;

// What the interpreter needs from the graph it builds. Results the commands
// do not examine are still returned so the graph layer can log them.
class IQMActionGraph {
public:
    virtual ~IQMActionGraph() = default;
    // Friendly names of the category's devices, in enumeration order.
    virtual QStringList DeviceNames(TQMDeviceCategory category) = 0;
    // Binds the index-th device of the category and adds it under `name`;
    // null when it cannot be made.
    virtual TQMActionFilterRef AddDevice(TQMDeviceCategory category, int index,
                                         const QString& name) = 0;
    // Creates the filter of a class identifier and adds it under `name`; null
    // when it cannot be created.
    virtual TQMActionFilterRef AddFilter(const QString& clsid, const QString& name) = 0;
    // The filter's pins in enumeration order.
    virtual std::vector<TQMActionPinInfo> Pins(const TQMActionFilterRef& filter) = 0;
    // Intelligent connect (converters may be inserted).
    virtual bool Connect(const TQMActionPinRef& output, const TQMActionPinRef& input) = 0;
    // The file a file-writing filter writes to.
    virtual bool SetFileName(const TQMActionFilterRef& filter, const QString& fileName) = 0;
    // Joins `source` to the demultiplexer and sets up its outputs and decoders,
    // filling the context's analog output pins and decoder filters. Returns 0
    // or an error table code.
    virtual int SetupMPEG2Demux(TQMActionContext& context, const TQMActionFilterRef& demux,
                                const TQMActionPinRef& source, const QString& videoDecoder,
                                const QString& audioDecoder) = 0;
};

// The graph and the device's slots the actions read and fill; the capture
// engine keeps the slots after the run.
struct TQMActionContext {
    IQMActionGraph* Graph = nullptr;

    TQMActionFilterRef VideoCapture;
    TQMActionFilterRef HardwareEncoder;
    TQMActionFilterRef MPEGDemux;
    TQMActionFilterRef TVTuner;
    TQMActionFilterRef Crossbar;
    TQMActionFilterRef TVAudio;
    TQMActionFilterRef InfTee;
    TQMActionFilterRef Dump;

    TQMActionPinRef AnalogAudioOut;
    TQMActionPinRef AnalogVideoOut;

    // Passed through to the MPEG-2 set-up.
    QString MPEGAudioDecoder;
    QString MPEGVideoDecoder;
    TQMActionFilterRef VideoDecoder;
    TQMActionFilterRef AudioDecoder;
    TQMActionFilterRef AVIDecompressor;
    TQMActionFilterRef VIHConverter;
};

struct TQMAction {
    QString Command;
    QStringList Params;
};

class TQMActionManager {
public:
    TQMActionManager();

    // Replaces the loaded profile with the document in `text`. A text that is
    // not well-formed XML leaves no profile loaded and returns false.
    bool LoadFromXML(const QString& text);

    // Runs the main actions, then the capture or the preview actions. A
    // failed action does nothing and the run goes on.
    void RunActions(TQMActionContext& context);

    QDomDocument Document;
    std::vector<TQMAction> MainActions;
    std::vector<TQMAction> PreviewActions;
    std::vector<TQMAction> CaptureActions;
    QString ProfileName;
    QString VideoCaptureDevice;
    QString HardwareEncoder;
    QString Crossbar;
    // Upper-case, trimmed friendly names of every filter the engine knows.
    QStringList InstalledFilters;
    QString MPEG2VideoDecoder;
    QString TVTuner;
    QString TVAudio;
    bool Capture = false;
    QString OutputFileName;

private:
    void RunAction(const TQMAction& action, TQMActionContext& context);
    void ConnectPins(const QStringList& params, TQMActionContext& context);
    void AddDevice(TQMDeviceCategory category, const QString& name, TQMActionFilterRef& slot,
                   TQMActionContext& context);
    void MPEGDemuxAddConfAnalog(const QStringList& params, TQMActionContext& context);
    void SetPin(const QStringList& params, TQMActionContext& context);
    void AddFilter(const QStringList& params, TQMActionContext& context);
    void AddDump(TQMActionContext& context);
};

// The pin a spec picks on a filter; null when there is none.
TQMActionPinRef QMFindPin(IQMActionGraph& graph, const TQMActionFilterRef& filter,
                          const QString& spec);

// One catalogue entry.
struct TQMDeviceProfile {
    QString ProfileName;
    QString VideoCaptureDevice;
    QString Text;
};

// Reads a catalogue resource by name ("INFO", "PROFILE_1", ...) as text up to
// the first zero byte; empty when there is no such resource.
using TQMProfileResourceReader = std::function<QByteArray(const QString& name)>;
QByteArray QMReadProfileResource(const QString& name);

// The catalogue: "INFO" gives the count n, then "PROFILE_1" to "PROFILE_n".
// A count that is not a number gives no profiles; a profile that is missing
// or not well-formed is left out.
std::vector<TQMDeviceProfile>
QMLoadDeviceProfiles(const TQMProfileResourceReader& read = QMReadProfileResource);

// Runs every profile of the catalogue, in order, whose device name equals
// `deviceName` exactly. Returns how many ran; with none the engine does its
// own device set-up.
int QMRunDeviceProfiles(TQMActionManager& manager, const std::vector<TQMDeviceProfile>& profiles,
                        const QString& deviceName, bool videoCaptureMode,
                        const QString& outputFileName, TQMActionContext& context);
