/*
 * Draws a rotated copy of one picture into another by walking over a quarter of the destination
 * around its centre and finding the source pixel for each step. Each step also serves the three
 * points a quarter turn apart. Destination pixels that are not reached, or whose source lies
 * outside, keep what they held, so the caller fills the background first.
 */
#pragma once

#include "support/Failure.h"

#include <QImage>
#include <cmath>
#include <functional>

// The rotation drawn step by step, every step with its own trigonometry and 16-bit checked
// sums: the reference that the table-driven rotation must match pixel for pixel.
inline void literalRotatePicture(const QImage& src, QImage& dst, double theta,
                                 const std::function<void()>& perColumn = {}) {
    auto i16 = [](long v) {
        if (v < -32768 || v > 32767)
            throw Failure::overflow();
        return static_cast<int>(v);
    };
    auto roundEven = [](double v) { return static_cast<long>(std::nearbyint(v)); };
    const int cxS = i16(src.width()) / 2;
    const int cyS = i16(src.height()) / 2;
    const int cxD = i16(dst.width()) / 2;
    const int cyD = i16(dst.height()) / 2;
    // The outermost line may stay undrawn: a 48 x 64 destination has its centre at 24,32 and r =
    // 31, so rows 1 to 63 are reached and row 0 is not.
    const int r = std::max(cxD, cyD) - 1;
    auto put = [&](long sx, long sy, long dx, long dy) {
        // The range check comes before the bounds check, so a coordinate beyond 16 bits throws
        // even if its pixel would be skipped.
        const int x = i16(sx), y = i16(sy), u = i16(dx), v = i16(dy);
        if (x < 0 || y < 0 || x >= src.width() || y >= src.height())
            return;
        if (u >= 0 && v >= 0 && u < dst.width() && v < dst.height())
            dst.setPixel(u, v, src.pixel(x, y));
    };
    for (int X = 0; X <= r; ++X) {
        for (int Y = 0; Y <= r; ++Y) {
            // X = 0 would divide by zero, so the angle is set directly. With X = 3, Y = 4 and a
            // quarter turn, R is 5 and the source offset is -4,3.
            const double a = X == 0 ? 3.14159265358979 / 2 : std::atan(static_cast<double>(Y) / X);
            const long R = i16(roundEven(std::sqrt(static_cast<double>(X) * X + double(Y) * Y)));
            const long dx = i16(roundEven(R * std::cos(a + theta)));
            const long dy = i16(roundEven(R * std::sin(a + theta)));
            put(cxS + dx, cyS + dy, cxD + X, cyD + Y);
            put(cxS - dx, cyS - dy, cxD - X, cyD - Y);
            put(cxS + dy, cyS - dx, cxD + Y, cyD - X);
            put(cxS - dy, cyS + dx, cxD - Y, cyD + X);
        }
        if (perColumn)
            perColumn();
    }
}
