/*
 * Follows non-ASCII text from the settings file through the program and back: into folder and file
 * names, into the banner's pixels and into the INI the program writes. Each test writes an INI in
 * a chosen encoding, runs the program until a new picture appears, and then compares stored bytes
 * and drawn pixels. All runs of one test share the fixture's home, so a second run starts from
 * what the first one left there.
 */
#include "capture/Banner.h"
#include "common/TempHome.h"
#include "e2e/LumivoProcess.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Utf8E2E : public ::testing::Test {
protected:
    // Must stay ahead of the two paths, whose initializers call it; members are built in the order
    // they are declared.
    TempHome home;
    QString ini = home.file(QStringLiteral("lumivo.ini"));
    QString log = home.file(QStringLiteral("lumivo.log"));

    // Pictures every second as "<name>001.png", … into `folder`, with an opaque white-on-black
    // banner, so the banner's cells cover the camera picture completely.
    static QString settingsText(const QString& folder, const QString& name, const QString& banner) {
        // PNG keeps pixels unchanged, which the exact comparison in expectBanner() needs. The
        // three values go in with one arg() call, so a "%2" inside a folder name would not be
        // replaced in turn.
        return QStringLiteral("[ImageSettings]\r\nAutoCaptureInterval=1\r\n"
                              "AutoCaptureTimeUnit=seconds\r\nLocalCapturePath=%1\r\n"
                              "Filename=%2[C]\r\nFileExtension=.png\r\nFileType=PNG\r\n"
                              "CounterEnd=999\r\nCounterDigits=3\r\nBannerText=%3\r\n"
                              "BannerTransparent=0\r\nBannerBackgroundColor=0\r\n"
                              "[DeviceSettings]\r\nDeviceName=Test Camera\r\n")
            .arg(folder, name, banner);
    }

    // Runs the program until it has saved a picture it had not saved before; returns its name.
    QString runUntilNewPicture(const QString& folder) {
        // The capture's temporary snapshot lies in the folder as well.
        const QStringList pictures = {QStringLiteral("*.png")};
        // Taken before the start: a picture written again under an old name does not count as new.
        const QStringList before = QDir(folder).entryList(pictures, QDir::Files);
        Lumivo lumivo(home.path(), {QStringLiteral("log")});
        QString picture;
        const bool saved = QTest::qWaitFor(
            [&] {
                for (const QString& name : QDir(folder).entryList(pictures, QDir::Files)) {
                    // When several new pictures are found in one look, the last one listed is
                    // returned.
                    if (!before.contains(name))
                        picture = name;
                }
                return !picture.isEmpty();
            },
            20000);
        // The program is ended before the function returns, so callers read the INI and the log
        // after its last write. The checks are EXPECT because ASSERT needs a void function; after
        // a timeout the caller gets an empty name.
        EXPECT_EQ(lumivo.terminate(), 0);
        EXPECT_TRUE(saved) << TempHome::readAll(log).toStdString();
        return picture;
    }
};

// Checks that the banner's cells in the top-left corner of the picture hold exactly `text`
// as the program draws it: a reference painted on a plain canvas gives the cells' extent
// (where it differs from the plain colour) and every pixel in them.
void expectBanner(const QString& picturePath, const QString& text) {
    // Both images use the same format, so equal colours give equal pixel values, alpha included. A
    // file that cannot be read gives a null image, caught by the next check.
    const QImage picture = QImage(picturePath).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull()) << picturePath.toStdString();
    // Neither black nor white, so a pixel that still has this colour lies outside the banner.
    const QRgb plain = qRgb(255, 0, 255);
    QImage reference(picture.size(), QImage::Format_RGB32);
    reference.fill(plain);
    {
        // The block ends the painter before the pixels are read.
        QPainter p(&reference);
        p.setFont(bannerFont());
        // Smoothed edges would bring in grey tones; without them the cells hold black and white
        // alone.
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(Qt::black);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, reference.width() + 1, reference.height() + 1),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, text);
    }
    int cells = 0;
    int whites = 0;
    int mismatches = 0;
    for (int y = 0; y < reference.height(); ++y) {
        for (int x = 0; x < reference.width(); ++x) {
            const QRgb want = reference.pixel(x, y);
            if (want == plain)
                continue;
            ++cells;
            whites += want == qRgb(255, 255, 255);
            mismatches += picture.pixel(x, y) != want;
        }
    }
    // Without these two minimums an empty reference, or a black box without glyphs, could match
    // and prove nothing.
    EXPECT_GT(cells, 200) << "the reference banner covers a region";
    EXPECT_GT(whites, 20) << "the reference banner has drawn text";
    EXPECT_EQ(mismatches, 0) << "of " << cells << " banner pixels in " << picturePath.toStdString();
}

