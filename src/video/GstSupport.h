#pragma once

#include <gst/gst.h>
#include <memory>

// Ownership of GStreamer objects, and the one initialisation of the library.
namespace GstSupport {

// gst_init once per process; later calls do nothing.
void ensureInitialised();

struct ObjectUnref {
    void operator()(gpointer p) const { gst_object_unref(p); }
};
struct CapsUnref {
    void operator()(GstCaps* c) const { gst_caps_unref(c); }
};
struct SampleUnref {
    void operator()(GstSample* s) const { gst_sample_unref(s); }
};

template <typename T> using Object = std::unique_ptr<T, ObjectUnref>;
using Caps = std::unique_ptr<GstCaps, CapsUnref>;
using Sample = std::unique_ptr<GstSample, SampleUnref>;

} // namespace GstSupport
