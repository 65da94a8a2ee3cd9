/*
 * Checks the computed fill width and the drawn pixels of the progress bar on a small off-screen
 * image, taking one bar object through partly filled, out-of-range, empty, full and zero-range
 * states.
 */
#include "ui/ProgressBarPainter.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgBar, FillsInProportionAndDrawsNothingOutOfRange) {
    ProgressBarPainter bar;
    bar.Max = 300;
    bar.Value = 150;
    // Half of 4800 is 2400; the expected width is one unit less.
    EXPECT_EQ(bar.filledWidth(4800), 2399);
    bar.BColor = Qt::blue;
    bar.FColor = Qt::white;
    QImage surface(320, 16, QImage::Format_RGB32); // 4800 x 240 twips
    bar.Draw(surface, Qt::gray);
    EXPECT_EQ(surface.pixel(100, 8) & 0xFFFFFF, QColor(Qt::blue).rgb() & 0xFFFFFF);
    EXPECT_EQ(surface.pixel(200, 8), QColor(Qt::gray).rgb());
    bool label = false;
    // The bar is blue and the background gray, so a white pixel can only come from the text
    // colour.
    for (int x = 0; x < 160; ++x)
        for (int y = 0; y < 16; ++y)
            label = label || surface.pixel(x, y) == QColor(Qt::white).rgb();
    EXPECT_TRUE(label) << "the value is written on the bar";

    // The copy shares its pixels with the surface only until something is drawn, so it keeps the
    // old picture.
    const QImage before = surface;
    bar.Value = 301;
    bar.Draw(surface, Qt::red);
    EXPECT_EQ(surface, before) << "out of range: untouched";
    bar.Value = 0;
    bar.Draw(surface, Qt::gray);
    EXPECT_EQ(surface.pixel(0, 0), QColor(Qt::gray).rgb()) << "at Min: cleared only";
    EXPECT_EQ(surface.pixel(100, 8), QColor(Qt::gray).rgb());
    bar.Value = 300;
    bar.Labeling = false;
    bar.Draw(surface, Qt::gray);
    EXPECT_EQ(surface.pixel(317, 8) & 0xFFFFFF, QColor(Qt::blue).rgb() & 0xFFFFFF) << "full";
    bar.Min = bar.Max = 5;
    EXPECT_EQ(bar.filledWidth(4800), -1);
}

} // namespace
