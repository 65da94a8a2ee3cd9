#pragma once

#include <QRect>
#include <cmath>

// Layout lengths are kept in twips (1/1440 inch) and converted here alone: 15 twips per pixel.
namespace Twips {
inline constexpr int perPixel = 15;
inline int toPixels(double twips) {
    return static_cast<int>(std::lround(twips / perPixel));
}
inline int fromPixels(int pixels) {
    return pixels * perPixel;
}
// A control's place and size given in twips, in pixels.
inline QRect rect(int left, int top, int width, int height) {
    return QRect(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}
} // namespace Twips
