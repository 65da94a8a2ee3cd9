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

// Each stage rewrites the temporary file and the next stage works on what was just written,
// taken from memory rather than read back: a 24-bit BMP holds that picture exactly.
void ImagePipeline::process(const QString& tempFile, const QString& targetFile,
                            const CaptureSinks& sinks) {
    const FreeImageSupport::Session session;
    if (!QFile::exists(tempFile))
        throw Failure(QStringLiteral("File not found: ") + tempFile);
    if (FreeImage_GetFileType(FreeImageSupport::nativePath(tempFile).constData(), 0) != FIF_BMP)
        throw Failure(QStringLiteral("Invalid picture: ") + tempFile);

    FreeImageSupport::Bitmap working = FreeImageSupport::loadBmp(tempFile);
    {
        if (!working)
            throw Failure(QStringLiteral("Invalid picture: ") + tempFile);
        if (FreeImage_GetBPP(working.get()) != 24) {
            working.reset(FreeImage_ConvertTo24Bits(working.get()));
            if (!working)
                throw Failure(QStringLiteral("Out of memory"));
        }
        ApplyColorFilter(working.get(), settings_, regional_, sinks);
        if (const QString reason = FreeImageSupport::saveBmp(working.get(), tempFile);
            !reason.isEmpty())
            throw Failure(QStringLiteral("The temporary file could not be written: %1 (%2)")
                              .arg(tempFile, reason));
        surfaces_.TransformPicture(working.get(), settings_.ImgRotate, regional_, sinks);
    }
    const QString banner =
        expandBanner_ ? expandBanner_(settings_.BannerText) : settings_.BannerText;
    FreeImageSupport::Bitmap bannered =
        DrawBanner(surfaces_, tempFile, settings_, banner, std::move(working));
    SaveFinalImage(std::move(bannered), targetFile, settings_, sinks);
    if (!QFile::remove(tempFile))
        throw Failure(QStringLiteral("Permission denied: ") + tempFile);
}
