#include "capture/Banner.h"
#include "capture/FrameSource.h"
#include "capture/FreeImageSupport.h"
#include "capture/ImagePipeline.h"
#include "common/TempHome.h"
#include "settings/SettingsStore.h"
#include "support/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using FreeImageSupport::Bitmap;

const QColor kInitialBackground(0xF0, 0xF0, 0xF0);

// "" when both pictures are the same, else where they first differ.
std::string difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " +
                       std::to_string(a.pixel(x, y)) + " vs " + std::to_string(b.pixel(x, y));
    return {};
}

class PipelineTest : public ::testing::Test {
protected:
    TempHome home;
    QString target = home.file(QStringLiteral("out.img"));
    Settings s = defaults();
    QStringList logLines;
    QStringList statusLines;
    CaptureSinks sinks{[this](const QString& t) { logLines << t; },
                       [this](const QString& t) { statusLines << t; },
                       {},
                       {}};
    ImagePipeline pipeline{s, RegionalFormat{}, [](const QString& t) { return t; },
                           kInitialBackground};
    QImage snapshot = pattern(64, 48);

    static Settings defaults() {
        Settings d = SettingsStore::defaults(QString());
        d.FileType = QStringLiteral("BMP_DEFAULT"); // lossless, so pixels can be compared
        return d;
    }
    // A picture whose every pixel tells where it came from.
    static QImage pattern(int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, qRgb(x * 3, y * 5, 100 + (x ^ y)));
        return img;
    }
    // The camera hands `snapshot` over as its newest frame.
    struct Camera : FrameSource {
        const QImage& picture;
        explicit Camera(const QImage& p) : picture(p) {}
        void copyNewestFrame(Bitmap& frame) override {
            frame = FreeImageSupport::fromImage(picture, std::move(frame));
        }
    } camera{snapshot};
    void run() {
        pipeline.snapshot(camera);
        pipeline.process(target, sinks);
    }
    // The written file decoded, whatever its type.
    static Bitmap decode(const QString& path, FREE_IMAGE_FORMAT* format = nullptr) {
        const QByteArray p = FreeImageSupport::nativePath(path);
        const FREE_IMAGE_FORMAT f = FreeImage_GetFileType(p.constData(), 0);
        if (format)
            *format = f;
        return Bitmap(f == FIF_UNKNOWN ? nullptr : FreeImage_Load(f, p.constData(), 0));
    }
    QImage result() const { return FreeImageSupport::toImage(decode(target).get()); }
};

TEST_F(PipelineTest, EveryImageTypeIsWrittenAndDecodesAtEveryDepth) {
    struct Expect {
        const char* type;
        FREE_IMAGE_FORMAT format;
        unsigned bpp16; // what a 16-bit request gives
    };
    const Expect types[] = {
        {"JPEG", FIF_JPEG, 24},       {"BMP_DEFAULT", FIF_BMP, 16}, {"PNG", FIF_PNG, 24},
        {"JP2_DEFAULT", FIF_JP2, 24}, {"PNM_DEFAULT", FIF_PPM, 24}, {"TIFF_DEFLATE", FIF_TIFF, 24},
        {"TIFF_LZW", FIF_TIFF, 24},   {"TIFF_NONE", FIF_TIFF, 24},  {"TIFF_PACKBITS", FIF_TIFF, 24},
    };
    const std::pair<const char*, unsigned> depths[] = {
        {"24bits", 24}, {"greyscale", 8}, {"8bits", 8}, {"16bits", 0}};
    for (const Expect& t : types) {
        for (const auto& [depth, bpp] : depths) {
            s.FileType = QString::fromLatin1(t.type);
            s.ColorDepth = QString::fromLatin1(depth);
            logLines.clear();
            run();
            FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
            const Bitmap back = decode(target, &format);
            ASSERT_TRUE(back) << t.type << " " << depth;
            if (t.format == FIF_PPM) // the PNM family shares one signature check: read the magic
                EXPECT_TRUE(TempHome::readAll(target).startsWith(bpp == 8 ? "P5" : "P6")) << depth;
            else
                EXPECT_EQ(format, t.format) << t.type << " " << depth;
            EXPECT_EQ(FreeImage_GetWidth(back.get()), 64u);
            EXPECT_EQ(FreeImage_GetHeight(back.get()), 48u);
            EXPECT_EQ(FreeImage_GetBPP(back.get()), bpp ? bpp : t.bpp16) << t.type << " " << depth;
        }
    }
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("out.img")})
        << "the picture is the only file written";
}

