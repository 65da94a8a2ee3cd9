#include "PolarRotation.h"

#include "support/Failure.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kHalfPi = 3.14159265358979 / 2;

// Halves to the even neighbour, like every rounding of the rotation.
int roundEven(double v) {
    return static_cast<int>(std::nearbyint(v));
}

std::int16_t toInt16(long v) {
    if (v < -32768 || v > 32767)
        throw Failure::overflow();
    return static_cast<std::int16_t>(v);
}

} // namespace

const PolarRotation::Table& PolarRotation::tableFor(double theta, int radius) {
    auto it = std::find_if(tables_.begin(), tables_.end(),
                           [theta](const Table& t) { return t.theta == theta; });
    if (it != tables_.end() && it->radius >= radius)
        return *it;
    if (it == tables_.end())
        it = tables_.insert(tables_.end(), Table{});

    Table& t = *it;
    t.theta = theta;
    t.radius = radius;
    const int n = radius + 1;
    t.offsets.assign(static_cast<size_t>(n) * static_cast<size_t>(n), Offsets{});
    t.largestShift.assign(static_cast<size_t>(n), 0);
    std::vector<int> rowMax(static_cast<size_t>(n), 0);
    std::vector<int> columnMax(static_cast<size_t>(n), 0);
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            const double a = x == 0 ? kHalfPi : std::atan(static_cast<double>(y) / x);
            const int r =
                roundEven(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));
            const int dx = roundEven(r * std::cos(a + theta));
            const int dy = roundEven(r * std::sin(a + theta));
            t.offsets[static_cast<size_t>(x) * n + y] = {toInt16(dx), toInt16(dy)};
            const int shift = std::max(std::abs(dx), std::abs(dy));
            rowMax[x] = std::max(rowMax[x], shift);
            columnMax[y] = std::max(columnMax[y], shift);
        }
    }
    bool left = true;
    bool right = true;
    for (int x = 0; x < n && (left || right); ++x) {
        for (int y = 0; y < n; ++y) {
            const Offsets& o = t.offsets[static_cast<size_t>(x) * n + y];
            left = left && o.dx == -y && o.dy == x;
            right = right && o.dx == y && o.dy == -x;
        }
    }
    t.quarterTurn = left ? 1 : right ? -1 : 0;

    // The square X, Y <= k grows by row k (Y <= k) and column k (X <= k).
    for (int k = 0; k < n; ++k) {
        int shell = 0;
        for (int j = 0; j <= k; ++j) {
            const Offsets& row = t.offsets[static_cast<size_t>(k) * n + j];
            const Offsets& col = t.offsets[static_cast<size_t>(j) * n + k];
            shell = std::max({shell, std::abs(int{row.dx}), std::abs(int{row.dy}),
                              std::abs(int{col.dx}), std::abs(int{col.dy})});
        }
        t.largestShift[k] = std::max(k > 0 ? t.largestShift[k - 1] : 0, shell);
    }
    return t;
}

// With (dx, dy) = sign * (-Y, X) each write of a step lands on destination (u, v) with the
// source pixel (cxS - sign (v - cyD), cyS + sign (u - cxD)); only the square |u - cxD| <= r,
// |v - cyD| <= r is written.
template <int BytesPerPixel>
void PolarRotation::drawQuarterTurn(const QImage& source, QImage& destination, const Centres& c,
                                    int sign, int r) {
    const auto [cxS, cyS, cxD, cyD] = c;
    const int sw = source.width();
    const int sh = source.height();
    const uchar* src = source.constBits();
    const qsizetype sStride = source.bytesPerLine();
    const int vFirst = std::max(0, cyD - r);
    const int vLast = std::min(destination.height() - 1, cyD + r);
    const int uFirst = std::max(0, cxD - r);
    const int uLast = std::min(destination.width() - 1, cxD + r);
    // A destination row runs down a source column: in tiles, the source rows a tile reads stay
    // in the cache while the tile is written.
    constexpr int kTile = 64;
    for (int v0 = vFirst; v0 <= vLast; v0 += kTile) {
        const int v1 = std::min(vLast, v0 + kTile - 1);
        for (int u0 = uFirst; u0 <= uLast; u0 += kTile) {
            const int u1 = std::min(uLast, u0 + kTile - 1);
            for (int v = v0; v <= v1; ++v) {
                const int sx = cxS - sign * (v - cyD);
                if (sx < 0 || sx >= sw)
                    continue;
                uchar* out = destination.scanLine(v);
                const uchar* column = src + sx * BytesPerPixel;
                for (int u = u0; u <= u1; ++u) {
                    const int sy = cyS + sign * (u - cxD);
                    if (sy < 0 || sy >= sh)
                        continue;
                    std::memcpy(out + u * BytesPerPixel, column + sy * sStride, BytesPerPixel);
                }
            }
        }
    }
}

