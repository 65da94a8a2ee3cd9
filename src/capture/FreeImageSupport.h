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
// Writes the bitmap as a BMP file, replacing any file of that name.
bool saveBmp(FIBITMAP* bitmap, const QString& path);

// The picture as a 24-bit surface (B, G, R bytes, rows top-down), written into `surface`,
// whose buffer is reused when it already has that size. False when memory runs out.
bool toImage(FIBITMAP* bitmap, QImage& surface);
QImage toImage(FIBITMAP* bitmap);

// A 24-bit bitmap of a surface; `reuse` gives its buffer when it has the same size and depth.
Bitmap fromImage(const QImage& image, Bitmap reuse = {});

// The pixel format of the work surfaces: FreeImage's 24-bit row layout.
inline constexpr QImage::Format surfaceFormat = QImage::Format_BGR888;

} // namespace FreeImageSupport
