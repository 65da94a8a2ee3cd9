#include "WorkSurfaces.h"

#include "FreeImageSupport.h"
#include "support/Failure.h"

WorkSurfaces::WorkSurfaces(QColor initialBackground)
    : backgroundColor(std::move(initialBackground)) {}

void WorkSurfaces::TransformPicture(FIBITMAP* picture, const QString& imgRotate,
                                    const RegionalFormat& regional, const CaptureSinks& sinks) {
    if (!FreeImageSupport::toImage(picture, picTEMP1))
        throw Failure(QStringLiteral("Out of memory"));

    const bool left = imgRotate == u"left";
    const bool right = imgRotate == u"right";
    if (!left && !right) {
        picTEMP2 = picTEMP1;
        return;
    }
    const double theta = left ? ThetaLeft : ThetaRight;
    const QString text = (left ? QStringLiteral(" Rotate 90° left (Theta = ")
                               : QStringLiteral(" Rotate 90° right (Theta = ")) +
                         regional.number(theta) + u')';
    sinks.toLog(text.mid(1));
    sinks.toStatus(text);
    const QSize turned(picTEMP1.height(), picTEMP1.width());
    if (picTEMP2.size() != turned || picTEMP2.format() != picTEMP1.format() ||
        picTEMP2.isDetached() == false)
        picTEMP2 = QImage(turned, picTEMP1.format());
    if (picTEMP2.isNull())
        throw Failure(QStringLiteral("Out of memory"));
    picTEMP2.fill(backgroundColor);
    rotation_.RotatePicture(picTEMP1, picTEMP2, theta, sinks.processEvents);
}
