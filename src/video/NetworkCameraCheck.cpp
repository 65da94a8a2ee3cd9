#include "NetworkCameraCheck.h"

#include "CaptureGraph.h"
#include "DeviceEnumerator.h"

namespace NetworkCameraCheck {

Result firstFrame(const NetworkCamera& camera, int timeoutMs) {
    Result result;
    CaptureGraph graph;
    if (!graph.build(VideoDevice::network(camera), std::nullopt) || !graph.Run()) {
        result.error = graph.error();
        return result;
    }
    if (graph.waitForFrame(timeoutMs))
        result.frame = graph.newestFrame();
    if (result.frame.isNull())
        result.error =
            graph.failed()
                ? graph.error()
                : QStringLiteral("No picture from the camera within %1 s").arg(timeoutMs / 1000);
    graph.stop();
    return result;
}

} // namespace NetworkCameraCheck
