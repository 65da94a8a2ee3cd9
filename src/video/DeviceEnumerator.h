#pragma once

#include "VideoFormat.h"

#include <QList>
#include <QString>
#include <gst/gst.h>
#include <memory>

// A video capture device: a camera the system reports, or a test camera (a moving test
// pattern) from LUMIVO_TEST_DEVICES.
class VideoDevice {
public:
    static VideoDevice testDevice(const QString& name);
    static VideoDevice fromGst(GstDevice* device); // takes a reference

    const QString& Name() const { return name_; }
    bool isTest() const { return !device_; }

    // A new source element for a graph; nullptr when the device cannot make one.
    GstElement* createSource() const;
    // The formats the device offers.
    FormatList formats() const;
    // The V4L2 device node of a real camera ("/dev/video0"), empty otherwise.
    QString devicePath() const;

private:
    QString name_;
    std::shared_ptr<GstDevice> device_;
};

// Lists the video capture devices. With LUMIVO_TEST_DEVICES set, exactly its test cameras
// ("Name A;Name B"; set but empty: none); otherwise the system's "Video/Source" devices.
namespace DeviceEnumerator {
QList<VideoDevice> Devices();
}
