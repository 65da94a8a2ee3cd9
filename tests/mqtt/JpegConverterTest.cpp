#include "mqtt/JpegConverter.h"
#include "capture/FreeImageSupport.h"
#include "common/TempHome.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

using FreeImageSupport::Bitmap;

// 96 x 64 pixels with gradients and hard edges, so that a wrong or shifted picture shows.
Bitmap testPicture() {
    Bitmap b(FreeImage_Allocate(96, 64, 24));
    for (unsigned y = 0; y < 64; ++y) {
        BYTE* row = FreeImage_GetScanLine(b.get(), static_cast<int>(y));
        for (unsigned x = 0; x < 96; ++x) {
            row[x * 3 + FI_RGBA_RED] = static_cast<BYTE>(x * 255 / 95);
            row[x * 3 + FI_RGBA_GREEN] = static_cast<BYTE>(y * 255 / 63);
            row[x * 3 + FI_RGBA_BLUE] = ((x / 16 + y / 16) % 2) ? 210 : 30;
        }
    }
    return b;
}

Bitmap decode24(const QByteArray& bytes) {
    FIMEMORY* memory =
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData())),
                             static_cast<DWORD>(bytes.size()));
    Bitmap loaded(FreeImage_LoadFromMemory(FreeImage_GetFileTypeFromMemory(memory, 0), memory, 0));
    FreeImage_CloseMemory(memory);
    if (!loaded)
        return {};
    return Bitmap(FreeImage_ConvertTo24Bits(loaded.get()));
}

// The mean difference per colour channel (0–255) of two pictures of one size.
double meanDifference(FIBITMAP* a, FIBITMAP* b) {
    const unsigned w = FreeImage_GetWidth(a);
    const unsigned h = FreeImage_GetHeight(a);
    double sum = 0;
    for (unsigned y = 0; y < h; ++y) {
        const BYTE* p = FreeImage_GetScanLine(a, static_cast<int>(y));
        const BYTE* q = FreeImage_GetScanLine(b, static_cast<int>(y));
        for (unsigned i = 0; i < w * 3; ++i)
            sum += std::abs(p[i] - q[i]);
    }
    return sum / (3.0 * w * h);
}

QByteArray encoded(FIBITMAP* b, FREE_IMAGE_FORMAT format, int flags = 0) {
    return FreeImageSupport::encode(b, format, flags);
}

// Every type and depth a capture saves becomes a JPEG of the same pixels; a JPEG stays as it is.
TEST(JpegConverter, EveryPictureTypeBecomesAJpegOfTheSamePicture) {
    const FreeImageSupport::Session session;
    const Bitmap source = testPicture();
    struct Case {
        const char* name;
        std::function<QByteArray()> make;
    };
    const Case cases[] = {
        {"PNG", [&] { return encoded(source.get(), FIF_PNG); }},
        {"BMP", [&] { return encoded(source.get(), FIF_BMP); }},
        {"BMP 16 bits",
         [&] {
             return encoded(Bitmap(FreeImage_ConvertTo16Bits555(source.get())).get(), FIF_BMP);
         }},
        {"PNG 8 bits",
         [&] { return encoded(Bitmap(FreeImage_ConvertTo8Bits(source.get())).get(), FIF_PNG); }},
        {"TIFF greyscale",
         [&] {
             return encoded(Bitmap(FreeImage_ConvertToGreyscale(source.get())).get(), FIF_TIFF,
                            TIFF_DEFLATE);
         }},
        {"PNM", [&] { return encoded(source.get(), FIF_PPM, PNM_DEFAULT); }},
        {"JP2", [&] { return encoded(source.get(), FIF_JP2, JP2_DEFAULT); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray saved = c.make();
        ASSERT_FALSE(saved.isEmpty());
        QString error;
        const QByteArray jpeg = JpegConverter::toJpeg(saved, 100, error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(jpeg.startsWith("\xff\xd8\xff"));
        const Bitmap sent = decode24(jpeg);
        const Bitmap kept = decode24(saved);
        ASSERT_TRUE(sent && kept);
        ASSERT_EQ(FreeImage_GetWidth(sent.get()), 96u);
        ASSERT_EQ(FreeImage_GetHeight(sent.get()), 64u);
        EXPECT_LT(meanDifference(sent.get(), kept.get()), 3.0)
            << "a flipped or shifted picture differs by far more";
    }

    const QByteArray jpeg = encoded(source.get(), FIF_JPEG, 90);
    QString error;
    EXPECT_EQ(JpegConverter::toJpeg(jpeg, 50, error), jpeg) << "a JPEG keeps its bytes";
    EXPECT_TRUE(JpegConverter::toJpeg("no picture at all", 90, error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

// The file is taken when asked, so the capture may delete it at once; results come in order.
TEST(JpegConverter, TakesTheFileWhenAskedAndAnswersInOrder) {
    const FreeImageSupport::Session session;
    TempHome home;
    const Bitmap source = testPicture();
    const QString png = home.file(QStringLiteral("a.png"));
    const QString bmp = home.file(QStringLiteral("b.bmp"));
    TempHome::writeAll(png, encoded(source.get(), FIF_PNG));
    TempHome::writeAll(bmp, encoded(source.get(), FIF_BMP));

    JpegConverter converter;
    QSignalSpy converted(&converter, &JpegConverter::converted);
    QSignalSpy failed(&converter, &JpegConverter::failed);
    EXPECT_EQ(converter.convert(png, 90, 1024 * 1024), QString());
    ASSERT_TRUE(QFile::remove(png));
    EXPECT_EQ(converter.convert(bmp, 90, 1024 * 1024), QString());
    EXPECT_FALSE(converter.convert(bmp, 90, 100).isEmpty()) << "larger than allowed";
    EXPECT_FALSE(converter.convert(home.file(QStringLiteral("none.png")), 90, 1024).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return converted.size() == 2; }, 10000));
    EXPECT_EQ(converted[0][0].toString(), png);
    EXPECT_EQ(converted[1][0].toString(), bmp);
    EXPECT_TRUE(converted[0][1].toByteArray().startsWith("\xff\xd8\xff"));
    EXPECT_TRUE(failed.isEmpty());
}

} // namespace
