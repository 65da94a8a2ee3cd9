#pragma once

#include "CaptureSinks.h"
#include "FreeImageSupport.h"
#include "settings/Settings.h"

#include <FreeImage.h>
#include <QString>

// The format and save flags of an image type name; an unknown name is saved as JPEG.
struct ImageTypeRule {
    FREE_IMAGE_FORMAT format;
    int flags;
};
ImageTypeRule imageTypeRule(const QString& fileType, std::int32_t jpegQuality);

// Converts the picture of the temporary BMP file to ColorDepth and writes it as FileType to
// `target`.
// Where the type cannot hold the converted depth, 24 bits are written and a line says so
// (FreeImage's own handling of such bitmaps fails, writes broken files, or reads past the
// bitmap). The
// file appears under its name only when complete and on the disk (CheckedFile::replace); a save
// that fails leaves nothing behind and throws Failure.
void SaveFinalImage(FreeImageSupport::Bitmap loaded, const QString& target,
                    const Settings& settings, const CaptureSinks& sinks);
