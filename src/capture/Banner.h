#pragma once

#include "WorkSurfaces.h"
#include "settings/Settings.h"

#include <FreeImage.h>
#include <QFont>
#include <QImage>
#include <QString>

// The banner line in the top-left corner of the picture: white text with a black shadow one
// pixel right and down (transparent), or text in the inverted background colour on cells of
// the background colour (opaque). Takes the banner's colours and text mode from the settings
// into `surfaces`, which keep them for the next capture, also when the text is empty.
//
// `picture` is a 24-bit bitmap. Only the band of rows the line can reach is copied out, drawn
// on and copied back: pixel for pixel what drawing on the whole picture gives.
void DrawBanner(WorkSurfaces& surfaces, FIBITMAP* picture, const Settings& settings,
                const QString& expandedText);

// Draws the banner line as `surfaces` say onto `band`, the top rows of a picture of
// `pictureSize` (all of it, or as many rows as bannerBandHeight() asks for).
void PaintBanner(QImage& band, QSize pictureSize, WorkSurfaces& surfaces, const QString& text);

// How many top rows of a picture of `pictureSize` the banner line `text` can draw on.
int bannerBandHeight(QSize pictureSize, const QString& text);

// The system's sans-serif font at 8.25 points, regular.
QFont bannerFont();

// A colour value with red in the low byte, then green, then blue.
QColor colorFromBgr(std::int32_t value);
