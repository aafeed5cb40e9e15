// Fake capture hardware for tests and demonstrations: a webcam with several
// formats, cameras with fixed and narrow frame-rate ranges, a DV camcorder, an
// MPEG tape deck, two cameras misnamed as DV devices, a microphone with two
// input lines, speakers, and the TV-capture parts the shipped device profiles
// name. Devices are listed only when TANDREL_TEST_DEVICES is set (and not
// "0"), so an installed plugin stays silent in ordinary use.
#include <gst/gst.h>

#include <cstring>
#include <initializer_list>

namespace {

// One pad that the device's bin exposes: a ghost pad named pin, targeting the named pad of an
// inner element. A pad name containing "%" is a template, so CreateElement requests a new pad from
// it rather than looking up a static one.
struct Ghost {
    const char* pin;     // the pad name the engine sees
    const char* element; // element inside the bin
    const char* pad;     // its pad; a "%" name is requested
};

// A capsfilter inside the bin and the caps it is set to, so the element can only negotiate formats
// from the device's advertised list.
struct ElementCaps {
    const char* element;
    const char* caps;
};

// One listed device; its position in kDevices is the index that each device object keeps and that
// CreateElement uses to find its bin description.
struct DeviceDef {
    const char* name;
    const char* klass;
    const char* caps;        // what the device offers (its format list)
    const char* description; // the bin behind it
    std::initializer_list<ElementCaps> elementCaps;
    std::initializer_list<Ghost> ghosts;
    std::initializer_list<const char*> ports; // input lines
};

// Four formats, each with a 5 to 30 frames-per-second range, used both as the caps the device
// offers and as the caps forced on its bin's capsfilter.
const char* const kWebcamCaps =
    "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
    "framerate=(fraction)[ 5/1, 30/1 ]; "
    "video/x-raw, format=(string)YUY2, width=(int)320, height=(int)240, "
    "framerate=(fraction)[ 5/1, 30/1 ]; "
    "video/x-raw, format=(string)I420, width=(int)640, height=(int)480, "
    "framerate=(fraction)[ 5/1, 30/1 ]; "
    "video/x-raw, format=(string)I420, width=(int)1280, height=(int)720, "
    "framerate=(fraction)[ 5/1, 30/1 ]";
// Only a fixed 30/1 rate, so a request for any other rate cannot negotiate.
const char* const kCamera30Caps =
    "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
    "framerate=(fraction)30/1; "
    "video/x-raw, format=(string)YUY2, width=(int)1280, height=(int)720, "
    "framerate=(fraction)30/1";
// A single format whose rate must lie between 15/1 and 25/1.
const char* const kCamera1525Caps =
    "video/x-raw, format=(string)I420, width=(int)352, height=(int)288, "
    "framerate=(fraction)[ 15/1, 25/1 ]";
// Two formats, so a consumer can pick stereo at 44100 or mono at 22050.
const char* const kMicCaps = "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, "
                             "rate=(int)44100, channels=(int)2; "
                             "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, "
                             "rate=(int)22050, channels=(int)1";
const char* const kAnalogVideoCaps = "video/x-raw, format=(string)I420, width=(int)352, "
                                     "height=(int)240, framerate=(fraction)30000/1001";
const char* const kAnalogAudioCaps = "audio/x-raw, format=(string)S16LE, "
                                     "layout=(string)interleaved, rate=(int)48000, channels=(int)2";
const char* const kMpegPsCaps = "video/mpeg, mpegversion=(int)2, systemstream=(boolean)true";

// Shared by several cameras; each sets its own caps on c, so one description yields different
// format lists.
const char* const kWebcamBin = "videotestsrc name=v is-live=true pattern=ball ! capsfilter name=c";
// Two unlinked chains in one bin, picture through cv and sound through ca, each ghosted as a
// separate output.
const char* const kTunerBin = "videotestsrc is-live=true pattern=snow ! capsfilter name=cv "
                              "audiotestsrc is-live=true wave=pink-noise volume=0.2 ! "
                              "capsfilter name=ca";
const char* const kTvAudioBin = "identity name=i";
// Two independent selectors, one for video and one for audio, whose sink pads are requested one
// per input pin and whose chosen input leaves through the identity after it.
const char* const kCrossbarBin = "input-selector name=vs ! identity name=vo "
                                 "input-selector name=as ! identity name=ao";
// Each tee keeps running with some outputs unlinked; the video tee feeds q1 and q2, the audio tee
// feeds q3, and the tee sinks are ghosted as the inputs.
const char* const kCaptureBin =
    "tee name=vt allow-not-linked=true tee name=at allow-not-linked=true "
    "vt. ! queue name=q1 vt. ! queue name=q2 at. ! queue name=q3";
// The audio branch ends in "m.", which links it into the same program-stream muxer as the video
// branch.
const char* const kEncoderBin =
    "videoconvert name=vc ! video/x-raw,format=I420 ! mpeg2enc format=3 ! "
    "mpegpsmux name=m audioconvert name=ac ! audioresample ! "
    "avenc_mp2 ! m.";
// One test picture is split by the tee: q1 carries it raw and the other branch encodes it, so the
// device has both a raw and an MPEG output.
const char* const kMpegDeviceBin =
    "videotestsrc is-live=true pattern=smpte ! capsfilter name=c ! tee name=t "
    "allow-not-linked=true t. ! queue name=q1 t. ! queue ! videoconvert ! video/x-raw,format=I420 "
    "! "
    "mpeg2enc format=3 ! mpegpsmux name=m";
// A camcorder on its DV link: interleaved PAL DV with 48 kHz sound.
const char* const kDvCaps = "video/x-dv, systemstream=(boolean)true, width=(int)720, "
                            "height=(int)576, framerate=(fraction)25/1";
// RestampDvVideo finds the DV encoder by the name dvenc and restamps its output before avmux_dv
// combines it with the sound.
const char* const kDvCamcorderBin =
    "videotestsrc is-live=true pattern=ball ! "
    "video/x-raw,format=I420,width=720,height=576,framerate=25/1 ! "
    "avenc_dvvideo name=dvenc ! queue ! avmux_dv name=m audiotestsrc is-live=true volume=0.3 ! "
    "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=2 ! queue ! m.";
// A tape deck playing an MPEG-2 program stream with MPEG-1 layer 2 sound;
// pictures without look-ahead so its first frames come at once.
const char* const kTapeCaps = "video/mpeg, mpegversion=(int)2, systemstream=(boolean)true";
// As with the camcorder, no capsfilter entry is listed for this bin, so kTapeCaps is only what the
// device advertises and is set on no element.
const char* const kTapeDeckBin =
    "videotestsrc is-live=true pattern=smpte ! "
    "video/x-raw,format=I420,width=352,height=288,framerate=25/1 ! "
    "mpeg2enc format=3 b-per-refframe=0 min-gop-size=1 max-gop-size=1 ! queue ! mpegpsmux name=m "
    "audiotestsrc is-live=true volume=0.3 ! "
    "audio/x-raw,format=S16LE,rate=48000,channels=2 ! avenc_mp2 ! queue ! m.";

// Probe lists these in table order and each device stores its index here, so an entry's position
// ties a device object to its bin. Only the microphone has ports, so it is the only device given a
// "ports" property.
const DeviceDef kDevices[] = {
    {"Tandrel Test Webcam",
     "Video/Source",
     kWebcamCaps,
     kWebcamBin,
     {{"c", kWebcamCaps}},
     {{"Capture", "c", "src"}},
     {}},
    {"Tandrel Test Camera 30",
     "Video/Source",
     kCamera30Caps,
     kWebcamBin,
     {{"c", kCamera30Caps}},
     {{"Capture", "c", "src"}},
     {}},
    {"Tandrel Test Camera 15-25",
     "Video/Source",
     kCamera1525Caps,
     kWebcamBin,
     {{"c", kCamera1525Caps}},
     {{"Capture", "c", "src"}},
     {}},
    {"Tandrel Test Camcorder (DV)",
     "Video/Source",
     kDvCaps,
     kDvCamcorderBin,
     {},
     {{"DV A/V Out", "m", "src"}},
     {}},
    {"Tandrel Test Tape Deck (DV/MPEG/Tape Device)",
     "Video/Source",
     kTapeCaps,
     kTapeDeckBin,
     {},
     {{"MPEG Out", "m", "src"}},
     {}},
    // Named as DV devices but sending plain video, as a wrongly named driver does.
    {"Tandrel Test Misnamed Camera (DV)",
     "Video/Source",
     kCamera30Caps,
     kWebcamBin,
     {{"c", kCamera30Caps}},
     {{"Capture", "c", "src"}},
     {}},
    {"Tandrel Test Misnamed Camera (DV/MPEG/Tape Device)",
     "Video/Source",
     kCamera30Caps,
     kWebcamBin,
     {{"c", kCamera30Caps}},
     {{"Capture", "c", "src"}},
     {}},
    {"Tandrel Test Microphone",
     "Audio/Source",
     kMicCaps,
     "audiotestsrc name=a is-live=true volume=0.3 ! capsfilter name=c",
     {{"c", kMicCaps}},
     {{"Capture", "c", "src"}},
     {"Microphone", "Line In"}},
    {"Tandrel Test Speakers",
     "Audio/Sink",
     "audio/x-raw",
     "fakesink name=s sync=true",
     {},
     {{"Audio Input pin (rendered)", "s", "sink"}},
     {}},
    // The parts of the two shipped TV-capture device profiles.
    {"AVerMedia USB Analog Capture",
     "Video/Source",
     kAnalogVideoCaps,
     kCaptureBin,
     {},
     {{"Video In", "vt", "sink"},
      {"Audio In", "at", "sink"},
      {"Capture", "q1", "src"},
      {"Output2", "q2", "src"},
      {"Output3", "q3", "src"}},
     {}},
    {"AVerMedia USB Analog Encoder",
     "Video/Encoder",
     kMpegPsCaps,
     kEncoderBin,
     {},
     {{"Input0", "vc", "sink"}, {"Input1", "ac", "sink"}, {"Output2", "m", "src"}},
     {}},
    {"AVerMedia USB Analog Crossbar",
     "Video/Crossbar",
     "ANY",
     kCrossbarBin,
     {},
     {{"Video Tuner In", "vs", "sink_%u"},
      {"Video Composite In", "vs", "sink_%u"},
      {"Audio Line In", "as", "sink_%u"},
      {"Audio Tuner In", "as", "sink_%u"},
      {"Video Decoder Out", "vo", "src"},
      {"Audio Decoder Out", "ao", "src"}},
     {}},
    {"AVerMedia USB Analog TVTuner",
     "Video/Tuner",
     kAnalogVideoCaps,
     kTunerBin,
     {{"cv", kAnalogVideoCaps}, {"ca", kAnalogAudioCaps}},
     {{"Analog Video", "cv", "src"}, {"Analog Audio", "ca", "src"}},
     {}},
    {"AVerMedia USB Analog TVAudio",
     "Audio/Tuner",
     "audio/x-raw",
     kTvAudioBin,
     {},
     {{"TVAudio In", "i", "sink"}, {"TVAudio Out", "i", "src"}},
     {}},
    {"V-One Bali Device",
     "Video/Source",
     kAnalogVideoCaps,
     kMpegDeviceBin,
     {{"c", kAnalogVideoCaps}},
     {{"Capture", "q1", "src"}, {"MPEG Out", "m", "src"}},
     {}},
    {"V-One Bali Crossbar",
     "Video/Crossbar",
     "ANY",
     kCrossbarBin,
     {},
     {{"Video Tuner In", "vs", "sink_%u"},
      {"Video Composite In", "vs", "sink_%u"},
      {"Audio Line In", "as", "sink_%u"},
      {"Audio Tuner In", "as", "sink_%u"},
      {"Video Decoder Out", "vo", "src"},
      {"Audio Decoder Out", "ao", "src"}},
     {}},
    {"V-One Bali TvTuner",
     "Video/Tuner",
     kAnalogVideoCaps,
     kTunerBin,
     {{"cv", kAnalogVideoCaps}, {"ca", kAnalogAudioCaps}},
     {{"Analog Video", "cv", "src"}, {"Analog Audio", "ca", "src"}},
     {}},
    {"V-One Bali TvAudio",
     "Audio/Tuner",
     "audio/x-raw",
     kTvAudioBin,
     {},
     {{"TVAudio In", "i", "sink"}, {"TVAudio Out", "i", "src"}},
     {}},
};

// ---- the device -----------------------------------------------------------

struct TandrelTestDevice {
    // Must stay first, so that the casts between the GObject types and this struct line up.
    GstDevice parent;
    // Index into kDevices, set by NewDevice after construction; init leaves it 0.
    guint index;
    // Owned copy of the selected input line, or null for devices with no ports; it is freed when
    // replaced and in Finalize.
    gchar* activePort;
};
struct TandrelTestDeviceClass {
    GstDeviceClass parent_class;
};

// GObject property ids must be nonzero, so PROP_0 only fills the first place.
enum { PROP_0, PROP_ACTIVE_PORT };

GType tandrel_test_device_get_type();
// Also defines tandrel_test_device_parent_class, which Finalize chains up to, and requires the
// init and class_init functions.
G_DEFINE_TYPE(TandrelTestDevice, tandrel_test_device, GST_TYPE_DEVICE)

void tandrel_test_device_init(TandrelTestDevice* self) {
    self->index = 0;
    self->activePort = nullptr;
}

// Parses a caps string and sets it as the element's "caps" property, then drops the reference the
// parse returned, since the property keeps its own.
void SetCaps(GstElement* e, const char* caps) {
    GstCaps* c = gst_caps_from_string(caps);
    g_object_set(e, "caps", c, nullptr);
    gst_caps_unref(c);
}

// The video encoder shifts its segment by 1000 hours, which the DV muxer
// compares with the sound's timestamps as they are; hand its frames on in
// running time instead.
GstPadProbeReturn ToRunningTime(GstPad*, GstPadProbeInfo* info, gpointer data) {
    // The segment belongs to the probe and is freed with it; it remembers the encoder's last
    // segment so that later buffers can be converted against it.
    auto* segment = static_cast<GstSegment*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            // Keep the original segment for the buffer conversion, then send a default time
            // segment downstream, which matches timestamps that are already in running time.
            gst_event_copy_segment(event, segment);
            GstSegment plain;
            gst_segment_init(&plain, GST_FORMAT_TIME);
            gst_event_unref(event);
            GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_segment(&plain);
        }
        return GST_PAD_PROBE_OK;
    }
    // The probe is registered only for buffers and downstream events, so anything that is not an
    // event is a buffer, made writable before its timestamps change. For example, with a segment
    // starting at 1000 hours and base 0, a PTS of 1000 h 40 ms becomes 40 ms; a missing timestamp
    // stays missing.
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_BUFFER_PTS(buffer) =
        gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    GST_BUFFER_DTS(buffer) =
        gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_DTS(buffer));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// Only the camcorder bin has an element named dvenc, so every other bin returns at once. The
