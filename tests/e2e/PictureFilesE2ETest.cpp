#include "capture/FreeImageSupport.h"
#include "common/TempHome.h"
#include "common/TmpfsMount.h"
#include "e2e/LumivoProcess.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The size of a picture file decoded by type, or an empty size when it does not decode.
QSize decodedSize(const QString& path) {
    const FreeImageSupport::Session session;
    const QByteArray native = QFile::encodeName(path);
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(native.constData(), 0);
    if (format == FIF_UNKNOWN)
        return {};
    const FreeImageSupport::Bitmap bitmap(FreeImage_Load(format, native.constData(), 0));
    if (!bitmap)
        return {};
    return QSize(static_cast<int>(FreeImage_GetWidth(bitmap.get())),
                 static_cast<int>(FreeImage_GetHeight(bitmap.get())));
}

// A data directory with a test camera of the given size already chosen.
class Station {
public:
    Station(const QString& camera, QSize size) : camera_(camera) {
        TempHome::writeAll(home_.file(QStringLiteral("device_%1.cfg").arg(camera)),
                           QStringLiteral("video/x-raw,format=YUY2,width=%1,height=%2,"
                                          "framerate=30/1\n")
                               .arg(size.width())
                               .arg(size.height())
                               .toUtf8());
    }
    // A picture every second into `folder` as <pattern><extension>.
    void configure(const QString& folder, const QString& pattern, const QString& type,
                   const QString& extension) {
        TempHome::writeAll(ini(), QStringLiteral("[ImageSettings]\r\nAutoCaptureInterval=1\r\n"
                                                 "AutoCaptureTimeUnit=seconds\r\n"
                                                 "LocalCapturePath=%1\r\nFilename=%2\r\n"
                                                 "CounterEnd=9999\r\nCounterDigits=4\r\n"
                                                 "FileType=%3\r\nFileExtension=%4\r\n"
                                                 "[DeviceSettings]\r\nDeviceName=%5\r\n")
                                      .arg(folder, pattern, type, extension, camera_)
                                      .toUtf8());
    }
    std::unique_ptr<Lumivo> start() {
        return std::make_unique<Lumivo>(home_.path(), QStringList{QStringLiteral("log")}, camera_);
    }
    QString ini() const { return home_.file(QStringLiteral("lumivo.ini")); }
    QString logFile() const { return home_.file(QStringLiteral("lumivo.log")); }
    QByteArray log() const { return TempHome::readAll(logFile()); }
    // The log from the first capture on (start-up reports the missing COM1 of a test home).
    QByteArray captureLog() const {
        const QByteArray all = log();
        return all.mid(all.indexOf("==================== Capture"));
    }
    // Waits until the log holds `text` at least `times` times.
    bool waitForLog(const QByteArray& text, int times = 1, int timeoutMs = 30000) const {
        return QTest::qWaitFor([&] { return log().count(text) >= times; }, timeoutMs);
    }

private:
    TempHome home_;
    QString camera_;
};

// The program's own temporary files in a folder.
QStringList temporaries(const QString& folder) {
    static const QRegularExpression names(
        QStringLiteral(R"(^(image\.\d+\.tmp|\.lumivo-.*\.part)$)"));
    return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(names);
}

struct TypeCase {
    const char* type;
    const char* extension;
};
void PrintTo(const TypeCase& c, std::ostream* out) {
    *out << c.type;
}

class FullFolderE2E : public ::testing::TestWithParam<TypeCase> {};

