// Owning handles for GLib, GObject and GStreamer references.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <utility>

namespace tandrel::gst {

// A counted reference to a GObject (elements, pads, buses, devices, factories).
// Copying adds a reference; destruction drops one.
template <typename T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const Ref& other) : p_(other.p_) {
        if (p_)
            g_object_ref(p_);
    }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~Ref() { reset(); }
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    // Takes over a reference the caller owns (a "transfer full" result).
    static Ref adopt(T* p) {
        Ref r;
        r.p_ = p;
        return r;
    }
    // Adds a reference of our own (a "transfer none" result).
    static Ref retain(T* p) {
        Ref r;
        r.p_ = p;
        if (p)
            g_object_ref(p);
        return r;
    }
    // Takes a floating reference (fresh elements, pads, pipelines). Anything
    // else is a caller's mistake that would leak: with TANDREL_CHECK_REFS it
    // is refused loudly, otherwise a reference is added as GLib would.
    static Ref sink(T* p) {
        Ref r;
        if (!p)
            return r;
#ifdef TANDREL_CHECK_REFS
        if (!g_object_is_floating(p)) {
            g_critical("Ref::sink of a %s that is not floating", G_OBJECT_TYPE_NAME(p));
            return r;
        }
#endif
        r.p_ = p;
        g_object_ref_sink(p);
        return r;
    }

    void reset() {
        if (p_)
            g_object_unref(std::exchange(p_, nullptr));
    }
    T* get() const {
        return p_;
    }
    T* release() {
        return std::exchange(p_, nullptr);
    }
    T* operator->() const {
        return p_;
    }
    explicit operator bool() const {
        return p_ != nullptr;
    }
    friend bool operator==(const Ref& a, const Ref& b) {
        return a.p_ == b.p_;
    }

private:
    T* p_ = nullptr;
};

using ElementRef = Ref<GstElement>;
using PadRef = Ref<GstPad>;
using BusRef = Ref<GstBus>;
using DeviceRef = Ref<GstDevice>;
using FactoryRef = Ref<GstElementFactory>;

// A counted reference to caps (a mini object).
class CapsRef {
public:
    CapsRef() = default;
    CapsRef(const CapsRef& o) : p_(o.p_ ? gst_caps_ref(o.p_) : nullptr) {}
    CapsRef(CapsRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~CapsRef() { reset(); }
    CapsRef& operator=(CapsRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    static CapsRef adopt(GstCaps* p) {
        CapsRef r;
        r.p_ = p;
        return r;
    }
    static CapsRef retain(GstCaps* p) { return adopt(p ? gst_caps_ref(p) : nullptr); }
    void reset() {
        if (p_)
            gst_caps_unref(std::exchange(p_, nullptr));
    }
    GstCaps* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    GstCaps* p_ = nullptr;
};

// A counted reference to a buffer (a mini object).
class BufferRef {
public:
    BufferRef() = default;
    BufferRef(const BufferRef& o) : p_(o.p_ ? gst_buffer_ref(o.p_) : nullptr) {}
    BufferRef(BufferRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~BufferRef() { reset(); }
    BufferRef& operator=(BufferRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    static BufferRef adopt(GstBuffer* p) {
        BufferRef r;
        r.p_ = p;
        return r;
    }
    static BufferRef retain(GstBuffer* p) { return adopt(p ? gst_buffer_ref(p) : nullptr); }
    void reset() {
        if (p_)
            gst_buffer_unref(std::exchange(p_, nullptr));
    }
    GstBuffer* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    GstBuffer* p_ = nullptr;
};

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
struct MessageDeleter {
    void operator()(GstMessage* m) const { gst_message_unref(m); }
};
struct StructureDeleter {
    void operator()(GstStructure* s) const { gst_structure_free(s); }
};
struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
struct IteratorDeleter {
    void operator()(GstIterator* it) const { gst_iterator_free(it); }
};
struct PluginFeatureListDeleter {
    void operator()(GList* l) const { gst_plugin_feature_list_free(l); }
};

using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using MessagePtr = std::unique_ptr<GstMessage, MessageDeleter>;
using StructurePtr = std::unique_ptr<GstStructure, StructureDeleter>;
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;
using IteratorPtr = std::unique_ptr<GstIterator, IteratorDeleter>;
using FeatureListPtr = std::unique_ptr<GList, PluginFeatureListDeleter>;

} // namespace tandrel::gst
