#include "LiteralRotation.h"
#include "capture/PolarRotation.h"

#include <gtest/gtest.h>

namespace {

const QRgb kBackground = qRgb(1, 2, 3);

// Every pixel different, so a wrong mapping cannot hide.
QImage numbered(int w, int h) {
    QImage img(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, ((x >> 8) << 4) | (y >> 8)));
    return img;
}

QImage blankTurned(const QImage& src) {
    QImage dst(src.height(), src.width(), src.format());
    dst.fill(QColor(kBackground));
    return dst;
}

TEST(PolarRotation, MatchesTheStepByStepDrawingForManySizes) {
    PolarRotation rotation;
    const std::pair<int, int> sizes[] = {{1, 1},   {2, 1},    {1, 7},     {2, 2},     {3, 3},
                                         {5, 4},   {4, 5},    {8, 6},     {7, 5},     {9, 13},
                                         {16, 9},  {31, 17},  {64, 48},   {65, 49},   {100, 3},
                                         {3, 100}, {127, 96}, {160, 120}, {161, 121}, {320, 240}};
    // 1.0 is no quarter turn: it checks the table-driven drawing itself.
    for (const double theta : {ThetaLeft, ThetaRight, 1.0}) {
        for (const auto& [w, h] : sizes) {
            const QImage src = numbered(w, h);
            QImage expected = blankTurned(src);
            literalRotatePicture(src, expected, theta);
            QImage actual = blankTurned(src);
            rotation.RotatePicture(src, actual, theta);
            ASSERT_EQ(actual, expected) << w << "x" << h << " theta " << theta;
        }
    }
}

TEST(PolarRotation, LeftTurnsCounterClockwiseAndLeavesTheTopRow) {
    const int w = 8, h = 6;
    const QImage src = numbered(w, h);
    QImage dst = blankTurned(src);
    PolarRotation().RotatePicture(src, dst, ThetaLeft);
    ASSERT_EQ(dst.size(), QSize(h, w));
    for (int u = 0; u < h; ++u) {
        EXPECT_EQ(dst.pixel(u, 0), kBackground) << "top row";
        for (int v = 1; v < w; ++v)
            EXPECT_EQ(dst.pixel(u, v), src.pixel(w - v, u)) << u << "," << v;
    }
}

TEST(PolarRotation, RightTurnsClockwiseAndLeavesTheTopRowAndLeftColumn) {
    const int w = 8, h = 6;
    const QImage src = numbered(w, h);
    QImage dst = blankTurned(src);
    PolarRotation().RotatePicture(src, dst, ThetaRight);
    for (int v = 0; v < w; ++v)
        EXPECT_EQ(dst.pixel(0, v), kBackground) << "left column";
    for (int u = 0; u < h; ++u)
        EXPECT_EQ(dst.pixel(u, 0), kBackground) << "top row";
    for (int v = 1; v < w; ++v)
        for (int u = 1; u < h; ++u)
            EXPECT_EQ(dst.pixel(u, v), src.pixel(v, h - u)) << u << "," << v;
}

TEST(PolarRotation, ProcessesEventsOncePerColumn) {
    const QImage src = numbered(20, 10);
    QImage dst = blankTurned(src);
    int calls = 0;
    PolarRotation().RotatePicture(src, dst, ThetaLeft, [&calls] { ++calls; });
    EXPECT_EQ(calls, 10); // radius = max(10/2, 20/2) - 1 = 9: columns 0..9
}

TEST(PolarRotation, CoordinatesBeyondSixteenBitsAreAnOverflow) {
    const QImage src(32768, 2, QImage::Format_BGR888);
    QImage dst(2, 32768, QImage::Format_BGR888);
    EXPECT_THROW(PolarRotation().RotatePicture(src, dst, ThetaLeft), Failure);
    EXPECT_THROW(literalRotatePicture(src, dst, ThetaLeft), Failure);
}

} // namespace