// segment starts as an empty time segment and is freed by gst_segment_free when the probe goes.
void RestampDvVideo(GstElement* bin) {
    GstElement* encoder = gst_bin_get_by_name(GST_BIN(bin), "dvenc");
    if (!encoder)
        return;
    GstPad* src = gst_element_get_static_pad(encoder, "src");
    GstSegment* segment = gst_segment_new();
    gst_segment_init(segment, GST_FORMAT_TIME);
    gst_pad_add_probe(src,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      ToRunningTime, segment, reinterpret_cast<GDestroyNotify>(gst_segment_free));
    gst_object_unref(src);
    gst_object_unref(encoder);
}

// Builds the bin for the device's table entry. It parses the description without ghosting unlinked
// pads, applies caps, adds only the listed ghost pads, then applies the per-device settings below.
// It returns null with a warning if parsing fails.
GstElement* CreateElement(GstDevice* device, const gchar* name) {
    auto* self = reinterpret_cast<TandrelTestDevice*>(device);
    const DeviceDef& def = kDevices[self->index];
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(def.description, FALSE, &error);
    if (!bin) {
        GST_WARNING("cannot build %s: %s", def.name, error ? error->message : "?");
        g_clear_error(&error);
        return nullptr;
    }
    // Parsing can succeed and still leave an error set, so the error is cleared either way.
    g_clear_error(&error);
    for (const ElementCaps& ec : def.elementCaps) {
        GstElement* e = gst_bin_get_by_name(GST_BIN(bin), ec.element);
        SetCaps(e, ec.caps);
        gst_object_unref(e);
    }
    for (const Ghost& g : def.ghosts) {
        GstElement* e = gst_bin_get_by_name(GST_BIN(bin), g.element);
        // Template names are requested in table order, so on as the crossbar's "Audio Line In"
        // gets sink_0 and "Audio Tuner In" gets sink_1.
        GstPad* pad = strchr(g.pad, '%') ? gst_element_request_pad_simple(e, g.pad)
                                         : gst_element_get_static_pad(e, g.pad);
        gst_element_add_pad(bin, gst_ghost_pad_new(g.pin, pad));
        gst_object_unref(pad);
        gst_object_unref(e);
    }
    RestampDvVideo(bin);
    // A crossbar routes the tuner's picture and sound by default.
    GstElement* vs = gst_bin_get_by_name(GST_BIN(bin), "vs");
    GstElement* as = gst_bin_get_by_name(GST_BIN(bin), "as");
    // Only the crossbar bins have both selectors. The audio one is pointed at sink_1, which the
    // ghost loop gave to "Audio Tuner In", while the video selector is left as it is.
    if (vs && as) {
        GstPad* tunerAudio = gst_element_get_static_pad(as, "sink_1");
        g_object_set(as, "active-pad", tunerAudio, nullptr);
        gst_object_unref(tunerAudio);
    }
    if (vs)
        gst_object_unref(vs);
    if (as)
        gst_object_unref(as);
    // Each input line of the microphone sounds different.
    if (GstElement* a = gst_bin_get_by_name(GST_BIN(bin), "a")) {
        // active-port defaults to the first listed line, "Microphone", which gives a sine; set to
        // "Line In" before the element is created, it gives ticks. The wave is passed by name
        // because it is an enum property.
        const bool lineIn = self->activePort && g_str_equal(self->activePort, "Line In");
        gst_util_set_object_arg(G_OBJECT(a), "wave", lineIn ? "ticks" : "sine");
        gst_object_unref(a);
    }
    // With no name given, the bin keeps its default name.
    if (name)
        gst_object_set_name(GST_OBJECT(bin), name);
    return bin;
}

