#include "Banner.h"

#include "FreeImageSupport.h"
#include "support/Failure.h"

#include <QPainter>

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

FreeImageSupport::Bitmap DrawBanner(WorkSurfaces& surfaces, const QString& tempFile,
                                    const Settings& settings, const QString& expandedText,
                                    FreeImageSupport::Bitmap reuse) {
    surfaces.fontBold = false;
    surfaces.backgroundColor = colorFromBgr(settings.BannerBackgroundColor);
    surfaces.textTransparent = settings.BannerTransparent == 1;

    if (!expandedText.isEmpty() && !surfaces.canvas.isNull()) {
        QPainter p(&surfaces.canvas);
        QFont font = bannerFont();
        font.setBold(surfaces.fontBold);
        p.setFont(font);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
        const QRect area(0, 0, surfaces.canvas.width() + 1, surfaces.canvas.height() + 1);
        if (surfaces.textTransparent) {
            p.setBackgroundMode(Qt::TransparentMode);
            surfaces.textColor = Qt::black;
            p.setPen(surfaces.textColor);
            p.drawText(area.translated(1, 1), flags, expandedText);
            surfaces.textColor = Qt::white;
            p.setPen(surfaces.textColor);
            p.drawText(area, flags, expandedText);
        } else {
            p.setBackgroundMode(Qt::OpaqueMode);
            p.setBackground(surfaces.backgroundColor);
            const QColor& bg = surfaces.backgroundColor;
            surfaces.textColor = QColor(bg.red() ^ 0xFF, bg.green() ^ 0xFF, bg.blue() ^ 0xFF);
            p.setPen(surfaces.textColor);
            p.drawText(area, flags, expandedText);
        }
    }

    FreeImageSupport::Bitmap out = FreeImageSupport::fromImage(surfaces.canvas, std::move(reuse));
    if (!out)
        throw Failure(QStringLiteral("Out of memory"));
    if (const QString reason = FreeImageSupport::saveBmp(out.get(), tempFile); !reason.isEmpty())
        throw Failure(QStringLiteral("The temporary file could not be written: %1 (%2)")
                          .arg(tempFile, reason));
    if (FreeImage_GetFileType(FreeImageSupport::nativePath(tempFile).constData(), 0) != FIF_BMP)
        throw Failure(QStringLiteral("Invalid picture: ") + tempFile);
    return out;
}
