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

// The bitmap encoded as `format` with `flags`, in memory; empty when FreeImage cannot encode it.
// Files are written from here with every write checked (CheckedFile): FreeImage's own file
// output does not report a failed write or close for every type, so on a full disk it would
// leave empty or cut pictures behind and still report success.
QByteArray encode(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags);

// Writes the bitmap as a BMP file, replacing any file of that name. Returns the reason of a
// failure (nothing is left behind then), or an empty text.
QString saveBmp(FIBITMAP* bitmap, const QString& path);

// The picture as a 24-bit surface (B, G, R bytes, rows top-down), written into `surface`,
// whose buffer is reused when it already has that size. False when memory runs out.
bool toImage(FIBITMAP* bitmap, QImage& surface);
QImage toImage(FIBITMAP* bitmap);

// A 24-bit bitmap of a surface; `reuse` gives its buffer when it has the same size and depth.
Bitmap fromImage(const QImage& image, Bitmap reuse = {});

// Converts a frame of 32-bit B, G, R, x pixels (rows top-down, `stride` bytes apart) into
// `into`, a 24-bit bitmap whose buffer is reused when it has the frame's size. False when
// memory runs out.
bool fromBgrx(const uchar* data, int width, int height, qsizetype stride, Bitmap& into);

// The pixel format of the work surfaces: FreeImage's 24-bit row layout.
inline constexpr QImage::Format surfaceFormat = QImage::Format_BGR888;

} // namespace FreeImageSupport
