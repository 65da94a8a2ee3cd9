#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// What the stream shows while the camera is lost: a dark picture of the camera's size that
// says which camera is lost and since when, so a viewer sees a loss rather than a black box
// or a picture that only looks live.
class CameraLostPicture {
public:
    static QImage draw(QSize size, const QString& camera, const QString& since);
};
