#pragma once

#include <QString>

// Where the capture gets its picture from: the newest frame of the running camera.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Writes the newest frame as a 24-bit BMP file at `path`. Throws Failure when there is no
    // frame or the file cannot be written.
    virtual void writeSnapshot(const QString& path) = 0;
};
