#include "FreeImageSupport.h"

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

Bitmap loadBmp(const QString& path) {
    return Bitmap(FreeImage_Load(FIF_BMP, nativePath(path).constData(), 0));
}

bool saveBmp(FIBITMAP* bitmap, const QString& path) {
    return FreeImage_Save(FIF_BMP, bitmap, nativePath(path).constData(), 0) == TRUE;
}

QImage toImage(FIBITMAP* bitmap) {
    Bitmap rgb32(FreeImage_ConvertTo32Bits(bitmap));
    if (!rgb32)
        return QImage();
    const int w = static_cast<int>(FreeImage_GetWidth(rgb32.get()));
    const int h = static_cast<int>(FreeImage_GetHeight(rgb32.get()));
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    // FreeImage keeps rows bottom-up in B, G, R, A byte order: QImage's RGB32 layout.
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), FreeImage_GetScanLine(rgb32.get(), h - 1 - y),
                    static_cast<size_t>(w) * 4);
    return image;
}

Bitmap fromImage(const QImage& image) {
    const QImage rgb32 = image.format() == QImage::Format_RGB32
                             ? image
                             : image.convertToFormat(QImage::Format_RGB32);
    const int w = rgb32.width();
    const int h = rgb32.height();
    Bitmap out(FreeImage_Allocate(w, h, 24));
    if (!out)
        return out;
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const uchar*>(rgb32.constScanLine(y));
        BYTE* dst = FreeImage_GetScanLine(out.get(), h - 1 - y);
        for (int x = 0; x < w; ++x) {
            dst[FI_RGBA_BLUE] = src[0];
            dst[FI_RGBA_GREEN] = src[1];
            dst[FI_RGBA_RED] = src[2];
            src += 4;
            dst += 3;
        }
    }
    return out;
}

} // namespace FreeImageSupport
