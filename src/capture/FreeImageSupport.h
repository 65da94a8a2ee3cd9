#pragma once

#include <FreeImage.h>
#include <QImage>
#include <QString>
#include <memory>

// Ownership and conversions of FreeImage bitmaps.
namespace FreeImageSupport {

struct Unload {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
// A bitmap released on every path.
using Bitmap = std::unique_ptr<FIBITMAP, Unload>;

// FreeImage_Initialise(FALSE) for its lifetime, FreeImage_DeInitialise after it. Also silences
// libtiff, which otherwise prints its warnings on standard error.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

// Paths are handed to FreeImage in the file system's encoding.
QByteArray nativePath(const QString& path);

Bitmap loadBmp(const QString& path);
bool saveBmp(FIBITMAP* bitmap, const QString& path);

// A 32-bit RGB surface of the same picture, and back to a 24-bit bitmap.
QImage toImage(FIBITMAP* bitmap);
Bitmap fromImage(const QImage& image);

} // namespace FreeImageSupport