template <int BytesPerPixel>
void PolarRotation::draw(const QImage& source, QImage& destination, const Centres& c,
                         const Table& t, int r, const std::function<void()>& perColumn) {
    const auto [cxS, cyS, cxD, cyD] = c;
    const int sw = source.width();
    const int sh = source.height();
    const int dw = destination.width();
    const int dh = destination.height();
    const uchar* src = source.constBits();
    uchar* dst = destination.bits();
    const qsizetype sStride = source.bytesPerLine();
    const qsizetype dStride = destination.bytesPerLine();
    const int n = t.radius + 1;

    auto copy = [&](int sx, int sy, int dx, int dy) {
        if (sx < 0 || sy < 0 || sx >= sw || sy >= sh)
            return;
        if (dx < 0 || dy < 0 || dx >= dw || dy >= dh)
            return;
        std::memcpy(dst + dy * dStride + dx * BytesPerPixel,
                    src + sy * sStride + sx * BytesPerPixel, BytesPerPixel);
    };

    for (int X = 0; X <= r; ++X) {
        const Offsets* row = &t.offsets[static_cast<size_t>(X) * n];
        for (int Y = 0; Y <= r; ++Y) {
            const int dx = row[Y].dx;
            const int dy = row[Y].dy;
            copy(cxS + dx, cyS + dy, cxD + X, cyD + Y);
            copy(cxS - dx, cyS - dy, cxD - X, cyD - Y);
            copy(cxS + dy, cyS - dx, cxD + Y, cyD - X);
            copy(cxS - dy, cyS + dx, cxD - Y, cyD + X);
        }
        if (perColumn)
            perColumn();
    }
}

void PolarRotation::RotatePicture(const QImage& source, QImage& destination, double theta,
                                  const std::function<void()>& perColumn) {
    const Centres c{toInt16(source.width()) / 2, toInt16(source.height()) / 2,
                    toInt16(destination.width()) / 2, toInt16(destination.height()) / 2};
    const auto [cxS, cyS, cxD, cyD] = c;
    const int r = std::max(cxD, cyD) - 1;
    if (r < 0)
        return;

    const Table& t = tableFor(theta, r);
    // Every coordinate sum must fit 16 bits, as drawing step by step would require.
    toInt16(std::max(cxS, cyS) + long{t.largestShift[r]});
    toInt16(std::max(cxD, cyD) + long{r});

    if (source.format() != destination.format() || (source.depth() != 24 && source.depth() != 32))
        throw Failure(QStringLiteral("Invalid picture format"));
    if (t.quarterTurn != 0) {
        if (source.depth() == 24)
            drawQuarterTurn<3>(source, destination, c, t.quarterTurn, r);
        else
            drawQuarterTurn<4>(source, destination, c, t.quarterTurn, r);
        // The interface still gets its turn once per column, as drawing step by step gives it.
        if (perColumn)
            for (int X = 0; X <= r; ++X)
                perColumn();
        return;
    }
    if (source.depth() == 24)
        draw<3>(source, destination, c, t, r, perColumn);
    else
        draw<4>(source, destination, c, t, r, perColumn);
}