// Replacing the port frees the old string first; a null value leaves no port, which CreateElement
// treats as not "Line In".
void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    auto* self = reinterpret_cast<TandrelTestDevice*>(object);
    if (id == PROP_ACTIVE_PORT) {
        g_free(self->activePort);
        self->activePort = g_value_dup_string(value);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    auto* self = reinterpret_cast<TandrelTestDevice*>(object);
    if (id == PROP_ACTIVE_PORT)
        g_value_set_string(value, self->activePort);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void Finalize(GObject* object) {
    g_free(reinterpret_cast<TandrelTestDevice*>(object)->activePort);
    G_OBJECT_CLASS(tandrel_test_device_parent_class)->finalize(object);
}

void tandrel_test_device_class_init(TandrelTestDeviceClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    objectClass->finalize = Finalize;
    GST_DEVICE_CLASS(klass)->create_element = CreateElement;
    g_object_class_install_property(
        objectClass, PROP_ACTIVE_PORT,
        g_param_spec_string("active-port", "Active port", "The input line in use", nullptr,
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
}

// Creates the object for entry index. "properties" always carries device.api, and carries a
// "ports" list of the entry's input lines only when it has any. The caller gets a floating
// reference, which Probe sinks.
GstDevice* NewDevice(guint index) {
    const DeviceDef& def = kDevices[index];
    GstStructure* props = gst_structure_new("tandrel-test-device", "device.api", G_TYPE_STRING,
                                            "tandrel-test", nullptr);
    if (def.ports.size() > 0) {
        GValue list = G_VALUE_INIT;
        g_value_init(&list, GST_TYPE_LIST);
        for (const char* port : def.ports) {
            GValue v = G_VALUE_INIT;
            g_value_init(&v, G_TYPE_STRING);
            g_value_set_string(&v, port);
            // The value is handed to the list and the list to the structure, so neither is unset
            // here.
            gst_value_list_append_and_take_value(&list, &v);
        }
        gst_structure_take_value(props, "ports", &list);
    }
    GstCaps* caps = gst_caps_from_string(def.caps);
    auto* device = static_cast<TandrelTestDevice*>(
        g_object_new(tandrel_test_device_get_type(), "display-name", def.name, "device-class",
                     def.klass, "caps", caps, "properties", props, nullptr));
    device->index = index;
    // The first port becomes the default line, matching the first entry of the "ports" list.
    if (def.ports.size() > 0)
        device->activePort = g_strdup(*def.ports.begin());
    gst_caps_unref(caps);
    gst_structure_free(props);
    return GST_DEVICE(device);
}

// ---- the provider ---------------------------------------------------------

struct TandrelTestDeviceProvider {
    GstDeviceProvider parent;
};
struct TandrelTestDeviceProviderClass {
    GstDeviceProviderClass parent_class;
};

GType tandrel_test_device_provider_get_type();
G_DEFINE_TYPE(TandrelTestDeviceProvider, tandrel_test_device_provider, GST_TYPE_DEVICE_PROVIDER)

void tandrel_test_device_provider_init(TandrelTestDeviceProvider*) {}

// An unset, empty or exactly "0" value disables the devices; any other value, even "00" or
// "false", enables them.
bool Enabled() {
    const char* v = g_getenv("TANDREL_TEST_DEVICES");
    return v && *v && !g_str_equal(v, "0");
}

// Returns nothing when disabled, otherwise one device per kDevices entry in table order; ref_sink
// turns each floating reference into one the list owns.
GList* Probe(GstDeviceProvider*) {
    GList* devices = nullptr;
    if (!Enabled())
        return nullptr;
    for (guint i = 0; i < G_N_ELEMENTS(kDevices); ++i)
        devices = g_list_append(devices, gst_object_ref_sink(NewDevice(i)));
    return devices;
}

void tandrel_test_device_provider_class_init(TandrelTestDeviceProviderClass* klass) {
    GstDeviceProviderClass* dp = GST_DEVICE_PROVIDER_CLASS(klass);
    dp->probe = Probe;
    gst_device_provider_class_set_static_metadata(
        dp, "Tandrel test devices", "Source/Sink/Video/Audio/Tuner/Crossbar/Encoder",
        "Fake cameras, microphones, speakers and TV-capture parts for tests",
        "Tandrel Recorder developers");
}

gboolean PluginInit(GstPlugin* plugin) {
    return gst_device_provider_register(plugin, "tandreltestdeviceprovider", GST_RANK_MARGINAL,
                                        tandrel_test_device_provider_get_type());
}

} // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tandreltestdevices,
                  "Fake capture devices for Tandrel Recorder tests", PluginInit, VERSION, "LGPL",
                  "tandrel", "https://example.invalid/tandrel")
