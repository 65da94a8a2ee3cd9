#include "timelapse/PictureHeader.h"
#include "capture/FreeImageSupport.h"
#include "common/TempHome.h"

#include <FreeImage.h>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using FreeImageSupport::Bitmap;

Bitmap grey(int width, int height, int bitsPerPixel = 24) {
    Bitmap b(FreeImage_Allocate(width, height, bitsPerPixel));
    const unsigned pitch = FreeImage_GetPitch(b.get());
    std::memset(FreeImage_GetBits(b.get()), 90, static_cast<size_t>(pitch) * height);
    return b;
}

void save(FIBITMAP* b, FREE_IMAGE_FORMAT format, const QString& path) {
    ASSERT_TRUE(FreeImage_Save(format, b, FreeImageSupport::nativePath(path).constData(), 0))
        << path.toStdString();
}

class PictureHeaderTest : public ::testing::Test {
protected:
    FreeImageSupport::Session session_;
    TempHome home_;
};

// Every type the program writes, JPEG 2000 (whose reader FreeImage cannot stop before the
// pixels) included; files that are no picture, or of a type whose size FreeImage cannot read
// alone, have no header.
TEST_F(PictureHeaderTest, TheProgramsTypesGiveTheirSizeFromTheHeaderAlone) {
    const Bitmap picture = grey(321, 123);
    const struct {
        FREE_IMAGE_FORMAT format;
        const char* name;
    } types[] = {{FIF_JPEG, "a.jpg"}, {FIF_PNG, "a.png"}, {FIF_BMP, "a.bmp"}, {FIF_TIFF, "a.tif"},
                 {FIF_PPM, "a.ppm"},  {FIF_JP2, "a.jp2"}, {FIF_J2K, "a.j2k"}};
    for (const auto& t : types) {
        const QString path = home_.file(QString::fromLatin1(t.name));
        save(picture.get(), t.format, path);
        const std::optional<PictureHeader> h = PictureHeader::read(path);
        ASSERT_TRUE(h) << t.name;
        // FreeImage's one reader of every PNM file answers as the first of them, PBM.
        if (t.format != FIF_PPM) {
            EXPECT_EQ(h->format(), t.format) << t.name;
        }
        EXPECT_EQ(h->size(), QSize(321, 123)) << t.name;
    }

    const Bitmap palette(FreeImage_ColorQuantize(picture.get(), FIQ_WUQUANT));
    save(palette.get(), FIF_GIF, home_.file(QStringLiteral("a.gif")));
    TempHome::writeAll(home_.file(QStringLiteral("junk.jpg")), "not a picture");
    TempHome::writeAll(home_.file(QStringLiteral("cut.jp2")),
                       TempHome::readAll(home_.file(QStringLiteral("a.jp2"))).left(30));
    for (const char* name : {"a.gif", "junk.jpg", "cut.jp2", "missing.png"})
        EXPECT_FALSE(PictureHeader::read(home_.file(QString::fromLatin1(name)))) << name;
}

// A JPEG far larger than its frame is decoded at 1/8 of its size, no smaller than shown; a
// PNG, which has no scaled decoding, costs its whole bitmap, a 32-bit one its 24-bit copy too.
TEST_F(PictureHeaderTest, APlanSaysHowAPictureIsReadAndWhatItHolds) {
    save(grey(4000, 3000).get(), FIF_JPEG, home_.file(QStringLiteral("big.jpg")));
    save(grey(4000, 3000).get(), FIF_PNG, home_.file(QStringLiteral("big.png")));
    save(grey(1000, 1000, 32).get(), FIF_PNG, home_.file(QStringLiteral("alpha.png")));

    const PictureHeader jpeg = *PictureHeader::read(home_.file(QStringLiteral("big.jpg")));
    const PictureHeader::Plan small = jpeg.planFor(QSize(320, 240));
    EXPECT_EQ(small.flags, 320 << 16);
    EXPECT_EQ(small.decoded, QSize(500, 375));
    EXPECT_LT(small.bytes, 4000 * 3000 * 3 / 16);
    const PictureHeader::Plan whole = jpeg.planFor(QSize(4000, 3000));
    EXPECT_EQ(whole.flags, 0);
    EXPECT_EQ(whole.decoded, QSize(4000, 3000));
    EXPECT_GE(whole.bytes, 4000 * 3000 * 3);

    const PictureHeader::Plan png =
        PictureHeader::read(home_.file(QStringLiteral("big.png")))->planFor(QSize(320, 240));
    EXPECT_EQ(png.flags, 0);
    EXPECT_EQ(png.decoded, QSize(4000, 3000));
    EXPECT_GE(png.bytes, 4000 * 3000 * 3);
    const PictureHeader::Plan alpha =
        PictureHeader::read(home_.file(QStringLiteral("alpha.png")))->planFor(QSize(1000, 1000));
    EXPECT_GE(alpha.bytes, 1000 * 1000 * (4 + 3));
}

} // namespace
