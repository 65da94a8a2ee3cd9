#pragma once

#include <QImage>
#include <QWidget>

// A picture box that keeps what was drawn on its surface (persistent drawing).
class PictureBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // The surface at the box's current size, its content kept while the size stays.
    QImage& surface();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage surface_;
};
