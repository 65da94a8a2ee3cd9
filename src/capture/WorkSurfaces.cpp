#include "WorkSurfaces.h"

#include "FreeImageSupport.h"
#include "support/Failure.h"

WorkSurfaces::WorkSurfaces(QColor initialBackground)
    : backgroundColor(std::move(initialBackground)) {}

void WorkSurfaces::TransformPicture(const QString& tempFile, const QString& imgRotate,
                                    const RegionalFormat& regional, const CaptureSinks& sinks) {
    const FreeImageSupport::Bitmap loaded = FreeImageSupport::loadBmp(tempFile);
    if (!loaded)
        throw Failure(QStringLiteral("Invalid picture: ") + tempFile);
    picTEMP1 = FreeImageSupport::toImage(loaded.get());
    if (picTEMP1.isNull())
        throw Failure(QStringLiteral("Out of memory"));

    const bool left = imgRotate == u"left";
    const bool right = imgRotate == u"right";
    if (!left && !right) {
        picTEMP2 = picTEMP1.copy();
        return;
    }
    const double theta = left ? ThetaLeft : ThetaRight;
    const QString text = (left ? QStringLiteral(" Rotate 90° left (Theta = ")
                               : QStringLiteral(" Rotate 90° right (Theta = ")) +
                         regional.number(theta) + u')';
    sinks.toLog(text.mid(1));
    sinks.toStatus(text);
    picTEMP2 = QImage(picTEMP1.height(), picTEMP1.width(), QImage::Format_RGB32);
    if (picTEMP2.isNull())
        throw Failure(QStringLiteral("Out of memory"));
    picTEMP2.fill(backgroundColor);
    rotation_.RotatePicture(picTEMP1, picTEMP2, theta, sinks.processEvents);
}
