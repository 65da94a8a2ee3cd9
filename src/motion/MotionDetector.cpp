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
// Background pixels darker than this do not take part in measuring the light (their ratios
// are mostly noise); ratios are counted in steps of 1/kRatioSteps up to 255/kRatioSteps.
constexpr int kDarkLevel = 16;
constexpr int kRatioSteps = 64;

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

    // The light of the whole picture: the median ratio of frame to background over the watched
    // pixels that are not dark, in steps of 1/64. A lamp, a cloud or the camera's exposure
    // scales every pixel alike; an object that moves changes too few pixels to move the median.
    std::array<int, 256> ratios{};
    int watched = 0;
    int counted = 0;
    for (size_t i = 0; i < count; ++i) {
        if (scaledMask_.pixels[i] <= 127)
            continue;
        ++watched;
        const int base = background_[i] >> 8;
        if (base < kDarkLevel)
            continue;
        ++ratios[std::min(255, (frame.pixels[i] * kRatioSteps + base / 2) / base)];
        ++counted;
    }
    if (watched == 0)
        return result;
    const double gain =
        counted > 0 ? std::clamp(quantile(ratios, counted, 0.5) / double(kRatioSteps), 0.25, 4.0)
                    : 1.0;
    std::array<int, 256> matched{};
    for (int v = 0; v < 256; ++v)
        matched[v] = std::clamp(static_cast<int>(std::lround(v / gain)), 0, 255);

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
