#pragma once

#include "CaptureSinks.h"
#include "PolarRotation.h"
#include "support/RegionalFormat.h"

#include <FreeImage.h>
#include <QColor>
#include <QImage>
#include <QString>

// The two work pictures of the capture: `loaded` holds the loaded picture, `canvas` the
// rotated or copied one with the banner. Both keep their content and drawing state (background
// colour, text mode) from one capture to the next; their buffers are reused while the picture
// size stays the same.
class WorkSurfaces {
public:
    explicit WorkSurfaces(QColor initialBackground);

    // Puts `picture` (the content of the temporary file) into `loaded`, clears `canvas` to
    // its background colour and leaves the picture turned by `imgRotate` ("left", "right";
    // anything else copies) in the canvas. Throws Failure when memory runs out or the rotation
    // overflows.
    void TransformPicture(FIBITMAP* picture, const QString& imgRotate,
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