TEST_F(PipelineTest, DepthRulesAreLogged) {
    s.FileType = QStringLiteral("JPEG");
    s.ColorDepth = QStringLiteral("16bits");
    run();
    EXPECT_TRUE(logLines.contains(QStringLiteral(
        "The JPEG plugin can only save 24 bit and 8 bit greyscale bitmaps. Convert to 24bits.")));
    EXPECT_TRUE(logLines.contains(QStringLiteral("Set Color depth: 16 Bits")));
    s.FileType = QStringLiteral("TIFF_LZW");
    logLines.clear();
    run();
    EXPECT_TRUE(logLines.contains(
        QStringLiteral("The TIFF_LZW plugin cannot save 16 bit bitmaps. Convert to 24bits.")));
    s.FileType = QStringLiteral("PNG");
    logLines.clear();
    run();
    EXPECT_TRUE(logLines.contains(
        QStringLiteral("The PNG plugin cannot save 16 bit bitmaps. Convert to 24bits.")));
    s.ColorDepth = QStringLiteral("greyscale");
    logLines.clear();
    run();
    EXPECT_EQ(logLines, QStringList{QStringLiteral("Set Color depth: Greyscale")});
}

TEST_F(PipelineTest, UnknownTypeIsSavedAsJpegWithTheQuality) {
    s.FileType = QStringLiteral("GIF");
    run();
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    EXPECT_TRUE(decode(target, &format));
    EXPECT_EQ(format, FIF_JPEG);
    const qint64 q75 = QFileInfo(target).size();
    s.FileType = QStringLiteral("jpeg"); // names compare exactly: this is not a known name either
    s.JPEG_Quality = 10;
    run();
    EXPECT_LT(QFileInfo(target).size(), q75);
}

TEST_F(PipelineTest, FlipsAndNegativeMapPixels) {
    s.InvertVertical = 1;
    s.InvertHorizontal = 1;
    s.InvertNegative = 1;
    run();
    const QImage out = result();
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 5)
            EXPECT_EQ(out.pixel(x, y), snapshot.pixel(63 - x, 47 - y) ^ 0x00FFFFFF)
                << x << "," << y;
    EXPECT_EQ(logLines.mid(0, 3),
              (QStringList{"Invert (negative)", "flip vertical", "flip horizontal"}));
    EXPECT_EQ(statusLines,
              (QStringList{" Invert (negative)", " flip vertical", " flip horizontal"}));
}

TEST_F(PipelineTest, OnlyTheValueOneSwitchesAStepAndDefaultsLogNothing) {
    s.InvertNegative = 2;
    s.InvertVertical = 2;
    run();
    EXPECT_EQ(difference(result(), snapshot), "");
    EXPECT_TRUE(logLines == QStringList{QStringLiteral("Set Color depth: 24 Bits")});
}

TEST_F(PipelineTest, GammaActsTwice) {
    s.Gamma = 2;
    run();
    EXPECT_EQ(
        logLines.mid(0, 2),
        (QStringList{"Adjust Colors. Brightness: 0, Contrast: 0, Gamma: 2", "Adjust Gamma to: 2"}));
    // A twice-applied gamma 2 lifts a mid-dark value further than one application would.
    const int once = qRound(255.0 * std::pow(100.0 / 255.0, 1 / 2.0));
    EXPECT_GT(qBlue(result().pixel(0, 0)), once + 10);
}

