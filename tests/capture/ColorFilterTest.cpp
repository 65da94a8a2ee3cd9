#include "capture/ColorFilter.h"
#include "capture/FreeImageSupport.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using FreeImageSupport::Bitmap;

Bitmap photo() {
    Bitmap b(FreeImage_Allocate(97, 61, 24));
    for (unsigned y = 0; y < 61; ++y) {
        BYTE* p = FreeImage_GetScanLine(b.get(), y);
        for (unsigned x = 0; x < 97 * 3; ++x)
            p[x] = static_cast<BYTE>((x * 7 + y * 13 + (x * y) % 29) & 0xFF);
    }
    return b;
}

bool samePixels(FIBITMAP* a, FIBITMAP* b) {
    for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y)
        if (std::memcmp(FreeImage_GetScanLine(a, y), FreeImage_GetScanLine(b, y),
                        FreeImage_GetWidth(a) * 3) != 0)
            return false;
    return true;
}

// The filter must give exactly what each FreeImage call in turn gives on the whole picture.
TEST(ColorFilter, EqualsTheCallsAppliedOneAfterAnother) {
    const FreeImageSupport::Session session;
    struct Case {
        double gamma, brightness, contrast;
        Settings::Byte negative, vertical, horizontal;
    };
    const Case cases[] = {
        {2, 0, 0, 0, 0, 0},      {1, 10, 10, 0, 0, 0}, {0.5, -50, 60, 1, 0, 0},
        {3.3, 25, -80, 1, 1, 1}, {1, 0, 0, 1, 0, 1},   {9.9, 100, -100, 0, 1, 0},
    };
    for (const Case& c : cases) {
        Settings s;
        s.Gamma = c.gamma;
        s.Brightness = c.brightness;
        s.Contrast = c.contrast;
        s.InvertNegative = c.negative;
        s.InvertVertical = c.vertical;
        s.InvertHorizontal = c.horizontal;

        const Bitmap expected = photo();
        FIBITMAP* e = expected.get();
        if (c.gamma != 1 || c.brightness != 0 || c.contrast != 0)
            FreeImage_AdjustColors(e, c.brightness, c.contrast, c.gamma, FALSE);
        if (c.gamma != 1)
            FreeImage_AdjustGamma(e, c.gamma);
        if (c.brightness != 0)
            FreeImage_AdjustBrightness(e, c.brightness);
        if (c.contrast != 0)
            FreeImage_AdjustContrast(e, c.contrast);
        if (c.negative == 1)
            FreeImage_Invert(e);
        if (c.vertical == 1)
            FreeImage_FlipVertical(e);
        if (c.horizontal == 1)
            FreeImage_FlipHorizontal(e);

        const Bitmap actual = photo();
        QStringList log;
        ApplyColorFilter(actual.get(), s, RegionalFormat{},
                         CaptureSinks{.log = [&log](const QString& t) { log << t; },
                                      .status = {},
                                      .processEvents = {},
                                      .beforePlacing = {}});
        EXPECT_TRUE(samePixels(actual.get(), e))
            << c.gamma << " " << c.brightness << " " << c.contrast;
        for (const QString& line : log)
            EXPECT_FALSE(line.contains(u"could not") || line.contains(u"Unable"))
                << line.toStdString();
    }
}

} // namespace
