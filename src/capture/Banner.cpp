#include "Banner.h"

#include "FreeImageSupport.h"

#include <QFontMetrics>
#include <QPainter>
#include <cstring>

namespace {

constexpr int kBannerFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;

// The area the line is laid out in: the whole picture and one pixel more each way.
QRect bannerArea(QSize pictureSize) {
    return QRect(0, 0, pictureSize.width() + 1, pictureSize.height() + 1);
}

QFont bannerFontOf(const WorkSurfaces& surfaces) {
    QFont font = bannerFont();
    font.setBold(surfaces.fontBold);
    return font;
}

} // namespace

QFont bannerFont() {
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif, QFont::NoAntialias);
    f.setPointSizeF(8.25);
    f.setWeight(QFont::Normal);
    return f;
}

QColor colorFromBgr(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>((v >> 16) & 0xFF));
}

int bannerBandHeight(QSize pictureSize, const QString& text) {
    const QFontMetrics metrics(bannerFont());
    // The laid-out line (fallback fonts included), the shadow's pixel, and a whole line more
    // for glyphs that reach beyond their font's descent.
    const QRect laidOut = metrics.boundingRect(bannerArea(pictureSize), kBannerFlags, text);
    const int reach = laidOut.bottom() + 2 + metrics.height();
    return std::clamp(reach, 0, pictureSize.height());
}

void PaintBanner(QImage& band, QSize pictureSize, WorkSurfaces& surfaces, const QString& text) {
    QPainter p(&band);
    p.setFont(bannerFontOf(surfaces));
    p.setRenderHint(QPainter::TextAntialiasing, false);
    const QRect area = bannerArea(pictureSize);
    if (surfaces.textTransparent) {
        p.setBackgroundMode(Qt::TransparentMode);
        surfaces.textColor = Qt::black;
        p.setPen(surfaces.textColor);
        p.drawText(area.translated(1, 1), kBannerFlags, text);
        surfaces.textColor = Qt::white;
        p.setPen(surfaces.textColor);
        p.drawText(area, kBannerFlags, text);
    } else {
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(surfaces.backgroundColor);
        const QColor& bg = surfaces.backgroundColor;
        surfaces.textColor = QColor(bg.red() ^ 0xFF, bg.green() ^ 0xFF, bg.blue() ^ 0xFF);
        p.setPen(surfaces.textColor);
        p.drawText(area, kBannerFlags, text);
    }
}

void DrawBanner(WorkSurfaces& surfaces, FIBITMAP* picture, const Settings& settings,
                const QString& expandedText) {
    surfaces.fontBold = false;
    surfaces.backgroundColor = colorFromBgr(settings.BannerBackgroundColor);
    surfaces.textTransparent = settings.BannerTransparent == 1;
    if (expandedText.isEmpty() || !picture)
        return;

    const int w = static_cast<int>(FreeImage_GetWidth(picture));
    const int h = static_cast<int>(FreeImage_GetHeight(picture));
    const QSize size(w, h);
    const int rows = bannerBandHeight(size, expandedText);
    if (rows <= 0)
        return;
    const auto rowBytes = static_cast<size_t>(w) * 3;
    // FreeImage keeps rows bottom-up: row y of the picture is scan line h - 1 - y.
    QImage band(w, rows, FreeImageSupport::surfaceFormat);
    for (int y = 0; y < rows; ++y)
        std::memcpy(band.scanLine(y), FreeImage_GetScanLine(picture, h - 1 - y), rowBytes);
    PaintBanner(band, size, surfaces, expandedText);
    for (int y = 0; y < rows; ++y)
        std::memcpy(FreeImage_GetScanLine(picture, h - 1 - y), band.constScanLine(y), rowBytes);
}
