#pragma once

#include "FreeImageSupport.h"
#include "WorkSurfaces.h"
#include "settings/Settings.h"

#include <QFont>
#include <QString>

// The banner line in the top-left corner of the canvas: white text with a black shadow one
// pixel right and down (transparent), or text in the inverted background colour on cells of
// the background colour (opaque). The canvas is then written to the temporary BMP file, also
// when the banner is empty, and returned as the bitmap that file holds (in the buffer of
// `reuse` when that fits). Throws Failure when the file cannot be written or read back.
FreeImageSupport::Bitmap DrawBanner(WorkSurfaces& surfaces, const QString& tempFile,
                                    const Settings& settings, const QString& expandedText,
                                    FreeImageSupport::Bitmap reuse = {});

// The system's sans-serif font at 8.25 points, regular.
QFont bannerFont();

// A colour value with red in the low byte, then green, then blue.
QColor colorFromBgr(std::int32_t value);
