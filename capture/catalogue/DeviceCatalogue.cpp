/*
 * Lists GStreamer devices of a category by asking a new device monitor, filtered by the category's
 * device class, and binds a device by its display name. Each call builds a fresh monitor and list,
 * so the result reflects the machine at that moment, and FindDevice and BindDevice rescan instead
 * of reusing an earlier list.
 */
#include "catalogue/DeviceCatalogue.h"

#include "graph/GstInit.h"

namespace tandrel::catalogue {

using namespace tandrel::gst;

const char* DeviceClassOf(DeviceCategory category) {
    switch (category) {
    case DeviceCategory::VideoInput:
        return "Video/Source";
    case DeviceCategory::AudioInput:
        return "Audio/Source";
    case DeviceCategory::AudioRenderer:
        return "Audio/Sink";
    case DeviceCategory::TvTuner:
        return "Video/Tuner";
    case DeviceCategory::Crossbar:
        return "Video/Crossbar";
    case DeviceCategory::TvAudio:
        return "Audio/Tuner";
    case DeviceCategory::Encoder:
        return "Video/Encoder";
    }
    // Reached only for a value outside the enum; an empty class is returned.
    return "";
}

std::vector<DeviceEntry> EnumDevices(DeviceCategory category) {
    EnsureInit();
    std::vector<DeviceEntry> out;
    // A new monitor is not floating: it is ours to drop.
    auto monitor = Ref<GstDeviceMonitor>::adopt(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), DeviceClassOf(category), nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    for (GList* l = devices; l; l = l->next) {
        // The returned list holds a reference to each device; adopting takes it over, so
        // g_list_free below frees only the list cells.
        auto device = DeviceRef::adopt(GST_DEVICE(l->data));
        GCharPtr name(gst_device_get_display_name(device.get()));
        out.push_back({QString::fromUtf8(name.get()), std::move(device)});
    }
    g_list_free(devices);
    return out;
}

QStringList DeviceNames(DeviceCategory category) {
    QStringList names;
    for (const DeviceEntry& e : EnumDevices(category))
        names << e.friendlyName;
    return names;
}

DeviceRef FindDevice(DeviceCategory category, const QString& friendlyName) {
    DeviceRef found;
    // The loop runs to the end instead of stopping at a match, which is how the last device of
    // that name wins.
    for (DeviceEntry& e : EnumDevices(category)) {
        if (e.friendlyName.compare(friendlyName, Qt::CaseInsensitive) == 0)
            found = std::move(e.device);
    }
    return found;
}

ElementRef BindDevice(DeviceCategory category, const QString& friendlyName) {
    DeviceRef device = FindDevice(category, friendlyName);
    if (!device)
        return {};
    // The element is named by GStreamer; sink takes over its floating reference.
    return ElementRef::sink(gst_device_create_element(device.get(), nullptr));
}

} // namespace tandrel::catalogue
