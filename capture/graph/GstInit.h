// One place that starts GStreamer for the whole program.
#pragma once

#include <QString>

namespace tandrel::gst {

// Starts GStreamer once and puts our own plugin folder on its registry: the
// folder named by TANDREL_PLUGIN_PATH, else <exe dir>/../lib/tandrel/gstreamer-1.0.
// Safe to call from any thread, any number of times.
void EnsureInit();

// The plugin folder EnsureInit scanned (empty when none was found).
QString PluginDir();

} // namespace tandrel::gst
