#include "GstSupport.h"

namespace GstSupport {

void ensureInitialised() {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
}

} // namespace GstSupport