TEST_F(PipelineTest, RotationUsesTheBackgroundOfThePreviousBanner) {
    s.ImgRotate = QStringLiteral("left");
    s.BannerBackgroundColor = 0x0000FF; // red
    run();
    QImage out = result();
    ASSERT_EQ(out.size(), QSize(48, 64));
    EXPECT_EQ(out.pixel(10, 0), kInitialBackground.rgb()) << "first capture: initial colour";
    EXPECT_EQ(out.pixel(10, 20), snapshot.pixel(64 - 20, 10));
    EXPECT_EQ(logLines.first(), QStringLiteral("Rotate 90° left (Theta = 1.5707963267949)"));

    s.ImgRotate = QStringLiteral("right");
    run();
    out = result();
    EXPECT_EQ(out.pixel(10, 0), qRgb(255, 0, 0)) << "second capture: the banner's colour";
    EXPECT_EQ(out.pixel(10, 20), snapshot.pixel(20, 48 - 10));
    EXPECT_TRUE(
        statusLines.contains(QStringLiteral(" Rotate 90° right (Theta = 4.71238898038469)")));
}

TEST_F(PipelineTest, TransparentBannerIsWhiteOverABlackShadow) {
    EXPECT_FALSE(QFontInfo(bannerFont()).family().isEmpty());
    snapshot.fill(qRgb(128, 128, 128));
    s.BannerText = QStringLiteral("31. Jan 2024 14:05:09");
    s.ImgRotate = QStringLiteral("right");
    run();
    const QImage out = result();
    int white = 0;
    int shadowed = 0;
    for (int y = 0; y + 1 < out.height(); ++y) {
        for (int x = 0; x + 1 < out.width(); ++x) {
            if (out.pixel(x, y) != qRgb(255, 255, 255))
                continue;
            ++white;
            const QRgb below = out.pixel(x + 1, y + 1);
            EXPECT_TRUE(below == qRgb(255, 255, 255) || below == qRgb(0, 0, 0)) << x << "," << y;
            shadowed += below == qRgb(0, 0, 0);
        }
    }
    EXPECT_GT(white, 20);
    EXPECT_GT(shadowed, 5);
    for (int y = 20; y < out.height(); ++y)
        EXPECT_EQ(out.pixel(20, y), qRgb(128, 128, 128)) << "one line in the top-left corner only";
}

TEST_F(PipelineTest, OpaqueBannerUsesTheInvertedColourOnBackgroundCells) {
    snapshot.fill(qRgb(128, 128, 128));
    s.BannerText = QStringLiteral("Lumivo");
    s.BannerTransparent = 0;
    for (const std::int32_t colour : {0x000000, 0xFFFFFF, 0x00FF00}) {
        s.BannerBackgroundColor = colour;
        run();
        const QImage out = result();
        const QColor cell = colorFromBgr(colour);
        const QRgb text = qRgb(cell.red() ^ 0xFF, cell.green() ^ 0xFF, cell.blue() ^ 0xFF);
        EXPECT_EQ(out.pixel(0, 0), cell.rgb()) << colour;
        int textPixels = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 30; ++x) {
                const QRgb p = out.pixel(x, y);
                EXPECT_TRUE(p == cell.rgb() || p == text) << colour << " " << x << "," << y;
                textPixels += p == text;
            }
        }
        EXPECT_GT(textPixels, 10) << colour;
        EXPECT_EQ(out.pixel(60, 40), qRgb(128, 128, 128));
    }
}

TEST_F(PipelineTest, LongBannerIsCutAtTheRightEdge) {
    snapshot = pattern(12, 30);
    s.BannerText = QString(200, u'W');
    run();
    EXPECT_EQ(result().size(), QSize(12, 30));
}

