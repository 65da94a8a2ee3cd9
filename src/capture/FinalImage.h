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

// The picture converted to ColorDepth and encoded as `rule` says, in memory. Where the type
// cannot hold the converted depth, 24 bits are encoded and a line says so (FreeImage's own
// handling of such bitmaps fails, writes broken files, or reads past the bitmap). `name` (the
// target file) appears in the failures. Throws Failure when the picture cannot be converted or
// encoded. `picture` itself is left as it is.
QByteArray EncodeFinalImage(FIBITMAP* picture, const ImageTypeRule& rule, const Settings& settings,
                            const QString& name, const CaptureSinks& sinks);

// Writes an encoded picture to `target`. The file appears under its name only when complete and
// on the disk (CheckedFile::replace); a write that fails leaves nothing behind and throws
// Failure.
void WriteFinalImage(const QString& target, const QByteArray& bytes,
                     const std::function<void(qint64)>& beforePlacing = {});

// Encodes the picture as FileType (EncodeFinalImage) and writes it to `target`
// (WriteFinalImage).
void SaveFinalImage(FIBITMAP* picture, const QString& target, const Settings& settings,
                    const CaptureSinks& sinks);
