#include "FinalImage.h"

#include "FreeImageSupport.h"
#include "support/Failure.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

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

// A new, empty file beside `target` that no one else uses; created with the usual permissions.
QString reserveSibling(const QString& target) {
    static QAtomicInt sequence;
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = info.dir().filePath(QStringLiteral(".%1.%2-%3.part")
                                                          .arg(info.fileName())
                                                          .arg(getpid())
                                                          .arg(sequence.fetchAndAddRelaxed(1)));
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST)
            break;
    }
    return QString();
}

// A 24-bit copy of the picture; one that is 24-bit already is used as it is.
Bitmap to24Bits(Bitmap& loaded) {
    if (FreeImage_GetBPP(loaded.get()) == 24 && FreeImage_GetImageType(loaded.get()) == FIT_BITMAP)
        return std::move(loaded);
    return Bitmap(FreeImage_ConvertTo24Bits(loaded.get()));
}

} // namespace

void SaveFinalImage(Bitmap loaded, const QString& target, const Settings& s,
                    const CaptureSinks& sinks) {
    if (!loaded)
        throw Failure(QStringLiteral("Invalid picture: ") + target);

    const QString depth = s.ColorDepth.toLower();
    Bitmap converted;
    if (depth == u"8bits") {
        sinks.toLog(QStringLiteral("Set Color depth: 8 Bits"));
        converted.reset(FreeImage_ConvertTo8Bits(loaded.get()));
    } else if (depth == u"16bits") {
        sinks.toLog(QStringLiteral("Set Color depth: 16 Bits"));
        converted.reset(FreeImage_ConvertTo16Bits555(loaded.get()));
    } else if (depth == u"greyscale") {
        sinks.toLog(QStringLiteral("Set Color depth: Greyscale"));
        converted.reset(FreeImage_ConvertToGreyscale(loaded.get()));
    } else {
        sinks.toLog(QStringLiteral("Set Color depth: 24 Bits"));
        converted = to24Bits(loaded);
    }

    const ImageTypeRule rule = imageTypeRule(s.FileType, s.JPEG_Quality);
    if (rule.format == FIF_JPEG && s.ColorDepth == u"16bits") {
        sinks.toLog(QStringLiteral("The JPEG plugin can only save 24 bit and 8 bit greyscale "
                                   "bitmaps. Convert to 24bits."));
        converted = to24Bits(loaded);
    } else if (converted &&
               !FreeImage_FIFSupportsExportBPP(rule.format, FreeImage_GetBPP(converted.get()))) {
        sinks.toLog(QStringLiteral("The %1 plugin cannot save %2 bit bitmaps. Convert to 24bits.")
                        .arg(s.FileType)
                        .arg(FreeImage_GetBPP(converted.get())));
        converted = to24Bits(loaded);
    }
    if (!converted)
        throw Failure(QStringLiteral("The image could not be converted: ") + target);

    const QString part = reserveSibling(target);
    if (part.isEmpty())
        throw Failure(QStringLiteral("The image could not be saved: ") + target);
    const bool saved = FreeImage_Save(rule.format, converted.get(),
                                      FreeImageSupport::nativePath(part).constData(), rule.flags);
    if (!saved || std::rename(QFile::encodeName(part).constData(),
                              QFile::encodeName(target).constData()) != 0) {
        QFile::remove(part);
        throw Failure(QStringLiteral("The image could not be saved: ") + target);
    }
}
