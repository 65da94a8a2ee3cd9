/*
 * Paints a progress bar into an image; Draw converts between pixels and twips around the width
 * that filledWidth works out.
 */
#include "ProgressBarPainter.h"

#include "support/Twips.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <cmath>

ProgressBarPainter::ProgressBarPainter()
    : BColor(QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight)),
      FColor(QGuiApplication::palette().color(QPalette::Active, QPalette::HighlightedText)) {}

int ProgressBarPainter::filledWidth(int scaleWidth) const {
    if (Value < Min || Value > Max || Max <= Min)
        return -1;
    // Rounded to whole percents, so the bar grows in steps: 1 of 3 gives 33.
    const double percent = std::nearbyint((double(Value) - Min) / (double(Max) - Min) * 100.0);
    if (percent <= 0)
        return 0;
    // With 33 percent and a scaleWidth of 1502 this is 33 * 15 = 495.
    return static_cast<int>(std::nearbyint(percent * ((scaleWidth - 2) / 100.0)));
}

void ProgressBarPainter::Draw(QImage& surface, const QColor& background) const {
    const int scaleWidth = Twips::fromPixels(surface.width());
    const int scaleHeight = Twips::fromPixels(surface.height());
    const int width = filledWidth(scaleWidth);
    if (width < 0)
        return;
    surface.fill(background);
    if (width == 0)
        return;
    QPainter p(&surface);
    p.fillRect(QRect(0, 0, Twips::toPixels(width + 1), Twips::toPixels(scaleHeight - 1)), BColor);
    if (!Labeling)
        return;
    QFont font = p.font();
    // A surface 20 pixels high is 300 twips and gives 12 points.
    font.setPointSize(std::max(1, scaleHeight / 25));
    p.setFont(font);
    const QString label = (QString::number(Value) + QStringLiteral(" sec")).trimmed();
    const int textWidth = Twips::fromPixels(QFontMetrics(font).horizontalAdvance(label));
    // A label wider than the filled part starts at the left edge: 247 - 300 becomes 0.
    const int x = std::max(0, width / 2 - textWidth / 2);
    p.setPen(FColor);
    p.drawText(QPoint(Twips::toPixels(x), QFontMetrics(font).ascent()), label);
}
