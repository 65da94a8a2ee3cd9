#include "FreeImageSupport.h"

#include "CheckedFile.h"

#include <QFile>
#include <cstring>
#include <tiffio.h>

namespace FreeImageSupport {

Session::Session() {
    FreeImage_Initialise(FALSE);
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
}

Session::~Session() {
    FreeImage_DeInitialise();
}

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

QByteArray encode(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags) {
    const std::unique_ptr<FIMEMORY, decltype(&FreeImage_CloseMemory)> memory(
        FreeImage_OpenMemory(nullptr, 0), &FreeImage_CloseMemory);
    if (!memory || !FreeImage_SaveToMemory(format, bitmap, memory.get(), flags))
        return QByteArray();
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!FreeImage_AcquireMemory(memory.get(), &data, &size))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

QString saveBmp(FIBITMAP* bitmap, const QString& path) {
    const QByteArray bytes = encode(bitmap, FIF_BMP, 0);
    if (bytes.isEmpty())
        return QStringLiteral("the picture could not be encoded");
    return CheckedFile::write(path, bytes);
}

bool toImage(FIBITMAP* bitmap, QImage& surface) {
    Bitmap converted;
    if (FreeImage_GetBPP(bitmap) != 24 || FreeImage_GetImageType(bitmap) != FIT_BITMAP) {
        converted.reset(FreeImage_ConvertTo24Bits(bitmap));
        if (!converted)
            return false;
        bitmap = converted.get();
    }
    const int w = static_cast<int>(FreeImage_GetWidth(bitmap));
    const int h = static_cast<int>(FreeImage_GetHeight(bitmap));
    if (surface.size() != QSize(w, h) || surface.format() != surfaceFormat || !surface.isDetached())
        surface = QImage(w, h, surfaceFormat);
    if (surface.isNull())
        return false;
    // FreeImage keeps rows bottom-up, each pixel as B, G, R.
    for (int y = 0; y < h; ++y)
        std::memcpy(surface.scanLine(y), FreeImage_GetScanLine(bitmap, h - 1 - y),
                    static_cast<size_t>(w) * 3);
    return true;
}

QImage toImage(FIBITMAP* bitmap) {
    QImage surface;
    toImage(bitmap, surface);
    return surface;
}

namespace {

bool is24BitOfSize(FIBITMAP* bitmap, int w, int h) {
    return bitmap && FreeImage_GetBPP(bitmap) == 24 &&
           FreeImage_GetImageType(bitmap) == FIT_BITMAP &&
           FreeImage_GetWidth(bitmap) == static_cast<unsigned>(w) &&
           FreeImage_GetHeight(bitmap) == static_cast<unsigned>(h);
}

} // namespace

bool fromBgrx(const uchar* data, int width, int height, qsizetype stride, Bitmap& into) {
    if (!is24BitOfSize(into.get(), width, height))
        into.reset(FreeImage_Allocate(width, height, 24));
    if (!into)
        return false;
    for (int y = 0; y < height; ++y)
        FreeImage_ConvertLine32To24(FreeImage_GetScanLine(into.get(), height - 1 - y),
                                    const_cast<uchar*>(data + qsizetype(y) * stride), width);
    return true;
}

Bitmap fromImage(const QImage& image, Bitmap reuse) {
    const QImage bgr =
        image.format() == surfaceFormat ? image : image.convertToFormat(surfaceFormat);
    const int w = bgr.width();
    const int h = bgr.height();
    Bitmap out =
        is24BitOfSize(reuse.get(), w, h) ? std::move(reuse) : Bitmap(FreeImage_Allocate(w, h, 24));
    if (!out)
        return out;
    for (int y = 0; y < h; ++y)
        std::memcpy(FreeImage_GetScanLine(out.get(), h - 1 - y), bgr.constScanLine(y),
                    static_cast<size_t>(w) * 3);
    return out;
}

} // namespace FreeImageSupport