// The banner is drawn on a band of top rows only: what the band gives must be what drawing on
// the whole picture gives, for every mode and for text whose glyphs come from fallback fonts.
TEST_F(PipelineTest, BannerOnTheTopBandEqualsBannerOnTheWholePicture) {
    const QString texts[] = {
        QStringLiteral("31. Jan 2024 14:05:09"),
        QStringLiteral("Größe ÄÖÜ gjpqy |}{ – 東京 Ωμ ✓ 😀 عربى"),
        QString(300, u'W'),
        QStringLiteral("x"),
    };
    const QImage base = pattern(301, 97);
    for (const bool transparent : {true, false}) {
        for (const QString& text : texts) {
            s.BannerTransparent = transparent ? 1 : 0;
            s.BannerBackgroundColor = 0x3060C0;
            WorkSurfaces drawn(kInitialBackground);
            const Bitmap picture = FreeImageSupport::fromImage(base);
            DrawBanner(drawn, picture.get(), s, text);

            WorkSurfaces whole(kInitialBackground);
            whole.backgroundColor = colorFromBgr(s.BannerBackgroundColor);
            whole.textTransparent = transparent;
            QImage reference = base.convertToFormat(FreeImageSupport::surfaceFormat);
            PaintBanner(reference, reference.size(), whole, text);

            EXPECT_EQ(difference(FreeImageSupport::toImage(picture.get()), reference), "")
                << transparent << " " << text.toStdString();
            EXPECT_NE(difference(reference, base.convertToFormat(FreeImageSupport::surfaceFormat)),
                      "")
                << "the banner shows";
            EXPECT_EQ(drawn.textColor, whole.textColor);
        }
    }
    // A picture lower than the band: all of it is the band.
    const Bitmap flat = FreeImageSupport::fromImage(pattern(40, 3));
    WorkSurfaces surfaces(kInitialBackground);
    DrawBanner(surfaces, flat.get(), s, texts[0]);
    EXPECT_EQ(FreeImage_GetHeight(flat.get()), 3u);
}

TEST_F(PipelineTest, EmptyBannerTakesTheColoursAndLeavesThePicture) {
    const Bitmap picture = FreeImageSupport::fromImage(pattern(5, 4));
    WorkSurfaces surfaces(kInitialBackground);
    s.BannerBackgroundColor = 0x0000FF;
    s.BannerTransparent = 0;
    DrawBanner(surfaces, picture.get(), s, QString());
    EXPECT_EQ(difference(FreeImageSupport::toImage(picture.get()), pattern(5, 4)), "");
    EXPECT_EQ(surfaces.backgroundColor, QColor(255, 0, 0));
    EXPECT_FALSE(surfaces.textTransparent);
}

TEST_F(PipelineTest, TheSamePictureComesAsBytesWithoutAnyFile) {
    s.Gamma = 2;
    s.ImgRotate = QStringLiteral("left");
    s.BannerText = QStringLiteral("bytes");
    run();
    const QByteArray saved = TempHome::readAll(target);
    QFile::remove(target);

    ImagePipeline other{s, RegionalFormat{}, [](const QString& t) { return t; },
                        kInitialBackground};
    EXPECT_EQ(other.newestPicture(camera, imageTypeRule(s.FileType, s.JPEG_Quality)), saved);
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // JPEG bytes for whoever asks for them, whatever the file type.
    const QByteArray jpeg = other.newestPicture(camera, ImageTypeRule{FIF_JPEG, 70});
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8\xFF"));
}

TEST_F(PipelineTest, NoSnapshotFailsAndLeavesNoImage) {
    EXPECT_THROW(pipeline.process(target, sinks), Failure);
    run();
    QFile::remove(target);
    EXPECT_THROW(pipeline.process(target, sinks), Failure) << "a snapshot is used up";
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(PipelineTest, UnwritableTargetFailsWithoutLeftovers) {
    target = home.file(QStringLiteral("vanished/out.jpg"));
    pipeline.snapshot(camera);
    try {
        pipeline.process(target, sinks);
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.description(), QStringLiteral("The image could not be saved: %1 (%2)")
                                       .arg(target, qt_error_string(ENOENT)));
    }
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
