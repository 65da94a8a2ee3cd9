#pragma once

#include "VideoWindow.h"
#include "motion/GreyFrame.h"

#include <QImage>

// The motion tab's live view: the camera's picture, small, with the parts the mask leaves out
// shaded red, so that a user sees where motion is watched.
class MotionView : public VideoWindow {
    Q_OBJECT
public:
    explicit MotionView(QWidget* parent = nullptr);
    // The mask in use; empty: everything is watched.
    void setMask(const GreyFrame& mask);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage overlay_;
};
