#pragma once

#include "GreyFrame.h"

#include <cstdint>
#include <vector>

// Tells motion in a stream of small grey frames from everything else that changes a picture.
//
// Each frame is compared with a background that follows the scene slowly, so dusk or a drifting
// shadow folds into it. Before the comparison the frame's brightness is matched to the
// background's: the median ratio of frame to background pixel over the watched area is the
// light of the whole picture (a lamp, a cloud, the camera's exposure scale every pixel alike),
// and the frame is divided by it, while an object that moves still stands out. A pixel counts as
// changed when it differs from the background by more than the sensitivity; motion is a share
// of changed watched pixels over the threshold in `minFrames` analysed frames in a row. After
// motion the detector stays quiet for the cooldown.
class MotionDetector {
public:
    struct Config {
        int sensitivity = 15;   // 0-255 of brightness
        double threshold = 1.0; // percent of the watched area
        int minFrames = 2;
        int cooldownMs = 10000;
    };

    struct Result {
        // Percent of the watched area that changed in this frame (0 for the first frame).
        double changedPercent = 0;
        // True when this frame completes motion (and the cooldown begins).
        bool motion = false;
    };

    void setConfig(const Config& config) { config_ = config; }
    const Config& config() const { return config_; }

    // The watched area: white (> 127) watched, black ignored; scaled to the frames' size. An
    // empty mask watches everything.
    void setMask(const GreyFrame& mask);

    // Starts afresh: the next frame becomes the background (a camera that came back, a frame
    // of another size).
    void reset();

    // Analyses the next frame; `nowMs` is a steady clock in milliseconds.
    Result feed(const GreyFrame& frame, std::int64_t nowMs);

private:
    void prepareMask(int width, int height);

    Config config_;
    GreyFrame mask_;
    GreyFrame scaledMask_;
    // Background brightness in 1/256 steps, so that slow learning does not round away.
    std::vector<std::int32_t> background_;
    int width_ = 0;
    int height_ = 0;
    int framesOver_ = 0;
    bool cooling_ = false;
    std::int64_t coolUntilMs_ = 0;
};
