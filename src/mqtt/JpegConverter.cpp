#include "JpegConverter.h"

#include "capture/FinalImage.h"
#include "capture/FreeImageSupport.h"

#include <QFile>
#include <QMetaObject>

JpegConverter::JpegConverter(QObject* parent)
    : QObject(parent), freeImage_(std::make_unique<FreeImageSupport::Session>()) {
    thread_.setMaxThreadCount(1);
}

JpegConverter::~JpegConverter() {
    thread_.clear();
    thread_.waitForDone();
}

QByteArray JpegConverter::toJpeg(const QByteArray& picture, int quality, QString& error) {
    using FreeImageSupport::Bitmap;
    // FreeImage only reads from this memory.
    const std::unique_ptr<FIMEMORY, decltype(&FreeImage_CloseMemory)> memory(
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(picture.constData())),
                             static_cast<DWORD>(picture.size())),
        &FreeImage_CloseMemory);
    if (!memory) {
        error = QStringLiteral("out of memory");
        return {};
    }
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(memory.get(), 0);
    if (format == FIF_JPEG)
        return picture;
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
        error = QStringLiteral("not a picture of a known type");
        return {};
    }
    const Bitmap decoded(FreeImage_LoadFromMemory(format, memory.get(), 0));
    if (!decoded) {
        error = QStringLiteral("the picture cannot be decoded");
        return {};
    }
    // JPEG holds 24-bit colour and 8-bit greyscale; everything else (a palette, 16-bit 5-5-5,
    // 32 bits) becomes 24-bit colour.
    FIBITMAP* bitmap = decoded.get();
    const bool plain = FreeImage_GetImageType(bitmap) == FIT_BITMAP;
    const bool grey =
        plain && FreeImage_GetBPP(bitmap) == 8 && FreeImage_GetColorType(bitmap) == FIC_MINISBLACK;
    Bitmap converted;
    if (!grey && !(plain && FreeImage_GetBPP(bitmap) == 24)) {
        converted.reset(FreeImage_ConvertTo24Bits(bitmap));
        if (!converted) {
            error = QStringLiteral("the picture cannot be converted to 24 bits");
            return {};
        }
        bitmap = converted.get();
    }
    const ImageTypeRule jpeg = imageTypeRule(QStringLiteral("JPEG"), quality);
    QByteArray bytes = FreeImageSupport::encode(bitmap, jpeg.format, jpeg.flags);
    if (bytes.isEmpty())
        error = QStringLiteral("the picture cannot be encoded as JPEG");
    return bytes;
}

QString JpegConverter::convert(const QString& path, int quality, qsizetype maxBytes) {
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return file->errorString();
    if (file->size() > maxBytes)
        return QStringLiteral("larger than %1 bytes").arg(maxBytes);
    thread_.start([this, file, path, quality] {
        QString error;
        QByteArray jpeg;
        const QByteArray bytes = file->readAll();
        if (file->error() != QFileDevice::NoError)
            error = file->errorString();
        else
            jpeg = toJpeg(bytes, quality, error);
        file->close();
        QMetaObject::invokeMethod(
            this,
            [this, path, jpeg = std::move(jpeg), error] {
                if (error.isEmpty())
                    emit converted(path, jpeg);
                else
                    emit failed(path, error);
            },
            Qt::QueuedConnection);
    });
    return {};
}
