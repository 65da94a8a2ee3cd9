#include "CameraLostPicture.h"

#include <QFont>
#include <QPainter>

QImage CameraLostPicture::draw(QSize size, const QString& camera, const QString& since) {
    QImage picture(size.isEmpty() ? QSize(640, 480) : size, QImage::Format_RGB32);
    picture.fill(QColor(24, 24, 24));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int h = picture.height();
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(10, h / 12));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(230, 80, 60));
    const QRect top(0, 0, picture.width(), h / 2);
    painter.drawText(top.adjusted(8, 0, -8, -h / 24), Qt::AlignHCenter | Qt::AlignBottom,
                     QStringLiteral("Camera lost"));
    font.setBold(false);
    font.setPixelSize(std::max(9, h / 16));
    painter.setFont(font);
    painter.setPen(QColor(220, 220, 220));
    const QRect bottom(8, h / 2 + h / 48, picture.width() - 16, h / 2 - h / 48);
    painter.drawText(bottom, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     QStringLiteral("\"%1\"\nsince %2").arg(camera, since));
    return picture;
}