TEST_F(Utf8E2E, NonAsciiFolderNameAndBannerSurviveTheSecondStart) {
    const QString folder = home.file(QStringLiteral("Größe Фото 照片"));
    const QString name = QStringLiteral("Фото_");
    const QString banner = QStringLiteral("Größe Фото 照片");
    ASSERT_TRUE(QDir().mkpath(folder));
    TempHome::writeAll(ini, settingsText(folder, name, banner).toUtf8());

    const QString first = runUntilNewPicture(folder);
    EXPECT_EQ(first, name + QStringLiteral("001.png"));
    const QByteArray stored = TempHome::readAll(ini);
    // The line breaks on both sides make this a comparison of the whole value, not of a part of
    // it.
    EXPECT_TRUE(stored.contains("\r\nLocalCapturePath=" + folder.toUtf8() + "\r\n"));
    EXPECT_TRUE(stored.contains("\r\nBannerText=" + banner.toUtf8() + "\r\n"));

    // The second start reads what the first one wrote back.
    const QString second = runUntilNewPicture(folder);
    // An empty name would turn the path below into that of the folder.
    ASSERT_FALSE(second.isEmpty());
    EXPECT_TRUE(second.startsWith(name)) << second.toStdString();
    expectBanner(QDir(folder).filePath(second), banner);
    EXPECT_TRUE(TempHome::readAll(log).contains("Save: " + QDir(folder).filePath(second).toUtf8() +
                                                "\r\n"));
    // Catches text that is encoded once more at each start: "ö" is C3 B6 in UTF-8, and read as
    // Latin-1 and written again it would be C3 83 C2 B6.
    const QByteArray storedAgain = TempHome::readAll(ini);
    EXPECT_TRUE(storedAgain.contains("\r\nLocalCapturePath=" + folder.toUtf8() + "\r\n"));
    EXPECT_TRUE(storedAgain.contains("\r\nBannerText=" + banner.toUtf8() + "\r\n"));
}

// The texts stay within Latin-1, where "ö" is the single byte F6, which is not valid UTF-8. A
// picture in the folder shows that the path was decoded correctly, and the banner's pixels show
// the same for the text.
TEST_F(Utf8E2E, SettingsWrittenInLatin1ByAnotherProgramStillLoad) {
    const QString folder = home.file(QStringLiteral("Größe"));
    const QString banner = QStringLiteral("Bild à Größe");
    ASSERT_TRUE(QDir().mkpath(folder));
    TempHome::writeAll(ini, settingsText(folder, QStringLiteral("shot"), banner).toLatin1());

    const QString first = runUntilNewPicture(folder);
    ASSERT_EQ(first, QStringLiteral("shot001.png"));
    expectBanner(QDir(folder).filePath(first), banner);
    const QByteArray stored = TempHome::readAll(ini);
    EXPECT_TRUE(stored.contains("\r\nBannerText=" + banner.toUtf8() + "\r\n"))
        << "the program's own write turns the file into UTF-8";
}

} // namespace
