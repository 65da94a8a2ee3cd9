#pragma once

#include <FreeImage.h>
#include <QByteArray>
#include <QSize>
#include <QString>
#include <optional>

// A picture file's type, size and depth read from its header alone (no pixel decoded), and what
// reading it into a frame of a given size would cost: a picture too large for the memory is
// found before any of it is decoded.
class PictureHeader {
public:
    // The header of `path`; nothing when it is no picture FreeImage reads, or one of a type
    // whose size cannot be read without decoding it (none the program writes).
    static std::optional<PictureHeader> read(const QString& path);

    FREE_IMAGE_FORMAT format() const { return format_; }
    QSize size() const { return size_; }

    // How the picture is read for a frame of `frame` size: the flags of FreeImage_Load (a JPEG
    // larger than it is shown is decoded by libjpeg at 1/2, 1/4 or 1/8 of its size, never
    // smaller than shown), the size the load gives, and the most memory that loading it, making
    // it 24-bit and fitting it into the frame hold at one time.
    struct Plan {
        int flags = 0;
        QSize decoded;
        qint64 bytes = 0;
    };
    Plan planFor(QSize frame) const;

private:
    static std::optional<PictureHeader> readJpeg2000(const QString& path, FREE_IMAGE_FORMAT format);

    QByteArray native_;
    FREE_IMAGE_FORMAT format_ = FIF_UNKNOWN;
    QSize size_;
    int bitsPerPixel_ = 0;
    bool rgb24_ = false;
    // What the decoder holds beside the bitmap while it works, per pixel.
    int decoderBytesPerPixel_ = 0;
};
