#include "WorkSurfaces.h"

#include "FreeImageSupport.h"
#include "support/Failure.h"

WorkSurfaces::WorkSurfaces(QColor initialBackground)
    : backgroundColor(std::move(initialBackground)) {}

bool WorkSurfaces::TransformPicture(FIBITMAP* picture, const QString& imgRotate,
                                    const RegionalFormat& regional, const CaptureSinks& sinks) {
    const bool left = imgRotate == u"left";
    const bool right = imgRotate == u"right";
    if (!left && !right)
        return false;
    if (!FreeImageSupport::toImage(picture, loaded))
        throw Failure(QStringLiteral("Out of memory"));
    const double theta = left ? ThetaLeft : ThetaRight;
    const QString text = (left ? QStringLiteral(" Rotate 90° left (Theta = ")
                               : QStringLiteral(" Rotate 90° right (Theta = ")) +
                         regional.number(theta) + u')';
    sinks.toLog(text.mid(1));
    sinks.toStatus(text);
    const QSize turned(loaded.height(), loaded.width());
    if (canvas.size() != turned || canvas.format() != loaded.format() ||
        canvas.isDetached() == false)
        canvas = QImage(turned, loaded.format());
    if (canvas.isNull())
        throw Failure(QStringLiteral("Out of memory"));
    canvas.fill(backgroundColor);
    rotation_.RotatePicture(loaded, canvas, theta, sinks.processEvents);
    return true;
}
