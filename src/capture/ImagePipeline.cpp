#include "ImagePipeline.h"

#include "Banner.h"
#include "ColorFilter.h"
#include "FinalImage.h"
#include "FreeImageSupport.h"
#include "support/Failure.h"

#include <QFile>

ImagePipeline::ImagePipeline(const Settings& settings, RegionalFormat regional,
                             std::function<QString(const QString&)> expandBanner,
                             QColor initialBackground)
    : settings_(settings), regional_(std::move(regional)), expandBanner_(std::move(expandBanner)),
      surfaces_(std::move(initialBackground)) {}

void ImagePipeline::process(const QString& tempFile, const QString& targetFile,
                            const CaptureSinks& sinks) {
    const FreeImageSupport::Session session;
    const QByteArray path = FreeImageSupport::nativePath(tempFile);
    if (!QFile::exists(tempFile))
        throw Failure(QStringLiteral("File not found: ") + tempFile);
    if (FreeImage_GetFileType(path.constData(), 0) != FIF_BMP)
        throw Failure(QStringLiteral("Invalid picture: ") + tempFile);

    {
        const FreeImageSupport::Bitmap loaded = FreeImageSupport::loadBmp(tempFile);
        if (!loaded)
            throw Failure(QStringLiteral("Invalid picture: ") + tempFile);
        const FreeImageSupport::Bitmap working(FreeImage_ConvertTo24Bits(loaded.get()));
        if (!working)
            throw Failure(QStringLiteral("Out of memory"));
        ApplyColorFilter(working.get(), settings_, regional_, sinks);
        if (!FreeImageSupport::saveBmp(working.get(), tempFile))
            throw Failure(QStringLiteral("The temporary file could not be written: ") + tempFile);
        surfaces_.TransformPicture(tempFile, settings_.ImgRotate, regional_, sinks);
        const QString banner =
            expandBanner_ ? expandBanner_(settings_.BannerText) : settings_.BannerText;
        DrawBanner(surfaces_, tempFile, settings_, banner);
    }
    SaveFinalImage(tempFile, targetFile, settings_, sinks);
    if (!QFile::remove(tempFile))
        throw Failure(QStringLiteral("Permission denied: ") + tempFile);
}
