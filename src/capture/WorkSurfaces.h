#pragma once

#include "CaptureSinks.h"
#include "PolarRotation.h"
#include "support/RegionalFormat.h"

#include <FreeImage.h>
#include <QColor>
#include <QImage>
#include <QString>

// The two work pictures of the capture: picTEMP(1) holds the loaded picture, picTEMP(2) the
// rotated or copied one with the banner. Both keep their content and drawing state (background
// colour, text mode) from one capture to the next; their buffers are reused while the picture
// size stays the same.
class WorkSurfaces {
public:
    explicit WorkSurfaces(QColor initialBackground);

    // Puts `picture` (the content of the temporary file) into picTEMP(1), clears picTEMP(2) to
    // its background colour and leaves the picture turned by `imgRotate` ("left", "right";
    // anything else copies) in picTEMP(2). Throws Failure when memory runs out or the rotation
    // overflows.
    void TransformPicture(FIBITMAP* picture, const QString& imgRotate,
                          const RegionalFormat& regional, const CaptureSinks& sinks);

    QImage picTEMP1;
    QImage picTEMP2;
    QColor backgroundColor;
    bool textTransparent = true;
    QColor textColor = Qt::black;
    bool fontBold = false;

private:
    PolarRotation rotation_;
};
