#pragma once

#include "NetworkCamera.h"
#include "VideoFormat.h"

#include <QList>
#include <QString>
#include <gst/gst.h>
#include <memory>

// A video capture device: a camera the system reports, a network camera, or a test camera (a
// moving test pattern, or a network camera's URL) from LUMIVO_TEST_DEVICES or
// LUMIVO_TEST_DEVICES_FILE.
class VideoDevice {
public:
    // A test camera from its entry: "name", or "name=pattern" with a videotestsrc pattern
    // ("ball", "smpte", …) for its picture, or "name=URL" for a network camera at that URL
    // (credentials may be written into it).
    static VideoDevice testDevice(const QString& entry);
    static VideoDevice fromGst(GstDevice* device); // takes a reference
    static VideoDevice network(const NetworkCamera& camera);

    const QString& Name() const { return name_; }
    bool isTest() const { return !device_ && !network_; }
    // The network camera behind the device; nullptr for a local one.
    const NetworkCamera* networkCamera() const { return network_.get(); }

    // A new source element for a graph; nullptr when the device cannot make one (`error`, when
    // given, then tells why).
    GstElement* createSource(QString* error = nullptr) const;
    // The formats the device offers.
    FormatList formats() const;
    // The V4L2 device node of a real camera ("/dev/video0"), empty otherwise.
    QString devicePath() const;
    // Where a real camera is plugged in ("usb-0000:00:14.0-2"), empty when unknown.
    QString busInfo() const;
    // True when `other` is this camera again: the same name and, where both tell it, the same
    // place on the bus (two cameras of one model differ only there).
    bool isSameCamera(const VideoDevice& other) const;

private:
    QString name_;
    QString testPattern_;
    std::shared_ptr<GstDevice> device_;
    std::shared_ptr<const NetworkCamera> network_;
};

// Lists the video capture devices. With LUMIVO_TEST_DEVICES_FILE set, exactly the test cameras
// that file lists now (one a line or ";"-separated; no file: none); else with
// LUMIVO_TEST_DEVICES set, exactly its test cameras ("Name A;Name B=ball": a name, and after
// "=" the videotestsrc pattern it shows; set but empty: none);
// otherwise the system's "Video/Source" devices. The network cameras `network` follow in
// every case.
namespace DeviceEnumerator {
QList<VideoDevice> Devices(const QList<NetworkCamera>& network = {});
// Whether the camera can still be there: a test camera is still listed, a real camera's device
// node still exists; a network camera always may be (its stream tells). Cheap enough to ask every
// few seconds while its graph runs.
bool isPresent(const VideoDevice& device);
} // namespace DeviceEnumerator
