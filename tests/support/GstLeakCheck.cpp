// Linked into the element, graph and recording tests, which run with
// GStreamer's leaks tracer on elements and pads: after the last test, any of
// them still alive is a reference some code forgot to drop. (Buses are left
// out: device providers live for the whole process and keep theirs.)
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Alive {
    std::string type;
    std::string description; // "<name>" or "<parent:pad>"
    std::string text;
};

// gst-libav 1.22's avmux elements keep a reference to themselves once they
// have run (seen with a plain gst-launch-1.0 line too); with them stay their
// pads. Those are not ours to fix.
std::vector<Alive> WithoutKnownLeaks(std::vector<Alive> alive) {
    std::vector<std::string> muxers;
    for (const Alive& a : alive) {
        if (a.type.rfind("avmux_", 0) == 0 && a.description.size() > 2)
            muxers.push_back(a.description.substr(1, a.description.size() - 2));
    }
    std::vector<Alive> out;
    for (Alive& a : alive) {
        if (a.type.rfind("avmux_", 0) == 0)
            continue;
        bool muxerPad = false;
        for (const std::string& m : muxers)
            muxerPad =
                muxerPad || (a.type == "GstPad" && a.description.rfind("<" + m + ":", 0) == 0);
        if (muxerPad)
            continue;
        out.push_back(std::move(a));
    }
    return out;
}

class LeakCheck : public ::testing::Environment {
public:
    void TearDown() override {
        if (!gst_is_initialized())
            return;
        GList* tracers = gst_tracing_get_active_tracers();
        bool found = false;
        for (GList* l = tracers; l; l = l->next) {
            if (g_strcmp0(G_OBJECT_TYPE_NAME(l->data), "GstLeaksTracer") != 0)
                continue;
            found = true;
            GstStructure* live = nullptr;
            g_signal_emit_by_name(l->data, "get-live-objects", &live);
            const GValue* list =
                live ? gst_structure_get_value(live, "live-objects-list") : nullptr;
            const guint n = list ? gst_value_list_get_size(list) : 0;
            std::vector<Alive> alive;
            for (guint i = 0; i < n; ++i) {
                const GstStructure* s = gst_value_get_structure(gst_value_list_get_value(list, i));
                const GValue* value = gst_structure_get_value(s, "object");
                GstObject* object = value && G_VALUE_HOLDS_OBJECT(value)
                                        ? GST_OBJECT(g_value_dup_object(value))
                                        : nullptr;
                Alive a;
                if (object) {
                    a.type = G_OBJECT_TYPE_NAME(object);
                    gchar* path = gst_object_get_path_string(object);
                    GstObject* parent = gst_object_get_parent(object);
                    gchar* name = gst_object_get_name(object);
                    gchar* parentName = parent ? gst_object_get_name(parent) : nullptr;
                    a.description = parentName ? std::string("<") + parentName + ":" + name + ">"
                                               : std::string("<") + name + ">";
                    g_free(parentName);
                    g_free(name);
                    g_free(path);
                    if (parent)
                        gst_object_unref(parent);
                    gst_object_unref(object);
                }
                gchar* text = gst_structure_to_string(s);
                a.text = text;
                g_free(text);
                alive.push_back(std::move(a));
            }
            alive = WithoutKnownLeaks(std::move(alive));
            std::string what;
            for (std::size_t i = 0; i < alive.size() && i < 20; ++i)
                what += alive[i].text + '\n';
            EXPECT_EQ(alive.size(), 0u) << "GStreamer objects still alive after the tests:\n"
                                        << what;
            // Not freed: GStreamer 1.22 fills it without taking references of
            // its own, so freeing it would drop references the objects' owners
            // hold. The process ends right after.
            (void)live;
        }
        g_list_free_full(tracers, gst_object_unref);
        // The test command sets GST_TRACERS; without it nothing is checked.
        EXPECT_TRUE(found || !g_getenv("GST_TRACERS")) << "the leaks tracer did not start";
    }
};

const auto* const kLeakCheck = ::testing::AddGlobalTestEnvironment(new LeakCheck);

} // namespace
