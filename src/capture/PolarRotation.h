#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <vector>

// Angles of the two rotations: the source's top edge becomes the left (right) edge.
inline constexpr double ThetaLeft = 3.14159265358979 / 2;
inline constexpr double ThetaRight = 3.14159265358979 * 1.5;

// The polar-coordinate rotation about the centres, four symmetric points per step. The
// trigonometry of a step depends only on its (X, Y) and the angle, so it is worked out once
// per angle and kept: later pictures of any size up to that radius are drawn by table lookups
// alone, pixel for pixel the same as computing every step afresh. For the two quarter turns
// every step of the table moves (X, Y) to (-Y, X) or (Y, -X); then all four writes of every
// step follow one index mapping, so each destination pixel is simply fetched from its source
// (the order of the writes no longer matters, since any two writes to a pixel carry the same
// value).
class PolarRotation {
public:
    // Draws `source` turned by theta into `destination` (already sized and cleared; both of one
    // 24- or 32-bit format). Calls
    // `perColumn` after each column X. Coordinates beyond 16-bit range throw Failure "Overflow".
    void RotatePicture(const QImage& source, QImage& destination, double theta,
                       const std::function<void()>& perColumn = {});

private:
    struct Offsets {
        std::int16_t dx;
        std::int16_t dy;
    };
    struct Table {
        double theta = 0;
        int radius = -1;
        std::vector<Offsets> offsets;  // (radius + 1)^2, row X, column Y
        std::vector<int> largestShift; // [k]: largest |dx| or |dy| over X, Y <= k
        // +1 when every step is (dx, dy) = (-Y, X), -1 when every step is (Y, -X), else 0.
        int quarterTurn = 0;
    };
    // The centres of source and destination, each half the size with the remainder dropped.
    struct Centres {
        int cxS, cyS, cxD, cyD;
    };
    const Table& tableFor(double theta, int radius);
    template <int BytesPerPixel>
    static void drawQuarterTurn(const QImage& source, QImage& destination, const Centres& c,
                                int sign, int r);
    template <int BytesPerPixel>
    static void draw(const QImage& source, QImage& destination, const Centres& c, const Table& t,
                     int r, const std::function<void()>& perColumn);

    std::vector<Table> tables_;
};
