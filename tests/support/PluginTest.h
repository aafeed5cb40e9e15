#pragma once
// What the tests of our GStreamer elements share: owners for the references
// they hold, and a fixture base that points GStreamer at the build's plugins
// (TANDREL_PLUGIN_PATH) before it starts.

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace plugin_test {

struct HarnessFree {
    void operator()(GstHarness* h) const { gst_harness_teardown(h); }
};
using Harness = std::unique_ptr<GstHarness, HarnessFree>;
struct BufferUnref {
    void operator()(GstBuffer* b) const { gst_buffer_unref(b); }
};
using Buffer = std::unique_ptr<GstBuffer, BufferUnref>;
struct CapsUnref {
    void operator()(GstCaps* c) const { gst_caps_unref(c); }
};
using Caps = std::unique_ptr<GstCaps, CapsUnref>;
struct ObjectUnref {
    void operator()(gpointer o) const { gst_object_unref(o); }
};
template <class T> using Ref = std::unique_ptr<T, ObjectUnref>;

inline void StartGStreamerWithOurPlugins() {
    if (const char* dir = std::getenv("TANDREL_PLUGIN_PATH"))
        g_setenv("GST_PLUGIN_PATH", dir, TRUE);
    gst_init(nullptr, nullptr);
}

class PluginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartGStreamerWithOurPlugins(); }
};

} // namespace plugin_test
