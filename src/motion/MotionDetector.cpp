#include "MotionDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

// Learning rates of the background, as shifts: pixels that look like the background follow
// the frame within a couple of seconds at ten frames a second, changed pixels (something that
// moved in and stays) in several.
constexpr int kLearnShift = 4;
constexpr int kChangedLearnShift = 6;

// The value below which `part` (0-1) of the counted pixels lie.
int quantile(const std::array<int, 256>& histogram, int total, double part) {
    const int wanted = static_cast<int>(std::ceil(total * part));
    int seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen >= wanted && seen > 0)
            return v;
    }
    return 255;
}

} // namespace

void MotionDetector::setMask(const GreyFrame& mask) {
    mask_ = mask;
    scaledMask_ = GreyFrame();
    if (width_ > 0)
        prepareMask(width_, height_);
}

void MotionDetector::prepareMask(int width, int height) {
    if (mask_.isEmpty())
        scaledMask_ = GreyFrame(width, height, 255);
    else if (mask_.width == width && mask_.height == height)
        scaledMask_ = mask_;
    else
        scaledMask_ = mask_.scaled(width, height);
}

void MotionDetector::reset() {
    background_.clear();
    width_ = 0;
    height_ = 0;
    framesOver_ = 0;
}

MotionDetector::Result MotionDetector::feed(const GreyFrame& frame, std::int64_t nowMs) {
    Result result;
    if (frame.isEmpty())
        return result;
    const size_t count = frame.pixels.size();
    if (background_.empty() || frame.width != width_ || frame.height != height_) {
        width_ = frame.width;
        height_ = frame.height;
        prepareMask(width_, height_);
        background_.resize(count);
        for (size_t i = 0; i < count; ++i)
            background_[i] = frame.pixels[i] << 8;
        framesOver_ = 0;
        return result;
    }

    // The brightness of frame and background over the watched area.
    std::array<int, 256> frameLevels{};
    std::array<int, 256> backgroundLevels{};
    int watched = 0;
    for (size_t i = 0; i < count; ++i) {
        if (scaledMask_.pixels[i] <= 127)
            continue;
        ++watched;
        ++frameLevels[frame.pixels[i]];
        ++backgroundLevels[background_[i] >> 8];
    }
    if (watched == 0)
        return result;

    // The frame's quartiles mapped onto the background's: gain and offset of the whole picture.
    const int f25 = quantile(frameLevels, watched, 0.25);
    const int f50 = quantile(frameLevels, watched, 0.50);
    const int f75 = quantile(frameLevels, watched, 0.75);
    const int b25 = quantile(backgroundLevels, watched, 0.25);
    const int b50 = quantile(backgroundLevels, watched, 0.50);
    const int b75 = quantile(backgroundLevels, watched, 0.75);
    double gain = 1.0;
    if (f75 - f25 >= 8 && b75 - b25 >= 8)
        gain = std::clamp(double(b75 - b25) / double(f75 - f25), 0.25, 4.0);
    const double offset = b50 - gain * f50;
    std::array<int, 256> matched{};
    for (int v = 0; v < 256; ++v)
        matched[v] = std::clamp(static_cast<int>(std::lround(gain * v + offset)), 0, 255);

    int changed = 0;
    for (size_t i = 0; i < count; ++i) {
        const int level = frame.pixels[i];
        const bool differs = std::abs(matched[level] - (background_[i] >> 8)) > config_.sensitivity;
        if (differs && scaledMask_.pixels[i] > 127)
            ++changed;
        const int towards = (level << 8) - background_[i];
        background_[i] += towards >> (differs ? kChangedLearnShift : kLearnShift);
    }
    result.changedPercent = 100.0 * changed / watched;

    if (cooling_ && nowMs < coolUntilMs_)
        return result;
    cooling_ = false;
    framesOver_ = result.changedPercent >= config_.threshold ? framesOver_ + 1 : 0;
    if (framesOver_ >= std::max(1, config_.minFrames)) {
        result.motion = true;
        framesOver_ = 0;
        cooling_ = true;
        coolUntilMs_ = nowMs + config_.cooldownMs;
    }
    return result;
}
