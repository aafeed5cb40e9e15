// Devices by category, as GStreamer's device monitor lists them; bound by
// friendly name.
#pragma once

#include "graph/GstRef.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tandrel::catalogue {

enum class DeviceCategory {
    VideoInput,
    AudioInput,
    AudioRenderer,
    TvTuner,
    Crossbar,
    TvAudio,
    Encoder, // hardware encoders of capture cards
};

// The device classes the monitor filters a category by.
const char* DeviceClassOf(DeviceCategory category);

struct DeviceEntry {
    QString friendlyName;
    gst::DeviceRef device;
};

// Devices of a category in the monitor's order.
std::vector<DeviceEntry> EnumDevices(DeviceCategory category);
QStringList DeviceNames(DeviceCategory category);
// The device of that friendly name, compared without regard to case; the last
// match wins. Empty when the category lists no such name.
gst::DeviceRef FindDevice(DeviceCategory category, const QString& friendlyName);
// Makes the device's element; empty when the device is missing or fails.
gst::ElementRef BindDevice(DeviceCategory category, const QString& friendlyName);

} // namespace tandrel::catalogue
