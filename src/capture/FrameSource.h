#pragma once

#include "FreeImageSupport.h"

// Where the capture gets its picture from: the newest frame of the running camera.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Copies the newest frame into `frame` as a 24-bit bitmap, converted once from what the
    // camera delivered; the bitmap's buffer is reused when its size has not changed. Throws
    // Failure when there is no frame.
    virtual void copyNewestFrame(FreeImageSupport::Bitmap& frame) = 0;
};
