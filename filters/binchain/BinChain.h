#pragma once
// Chains of elements inside the writer bins: made, added and linked as one,
// and taken out again as one. The bin holds the references; the vectors only
// name its children.

#include <gst/gst.h>

#include <cstddef>
#include <vector>

namespace tandrel::binchain {

inline GstElement* Make(const char* factory) {
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e)
        GST_ERROR("no element %s", factory);
    return e;
}

inline void ReleaseChain(GstBin* bin, std::vector<GstElement*>& chain) {
    for (GstElement* e : chain) {
        gst_element_set_locked_state(e, TRUE);
        gst_element_set_state(e, GST_STATE_NULL);
        gst_bin_remove(bin, e);
    }
    chain.clear();
}

// Adds and links the elements in order; on failure the bin is as it was and the
// elements are gone.
inline bool AddChain(GstBin* bin, std::vector<GstElement*>& chain) {
    bool made = true;
    for (GstElement* e : chain)
        made = made && e;
    if (!made) {
        for (GstElement* e : chain) {
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        }
        chain.clear();
        return false;
    }
    for (GstElement* e : chain)
        gst_bin_add(bin, e);
    for (std::size_t i = 1; i < chain.size(); ++i) {
        if (!gst_element_link(chain[i - 1], chain[i])) {
            ReleaseChain(bin, chain);
            return false;
        }
    }
    return true;
}

// Downstream first, so nothing is pushed into an element that is not ready.
inline void SyncDownstreamFirst(const std::vector<GstElement*>& elements) {
    for (auto it = elements.rbegin(); it != elements.rend(); ++it)
        gst_element_sync_state_with_parent(*it);
}

} // namespace tandrel::binchain
