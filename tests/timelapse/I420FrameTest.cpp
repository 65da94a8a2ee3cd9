/*
 * Checks I420Frame::fromJpeg, which turns JPEG bytes straight into a planar frame, against a
 * slower route that decodes to RGB and then converts. A synthetic picture is encoded in memory,
 * both routes fill buffers described by the same Layout, and the planes are compared sample by
 * sample within tolerances. A second test feeds input the direct route has to turn down by
 * returning false. Both tests initialise FreeImage before building the picture.
 */
#include "timelapse/I420Frame.h"
#include "capture/FreeImageSupport.h"

#include <FreeImage.h>
#include <QByteArray>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

using FreeImageSupport::Bitmap;

// Sides that are even but no multiple of the 16-pixel MCU, so the decoder's padding is cropped.
constexpr int kWidth = 322;
// 322 is 20 * 16 + 2 and 242 is 15 * 16 + 2, so two pixels of the picture reach into the last
// 16-pixel column and row. The halved chroma planes are 161 by 121.
constexpr int kHeight = 242;

// Colour ramps across and down, with a saturated block that shows a chroma plane off by a row or
// a column.
Bitmap colourful() {
    Bitmap b(FreeImage_Allocate(kWidth, kHeight, 24));
    for (int y = 0; y < kHeight; ++y) {
        // FreeImage stores the bottom row first, so the flip makes y = 0 the top row, as in the
        // frame the tests index.
        BYTE* row = FreeImage_GetScanLine(b.get(), kHeight - 1 - y);
        for (int x = 0; x < kWidth; ++x) {
            // The edges are even, so in the halved planes the block starts exactly at column 50,
            // row 30, with no chroma sample straddling its border.
            const bool block = x >= 100 && x < 164 && y >= 60 && y < 124;
            row[3 * x + FI_RGBA_RED] = static_cast<BYTE>(block ? 230 : x * 255 / kWidth);
            row[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(block ? 20 : y * 255 / kHeight);
            row[3 * x + FI_RGBA_BLUE] = static_cast<BYTE>(block ? 40 : 255 - x * 200 / kWidth);
        }
    }
    return b;
}

// Returns an empty array if FreeImage can't save in the format.
QByteArray encode(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags) {
    FIMEMORY* memory = FreeImage_OpenMemory();
    QByteArray bytes;
    if (FreeImage_SaveToMemory(format, bitmap, memory, flags)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(memory, &data, &size);
        // The acquired pointer belongs to the memory stream, so the bytes are copied before the
        // stream is closed.
        bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    }
    FreeImage_CloseMemory(memory);
    return bytes;
}

// The JPEG read the general way (FreeImage's decoder to RGB), then converted.
std::vector<std::uint8_t> reference(const QByteArray& jpeg, const I420Frame::Layout& layout) {
    FIMEMORY* memory =
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(jpeg.constData())),
                             static_cast<DWORD>(jpeg.size()));
    // The bitmap owns its decoded pixels, so the stream can be closed before the conversion.
    const Bitmap decoded(FreeImage_LoadFromMemory(FIF_JPEG, memory, JPEG_ACCURATE));
    FreeImage_CloseMemory(memory);
    std::vector<std::uint8_t> frame(layout.bytes);
    I420Frame::fromBitmap(decoded.get(), layout, frame.data());
    return frame;
}

struct Difference {
    double mean = 0;
    int most = 0;
};

// Compares one plane: `offset` is where it starts and `stride` its row step, so bytes beyond
// `width` in a row are ignored. Width and height must not be zero, as the mean is divided by their
// product.
Difference compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                   std::size_t offset, int stride, int width, int height) {
    Difference d;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = offset + static_cast<std::size_t>(y) * stride + x;
            const int diff = std::abs(int(a[at]) - int(b[at]));
            d.mean += diff;
            d.most = std::max(d.most, diff);
        }
    d.mean /= double(width) * height;
    return d;
}

