/*
 * Paints a widget from an image that outlasts repaints; a changed size replaces it with a blank
 * one.
 */
#include "PictureBox.h"

#include <QPainter>

QImage& PictureBox::surface() {
    if (surface_.size() != size()) {
        QImage resized(size(), QImage::Format_RGB32);
        resized.fill(palette().color(QPalette::Window));
        surface_ = resized;
    }
    return surface_;
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, surface());
}
