#pragma once

#include <FreeImage.h>
#include <QByteArray>
#include <QSize>
#include <cstddef>
#include <cstdint>

// Pictures as frames of 4:2:0 video: I420 (a Y plane, then half-size U and V planes) in the
// BT.601 matrix and studio range (Y 16–235), as video encoders and players expect them.
namespace I420Frame {

// Where the planes lie in a frame's bytes.
struct Layout {
    QSize size;
    int strideY = 0;
    int strideC = 0;
    std::size_t offsetU = 0;
    std::size_t offsetV = 0;
    std::size_t bytes = 0;

    // GStreamer's own layout of an I420 frame of `size` (even sides): rows padded to 4 bytes.
    static Layout of(QSize size);
};

// Decodes a JPEG of exactly `layout.size` whose colour is stored as YCbCr (sampled 4:2:0 as
// the program's own JPEG files are, or 4:2:2, 4:4:0, 4:4:4) straight into the planes: no colour
// conversion and no chroma upsampling, only the JPEG's full range scaled to studio range. False,
// with `out` in any state, for every other JPEG (another size or sampling, grey, CMYK), for data
// that is no JPEG and for one that is cut short or damaged: those are read the general way.
bool fromJpeg(const QByteArray& jpeg, const Layout& layout, std::uint8_t* out);

// Converts a 24-bit bitmap of `layout.size` (FreeImage's bottom-up rows) into the planes.
void fromBitmap(FIBITMAP* bitmap, const Layout& layout, std::uint8_t* out);

} // namespace I420Frame