TEST(I420Frame, JpegsOfEachSamplingDecodeStraightToTheFrameTheGeneralWayMakes) {
    FreeImage_Initialise(FALSE);
    const Bitmap picture = colourful();
    const I420Frame::Layout layout = I420Frame::Layout::of(QSize(kWidth, kHeight));
    for (const int sampling : {JPEG_SUBSAMPLING_420, JPEG_SUBSAMPLING_422, JPEG_SUBSAMPLING_444}) {
        SCOPED_TRACE(sampling);
        // The quality sits in the low bits of the flags, so it combines with the sampling flag by
        // OR.
        const QByteArray jpeg = encode(picture.get(), FIF_JPEG, 92 | sampling);
        std::vector<std::uint8_t> frame(layout.bytes, 0);
        ASSERT_TRUE(I420Frame::fromJpeg(jpeg, layout, frame.data()));
        const std::vector<std::uint8_t> expected = reference(jpeg, layout);
        const Difference y = compare(frame, expected, 0, layout.strideY, kWidth, kHeight);
        EXPECT_LT(y.mean, 1.0);
        EXPECT_LE(y.most, 4);
        // The block's colour where BT.601 studio range puts it (not at the JPEG's full-range
        // values), starting at its first chroma row and column, not one before.
        const std::size_t inBlock = static_cast<std::size_t>(90) * layout.strideY + 130;
        // Pixel (130, 90) lies well inside the block; the formula gives 73 + 16 = 89.
        EXPECT_NEAR(frame[inBlock], ((66 * 230 + 129 * 20 + 25 * 40 + 128) >> 8) + 16, 4);
        // The same colour (230, 20, 40) in U and V: (-38 * 230 - 74 * 20 + 112 * 40 + 128) >> 8 is
        // -22, plus 128 gives 106; (112 * 230 - 94 * 20 - 18 * 40 + 128) >> 8 is 90, plus 128
        // gives 218.
        const int blockChroma[2] = {106, 218};
        const std::size_t planes[2] = {layout.offsetU, layout.offsetV};
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(p ? "V" : "U");
            const Difference c =
                compare(frame, expected, planes[p], layout.strideC, kWidth / 2, kHeight / 2);
            EXPECT_LT(c.mean, 1.5);
            // Takes chroma coordinates, half the picture's: (66, 30) covers pixels from (132, 60),
            // the block's top row.
            const auto at = [&](int x, int y) {
                return int(frame[planes[p] + static_cast<std::size_t>(y) * layout.strideC + x]);
            };
            EXPECT_NEAR(at(66, 30), blockChroma[p], 6) << "first row";
            EXPECT_NEAR(at(50, 45), blockChroma[p], 6) << "first column";
            // Just outside the block the ramp's U is about 171 against 106, so a plane shifted by
            // one row fails here.
            EXPECT_GT(std::abs(at(66, 29) - blockChroma[p]), 20) << "row above";
            EXPECT_GT(std::abs(at(49, 45) - blockChroma[p]), 20) << "column before";
        }
    }
}

TEST(I420Frame, EverythingElseIsLeftToTheGeneralWay) {
    FreeImage_Initialise(FALSE);
    const Bitmap picture = colourful();
    const I420Frame::Layout layout = I420Frame::Layout::of(QSize(kWidth, kHeight));
    // Without a sampling flag FreeImage saves 4:2:0, a kind the direct route accepts, so the first
    // two cases differ from a good input only in size or completeness.
    const QByteArray jpeg = encode(picture.get(), FIF_JPEG, 92);
    const Bitmap grey(FreeImage_ConvertToGreyscale(picture.get()));
    struct Case {
        const char* what;
        QByteArray bytes;
        I420Frame::Layout layout;
    };
    const Case cases[] = {
        {"another size", jpeg, I420Frame::Layout::of(QSize(kWidth - 2, kHeight))},
        {"cut short", jpeg.left(jpeg.size() / 2), layout},
        {"no JPEG", QByteArray("not a picture at all"), layout},
        {"PNG", encode(picture.get(), FIF_PNG, 0), layout},
        {"grey JPEG", encode(grey.get(), FIF_JPEG, 92), layout},
        {"4:1:1 JPEG", encode(picture.get(), FIF_JPEG, 92 | JPEG_SUBSAMPLING_411), layout},
        {"empty", QByteArray(), layout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sized from the case's own layout, since one case asks for 320 by 242; the contents are
        // not checked after a refusal.
        std::vector<std::uint8_t> frame(c.layout.bytes);
        EXPECT_FALSE(I420Frame::fromJpeg(c.bytes, c.layout, frame.data()));
    }
}

} // namespace
