#pragma once

#include "VideoFormat.h"

class NetworkCameraList;
#include <QStringList>
#include <gst/gst.h>
#include <optional>

// What the video side needs from the person at the screen: the device and format choices,
// the device's own settings, the driver information and the report of a failed graph build.
// The user interface implements it with its dialogs.
class VideoChooser {
public:
    virtual ~VideoChooser() = default;

    // The device dialog over `names` (already in list order) with `selected` marked (-1: none).
    // The chosen index (-1 when nothing is selected), or nothing when the dialog was closed.
    // Network cameras added to or removed from `cameras` meanwhile are added to or removed
    // from the list in its order, so the index points into the list as it is at the end.
    virtual std::optional<int> chooseDevice(const QStringList& names, int selected,
                                            NetworkCameraList& cameras) = 0;
    // The format dialog; `current` when it is cancelled.
    virtual std::optional<VideoFormat> chooseFormat(const FormatList& offered,
                                                    const std::optional<VideoFormat>& current) = 0;
    // The settings of the device whose element is `source` (`devicePath`: its V4L2 node).
    virtual void showDeviceProperties(GstElement* source, const QString& devicePath) = 0;
    virtual void showDriverInfo() = 0;
    // A failure of the graph build, as the text of an error box.
    virtual void showFailure(const QString& text) = 0;
};
