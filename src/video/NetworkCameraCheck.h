#pragma once

#include "NetworkCamera.h"

#include <QImage>
#include <QString>

// The device dialog's test of a network camera: connects to it once and waits for its first
// frame, with the event loop running.
namespace NetworkCameraCheck {

struct Result {
    QImage frame;  // the first frame; null when none came
    QString error; // why none came; empty when one did
};

Result firstFrame(const NetworkCamera& camera, int timeoutMs = 8000);

} // namespace NetworkCameraCheck
