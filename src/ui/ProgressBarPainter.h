#pragma once

#include <QColor>
#include <QImage>

// A horizontal bar filled from the left in proportion to Value between Min and Max, with
// Value and " sec" written centred on the filled part. It draws into the surface it is given
// (lengths in twips, 15 to the pixel) and keeps no reference to it.
class ProgressBarPainter {
public:
    ProgressBarPainter();

    std::int32_t Min = 0;
    std::int32_t Max = 100;
    std::int32_t Value = 0;
    QColor BColor;
    QColor FColor;
    bool Labeling = true;

    // Draws on `surface`, cleared to `background` first. A Value outside Min..Max, or Max not
    // above Min, leaves the surface untouched.
    void Draw(QImage& surface, const QColor& background) const;

    // The filled width in twips for a surface `scaleWidth` twips wide; -1 when nothing is drawn.
    int filledWidth(int scaleWidth) const;
};
