#pragma once

#include <QList>
#include <QString>
#include <optional>

// One stream format of a device: pixel format, frame size and frame rate.
struct VideoFormat {
    QString pixelFormat; // GStreamer name, e.g. "YUY2"; "MJPG" for image/jpeg; empty: any
    int width = 0;
    int height = 0;
    int fpsNumerator = 0; // 0: any rate
    int fpsDenominator = 1;

    // The caps text of the format, e.g.
    // "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1".
    QString capsText() const;
    // "YUY2  640 x 480  30 fps" for lists.
    QString label() const;

    // A format from caps text; nothing when the text is not a fixed video format.
    static std::optional<VideoFormat> fromCapsText(const QString& text);

    bool operator==(const VideoFormat&) const = default;
};

// The formats offered by a device, in the device's order, without duplicates.
using FormatList = QList<VideoFormat>;
