#include "FinalImage.h"

#include "CheckedFile.h"
#include "FreeImageSupport.h"
#include "support/Failure.h"

using FreeImageSupport::Bitmap;

ImageTypeRule imageTypeRule(const QString& fileType, std::int32_t jpegQuality) {
    struct Row {
        const char* name;
        FREE_IMAGE_FORMAT format;
        int flags;
    };
    static const Row rows[] = {
        {"BMP_DEFAULT", FIF_BMP, BMP_DEFAULT},    {"PNG", FIF_PNG, PNG_DEFAULT},
        {"JP2_DEFAULT", FIF_JP2, JP2_DEFAULT},    {"PNM_DEFAULT", FIF_PPM, PNM_DEFAULT},
        {"TIFF_DEFLATE", FIF_TIFF, TIFF_DEFLATE}, {"TIFF_LZW", FIF_TIFF, TIFF_LZW},
        {"TIFF_NONE", FIF_TIFF, TIFF_NONE},       {"TIFF_PACKBITS", FIF_TIFF, TIFF_PACKBITS},
    };
    for (const Row& r : rows) {
        if (fileType == QLatin1String(r.name))
            return {r.format, r.flags};
    }
    return {FIF_JPEG, jpegQuality};
}

namespace {

// A 24-bit copy of the picture; one that is 24-bit already is used as it is.
FIBITMAP* as24Bits(FIBITMAP* picture, Bitmap& copy) {
    if (FreeImage_GetBPP(picture) == 24 && FreeImage_GetImageType(picture) == FIT_BITMAP)
        return picture;
    copy.reset(FreeImage_ConvertTo24Bits(picture));
    return copy.get();
}

} // namespace

QByteArray EncodeFinalImage(FIBITMAP* picture, const ImageTypeRule& rule, const Settings& s,
                            const QString& name, const CaptureSinks& sinks) {
    if (!picture)
        throw Failure(QStringLiteral("Invalid picture: ") + name);

    const QString depth = s.ColorDepth.toLower();
    Bitmap copy;
    FIBITMAP* converted = nullptr;
    if (depth == u"8bits") {
        sinks.toLog(QStringLiteral("Set Color depth: 8 Bits"));
        copy.reset(FreeImage_ConvertTo8Bits(picture));
        converted = copy.get();
    } else if (depth == u"16bits") {
        sinks.toLog(QStringLiteral("Set Color depth: 16 Bits"));
        copy.reset(FreeImage_ConvertTo16Bits555(picture));
        converted = copy.get();
    } else if (depth == u"greyscale") {
        sinks.toLog(QStringLiteral("Set Color depth: Greyscale"));
        copy.reset(FreeImage_ConvertToGreyscale(picture));
        converted = copy.get();
    } else {
        sinks.toLog(QStringLiteral("Set Color depth: 24 Bits"));
        converted = as24Bits(picture, copy);
    }

    if (rule.format == FIF_JPEG && s.ColorDepth == u"16bits") {
        sinks.toLog(QStringLiteral("The JPEG plugin can only save 24 bit and 8 bit greyscale "
                                   "bitmaps. Convert to 24bits."));
        converted = as24Bits(picture, copy);
    } else if (converted &&
               !FreeImage_FIFSupportsExportBPP(rule.format, FreeImage_GetBPP(converted))) {
        sinks.toLog(QStringLiteral("The %1 plugin cannot save %2 bit bitmaps. Convert to 24bits.")
                        .arg(s.FileType)
                        .arg(FreeImage_GetBPP(converted)));
        converted = as24Bits(picture, copy);
    }
    if (!converted)
        throw Failure(QStringLiteral("The image could not be converted: ") + name);

    QByteArray bytes = FreeImageSupport::encode(converted, rule.format, rule.flags);
    if (bytes.isEmpty())
        throw Failure(QStringLiteral("The image could not be saved: ") + name);
    return bytes;
}

void WriteFinalImage(const QString& target, const QByteArray& bytes,
                     const std::function<void(qint64)>& beforePlacing) {
    const auto placing = [&] { beforePlacing(bytes.size()); };
    if (const QString reason = CheckedFile::replace(
            target, bytes, beforePlacing ? std::function<void()>(placing) : nullptr);
        !reason.isEmpty())
        throw Failure(QStringLiteral("The image could not be saved: %1 (%2)").arg(target, reason));
}

void SaveFinalImage(FIBITMAP* picture, const QString& target, const Settings& s,
                    const CaptureSinks& sinks) {
    WriteFinalImage(target, EncodeFinalImage(picture, imageTypeRule(s.FileType, s.JPEG_Quality), s,
                                             target, sinks));
}