// On a full disk every type fails visibly and leaves nothing under a picture's name; once there
// is space again, pictures follow.
TEST_P(FullFolderE2E, FullDiskGivesErrorsAndNoBrokenPictureThenPicturesAgain) {
    const QSize size(320, 240);
    TmpfsMount disk(2 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.skipReason().toStdString();
    Station station(QStringLiteral("Test Camera"), size);
    const QString extension = QString::fromLatin1(GetParam().extension);
    station.configure(disk.path(), QStringLiteral("pic[C]"), QString::fromLatin1(GetParam().type),
                      extension);
    const QStringList pictures = {QStringLiteral("pic*")};

    ASSERT_TRUE(disk.leaveFree(0));
    const auto lumivo = station.start();
    ASSERT_TRUE(station.waitForLog("[ERROR] The image could not be saved: ", 2))
        << station.log().toStdString();
    EXPECT_GE(station.log().count("No space left on device"), 2);
    EXPECT_FALSE(station.log().contains("DONE"));
    EXPECT_EQ(QDir(disk.path()).entryList(pictures, QDir::Files | QDir::Hidden), QStringList());

    disk.release();
    ASSERT_TRUE(station.waitForLog("DONE", 2)) << station.log().toStdString();
    EXPECT_EQ(lumivo->terminate(), 0);

    // Every picture the log says was saved is there and whole; no other picture and no
    // temporary file is.
    const QStringList saved = QDir(disk.path()).entryList(pictures, QDir::Files | QDir::Hidden);
    EXPECT_GE(saved.size(), 2);
    const QByteArray log = station.log();
    EXPECT_EQ(log.count("> Save: "), saved.size());
    for (const QString& name : saved) {
        EXPECT_TRUE(name.endsWith(extension));
        EXPECT_TRUE(log.contains("Save: " + QFile::encodeName(disk.file(name)) + "\r\n"));
        EXPECT_EQ(decodedSize(disk.file(name)), size) << name.toStdString();
    }
    EXPECT_EQ(temporaries(disk.path()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    NineTypes, FullFolderE2E,
    ::testing::Values(TypeCase{"JPEG", ".jpg"}, TypeCase{"BMP_DEFAULT", ".bmp"},
                      TypeCase{"PNG", ".png"}, TypeCase{"JP2_DEFAULT", ".jp2"},
                      TypeCase{"PNM_DEFAULT", ".ppm"}, TypeCase{"TIFF_DEFLATE", ".tif"},
                      TypeCase{"TIFF_LZW", ".tif"}, TypeCase{"TIFF_NONE", ".tif"},
                      TypeCase{"TIFF_PACKBITS", ".tif"}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.type); });

// Two cameras of different sizes, one folder: each picture holds its own camera's frame and
// neither instance trips over the other's files. They run until each has taken kPictures, or
// a picture for each of LUMIVO_SHARED_SECONDS (a picture a second; bench/shared_folder.sh runs
// it for a minute).
TEST(SharedFolderE2E, TwoInstancesKeepTheirOwnFramesAndFiles) {
    const int seconds = qEnvironmentVariableIntValue("LUMIVO_SHARED_SECONDS");
    const int kPictures = seconds > 0 ? seconds : 8;
    QTemporaryDir folder;
    const QSize sizeA(320, 240);
    const QSize sizeB(640, 480);
    Station a(QStringLiteral("Camera A"), sizeA);
    Station b(QStringLiteral("Camera B"), sizeB);
    a.configure(folder.path(), QStringLiteral("A_[C]"), QStringLiteral("PNG"),
                QStringLiteral(".png"));
    b.configure(folder.path(), QStringLiteral("B_[C]"), QStringLiteral("JPEG"),
                QStringLiteral(".jpg"));
    {
        const auto lumivoA = a.start();
        const auto lumivoB = b.start();
        ASSERT_TRUE(a.waitForLog("DONE"));
        ASSERT_TRUE(b.waitForLog("DONE"));
        const int timeoutMs = 30000 + kPictures * 3000;
        ASSERT_TRUE(a.waitForLog("> DONE\r\n", kPictures, timeoutMs));
        ASSERT_TRUE(b.waitForLog("> DONE\r\n", kPictures, timeoutMs));
        EXPECT_EQ(lumivoA->terminate(), 0);
        EXPECT_EQ(lumivoB->terminate(), 0);
    }
    for (const auto& [station, prefix, size] : {std::tuple{&a, QStringLiteral("A_"), sizeA},
                                                std::tuple{&b, QStringLiteral("B_"), sizeB}}) {
        const QByteArray log = station->captureLog();
        EXPECT_FALSE(log.contains("[ERROR]")) << log.toStdString();
        const QStringList own = QDir(folder.path()).entryList({prefix + u'*'}, QDir::Files);
        EXPECT_GE(own.size(), kPictures) << prefix.toStdString();
        if (seconds > 0)
            std::cout << prefix.toStdString() << ": " << own.size() << " pictures in " << seconds
                      << " s\n";
        EXPECT_EQ(log.count("> DONE\r\n"), own.size()) << "one picture of its own per capture";
        for (const QString& name : own)
            EXPECT_EQ(decodedSize(folder.filePath(name)), size) << name.toStdString();
    }
    EXPECT_EQ(temporaries(folder.path()), QStringList());
}

// What a killed process left is cleared at the next start; what a running one is writing is
// not. A name of the longest legal length is saved like any other.
TEST(StaleTemporariesE2E, StartRemovesOnlyEndedProcessesFilesAndLongNamesAreSaved) {
    QTemporaryDir folder;
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    const QStringList stale = {QStringLiteral("image.%1.tmp").arg(ended),
                               QStringLiteral(".lumivo-%1-0.part").arg(ended)};
    const QString live = QStringLiteral(".lumivo-%1-0.part").arg(getpid());
    for (const QString& name : stale + QStringList{live})
        TempHome::writeAll(folder.filePath(name), "half a picture");

    // 247 + 4 counter digits + ".jpg": 255 bytes.
    const QString pattern = QString(247, u'n') + QStringLiteral("[C]");
    Station station(QStringLiteral("Test Camera"), QSize(320, 240));
    station.configure(folder.path(), pattern, QStringLiteral("JPEG"), QStringLiteral(".jpg"));
    {
        const auto lumivo = station.start();
        ASSERT_TRUE(station.waitForLog("DONE")) << station.log().toStdString();
        EXPECT_EQ(lumivo->terminate(), 0);
    }
    EXPECT_FALSE(station.captureLog().contains("[ERROR]")) << station.log().toStdString();
    for (const QString& name : stale)
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(name))) << name.toStdString();
    EXPECT_EQ(TempHome::readAll(folder.filePath(live)), "half a picture");
    const QString first = folder.filePath(QString(247, u'n') + QStringLiteral("0001.jpg"));
    EXPECT_EQ(decodedSize(first), QSize(320, 240));
}

} // namespace
