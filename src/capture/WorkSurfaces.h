#pragma once

#include "CaptureSinks.h"
#include "PolarRotation.h"
#include "support/RegionalFormat.h"

#include <FreeImage.h>
#include <QColor>
#include <QImage>
#include <QString>

// The two work pictures of a turned capture: `loaded` holds the picture, `canvas` the turned
// one. Both keep their content and the banner's drawing state (background colour, text mode)
// from one capture to the next; their buffers are reused while the picture size stays the same.
class WorkSurfaces {
public:
    explicit WorkSurfaces(QColor initialBackground);

    // Turns `picture` by `imgRotate` ("left", "right"): puts it into `loaded`, clears `canvas`
    // to its background colour and draws the turned picture into the canvas; returns true then.
    // Any other value leaves the picture where it is, copies nothing and returns false. Throws
    // Failure when memory runs out or the rotation overflows.
    bool TransformPicture(FIBITMAP* picture, const QString& imgRotate,
                          const RegionalFormat& regional, const CaptureSinks& sinks);

    QImage loaded;
    QImage canvas;
    QColor backgroundColor;
    bool textTransparent = true;
    QColor textColor = Qt::black;
    bool fontBold = false;

private:
    PolarRotation rotation_;
};
