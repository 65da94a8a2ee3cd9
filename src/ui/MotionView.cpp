/*
 * Paints a translucent layer, built once per mask in setMask(), over the picture drawn by the base
 * class.
 */
#include "MotionView.h"

#include <QPainter>

MotionView::MotionView(QWidget* parent) : VideoWindow(parent) {}

void MotionView::setMask(const GreyFrame& mask) {
    overlay_ = QImage();
    if (!mask.isEmpty()) {
        // Colours are premultiplied: (96, 0, 0, 96) is pure red at 96/255 opacity. Mask value 127
        // is shaded, 128 stays clear.
        overlay_ = QImage(mask.width, mask.height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < mask.height; ++y)
            for (int x = 0; x < mask.width; ++x)
                overlay_.setPixel(x, y,
                                  mask.at(x, y) > 127 ? qRgba(0, 0, 0, 0) : qRgba(96, 0, 0, 96));
    }
    update();
}

void MotionView::paintEvent(QPaintEvent* event) {
    VideoWindow::paintEvent(event);
    if (overlay_.isNull())
        return;
    QPainter p(this);
    p.drawImage(rect(), overlay_);
}
