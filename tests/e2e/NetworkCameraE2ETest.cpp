#include "common/TempHome.h"
#include "e2e/LumivoProcess.h"
#include "settings/IniText.h"
#include "video/TestServer.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kVideoScripts = QStringLiteral(VIDEO_SCRIPTS_DIR);

// A port that was free a moment ago, so that a server can be started on it again.
int freePort() {
    QTcpServer probe;
    // Port 0 lets the system pick an unused port. The listener closes when probe goes out of
    // scope, which frees the number for the test's own server.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The program with a picture due every second from a network camera named "Door".
class NetworkCameraE2E : public ::testing::Test {
protected:
    void writeIni(const QByteArray& extra) {
        TempHome::writeAll(home.file(QStringLiteral("lumivo.ini")),
                           "[ImageSettings]\nAutoCaptureInterval=1\nAutoCaptureTimeUnit=seconds\n"
                           "Filename=cam[C]\nCounterEnd=99999\nCounterDigits=5\n"
                           "[DeviceSettings]\nDeviceName=Door\n" +
                               extra);
    }
    int count(const QByteArray& text) const {
        return static_cast<int>(TempHome::readAll(log).count(text));
    }
    // Counts from the start of the log, not from the call, so a caller that waits for something
    // new must add to the present count, as count(kFailed) + 1 does.
    bool waitForCount(const QByteArray& text, int n, int timeoutMs = 40000) const {
        return QTest::qWaitFor([&] { return count(text) >= n; }, timeoutMs);
    }
    // Sorted by name, which is also the order of capture because the counter is padded to five
    // digits: first() is the oldest picture, last() the newest.
    QStringList pictures() const {
        return QDir(home.file(QStringLiteral("Images"))).entryList(QDir::Files, QDir::Name);
    }
    // A file that cannot be read or decoded gives a null QImage of size 0 x 0, so a size check
    // fails for it as well.
    QSize pictureSize(const QString& name) const {
        return QImage(home.file(QStringLiteral("Images/") + name)).size();
    }

    // A picture served by the test cameras: blue over red, so that a lower half the decoder
    // made up (grey) shows.
    QString servedPicture() const {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(qRgb(0, 0, 255));
        QPainter(&picture).fillRect(0, 120, 320, 120, qRgb(255, 0, 0));
        const QString jpeg = home.file(QStringLiteral("served.jpg"));
        EXPECT_TRUE(picture.save(jpeg, "JPEG"));
        return jpeg;
    }
    // Whether the lower rows of a saved picture are the served red.
    bool lowerRowsRed(const QString& name) const {
        const QImage image(home.file(QStringLiteral("Images/") + name));
        for (int x = 20; x < image.width(); x += 40) {
            const QRgb p = image.pixel(x, image.height() * 7 / 8);
            if (qRed(p) < 200 || qGreen(p) > 60 || qBlue(p) > 60)
                return false;
        }
        return !image.isNull();
    }
    // The log from the first `marker` on.
    QByteArray logFrom(const QByteArray& marker) const {
        const QByteArray text = TempHome::readAll(log);
        const qsizetype at = text.indexOf(marker);
        return at < 0 ? QByteArray() : text.mid(at);
    }

    static constexpr const char* kLost = "[ERROR] Video device \"Door\" lost: ";
    static constexpr const char* kFailed =
        "[ERROR] No picture from the camera: \"Door\" is missing since ";
    static constexpr const char* kBack = "> Video device \"Door\" is back\r\n";
    static constexpr const char* kDone = "> DONE\r\n";

    TempHome home;
    QString log = home.file(QStringLiteral("lumivo.log"));
};

TEST_F(NetworkCameraE2E, RtspCameraGoneAndBackTakesTheLostAndFoundPath) {
    const int port = freePort();
    const QStringList serverArgs{QStringLiteral("--port"), QString::number(port),
                                 QStringLiteral("--size"), QStringLiteral("352x288")};
    TestServer server(kVideoScripts + QStringLiteral("/rtsp_server.py"), serverArgs);
    writeIni("");
    // A format stored for the camera's name does not bind a network camera: the file then
    // records what the camera delivers.
    const QString formatFile = home.file(QStringLiteral("device_Door.cfg"));
    TempHome::writeAll(formatFile, "image/jpeg,width=640,height=480,framerate=30/1\n");
    Lumivo lumivo(home.path(), {QStringLiteral("log")},
                  QStringLiteral("Door=rtsp://127.0.0.1:%1/h264").arg(port));
    ASSERT_TRUE(waitForCount(kDone, 2));
    ASSERT_FALSE(pictures().isEmpty());
    EXPECT_EQ(pictureSize(pictures().first()), QSize(352, 288));
    const QByteArray format = TempHome::readAll(formatFile);
    EXPECT_TRUE(format.contains("width=352") && format.contains("height=288")) << format.data();

    server.stop();
    ASSERT_TRUE(waitForCount(kLost, 1));
    // The argument is worked out once, before the wait begins, so this needs one more failed
    // capture after the loss was logged: with 1 failure so far it waits for the second.
    ASSERT_TRUE(waitForCount(kFailed, count(kFailed) + 1));
    const int whileLost = static_cast<int>(pictures().size());
    // The same arguments put the server back on the same port, where the address given to the
    // program still points.
    server.start(kVideoScripts + QStringLiteral("/rtsp_server.py"), serverArgs);
    ASSERT_TRUE(waitForCount(kBack, 1));
    const int beforeBack = count(kDone);
    ASSERT_TRUE(waitForCount(kDone, beforeBack + 2)) << "pictures again";
    EXPECT_TRUE(lumivo.running());
    EXPECT_EQ(lumivo.terminate(), 0);

    const QByteArray text = TempHome::readAll(log);
    // The loss is logged once however many captures fail meanwhile. The kFailed line says
    // "missing", so it does not add to this count.
    EXPECT_EQ(text.count("lost"), 1) << text.toStdString();
    EXPECT_EQ(text.count(kBack), 1);
    EXPECT_LT(text.indexOf(kLost), text.indexOf(kFailed));
    EXPECT_LT(text.lastIndexOf(kFailed), text.indexOf(kBack));
    EXPECT_EQ(pictures().size(), text.count(kDone)) << "no picture from a failed capture";
    EXPECT_GE(static_cast<int>(pictures().size()), whileLost + 2);
    EXPECT_EQ(pictureSize(pictures().last()), QSize(352, 288));
}

// A snapshot camera stored in [NetworkCameras] with its login: listed next to no local camera,
// pictures of its size, and its password in no file the program writes in clear.
TEST_F(NetworkCameraE2E, StoredSnapshotCameraWithLoginTakesPicturesAndAWrongPasswordFailsCleanly) {
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(qRgb(0, 128, 0));
    const QString jpeg = home.file(QStringLiteral("served.jpg"));
    ASSERT_TRUE(picture.save(jpeg, "JPEG"));
    TestServer server(kVideoScripts + QStringLiteral("/http_camera.py"),
                      {QStringLiteral("--jpeg"), jpeg, QStringLiteral("--user"),
                       QStringLiteral("cam"), QStringLiteral("--password"),
                       QStringLiteral("Gr33n!")});
    const auto stored = [&](const char* password) {
        return "[NetworkCameras]\nCamera1=Door|" +
               server.url(QStringLiteral("http"), QStringLiteral("/snapshot.jpg")).toUtf8() +
               "\nCameraUser1=cam\nCameraPassword1=" +
               IniText::ScrambleText(QString::fromLatin1(password), IniText::scrambleKey(), true)
                   .toLatin1() +
               "\n";
    };
    writeIni(stored("Gr33n!"));
    {
        Lumivo lumivo(home.path(), {QStringLiteral("log")}, QString());
        ASSERT_TRUE(waitForCount(kDone, 2)) << lumivo.standardError().toStdString();
        EXPECT_EQ(pictureSize(pictures().first()), QSize(400, 300));
        EXPECT_EQ(lumivo.terminate(), 0);
    }
    for (const QString& file : QDir(home.path()).entryList(QDir::Files))
        EXPECT_FALSE(TempHome::readAll(home.file(file)).contains("Gr33n!")) << file.toStdString();

    writeIni(stored("wrong"));
    // The first run's pictures are still in the folder, so the refused run is measured against
    // their number and not against zero.
    const int saved = static_cast<int>(pictures().size());
    Lumivo lumivo(home.path(), {QStringLiteral("log")}, QString());
    ASSERT_TRUE(waitForCount(kLost, 1));
    ASSERT_TRUE(waitForCount(kFailed, 1));
    EXPECT_TRUE(lumivo.running());
    EXPECT_EQ(lumivo.terminate(), 0);
    const QByteArray text = TempHome::readAll(log);
    // Cut down to the one log line, so that the reason must stand in the loss message itself and
    // not elsewhere in the log.
    const QByteArray lost = text.mid(text.indexOf(kLost)).split('\r').first();
    EXPECT_TRUE(lost.contains("user name or password")) << lost.toStdString();
    // The password doubles as the search word, so no other log text may contain "wrong" either.
    EXPECT_FALSE(text.contains("wrong"));
    EXPECT_EQ(static_cast<int>(pictures().size()), saved) << "no picture while refused";
}

// An MJPEG camera whose every other frame is cut short or has lost its end marker: only its
// whole frames become pictures, and the dropped ones are counted in the log.
TEST_F(NetworkCameraE2E, BrokenMjpegFramesAreDroppedAndCounted) {
    TestServer server(kVideoScripts + QStringLiteral("/http_camera.py"),
                      {QStringLiteral("--jpeg"), servedPicture()});
    writeIni("");
    Lumivo lumivo(home.path(), {QStringLiteral("log")},
                  QStringLiteral("Door=") +
                      server.url(QStringLiteral("http"), QStringLiteral("/cut.mjpg")));
    ASSERT_TRUE(waitForCount(kDone, 6)) << lumivo.standardError().toStdString();
    EXPECT_EQ(lumivo.terminate(), 0);
    for (const QString& name : pictures())
        EXPECT_TRUE(lowerRowsRed(name)) << name.toStdString() << " has a made-up lower half";
    const QByteArray text = TempHome::readAll(log);
    static const QRegularExpression counted(
        QStringLiteral("\\[ERROR\\] Video device \"Door\": (\\d+) broken pictures? dropped \\("));
    const QRegularExpressionMatch m = counted.match(QString::fromUtf8(text));
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    EXPECT_GE(m.captured(1).toInt(), 1);
    EXPECT_FALSE(text.contains("lost")) << "whole frames keep the camera";
}

// A camera that sends nothing but broken frames is lost as one that sends nothing.
TEST_F(NetworkCameraE2E, ACameraOfOnlyBrokenFramesIsLost) {
    TestServer server(kVideoScripts + QStringLiteral("/http_camera.py"),
                      {QStringLiteral("--jpeg"), servedPicture()});
    writeIni("");
    Lumivo lumivo(home.path(), {QStringLiteral("log")},
                  QStringLiteral("Door=") +
                      server.url(QStringLiteral("http"), QStringLiteral("/broken.mjpg")));
    ASSERT_TRUE(waitForCount(kLost, 1)) << lumivo.standardError().toStdString();
    ASSERT_TRUE(waitForCount(kFailed, 1));
    EXPECT_EQ(lumivo.terminate(), 0);
    const QByteArray text = TempHome::readAll(log);
    EXPECT_TRUE(text.contains(QByteArray(kLost) + "No picture from the camera for 5 s"))
        << text.toStdString();
    const qsizetype counted = text.indexOf("broken pictures dropped (");
    EXPECT_GE(counted, 0) << text.toStdString();
    EXPECT_LT(counted, text.indexOf(kLost)) << "the drops are counted before the loss";
    EXPECT_TRUE(pictures().isEmpty());
    EXPECT_EQ(count(kDone), 0);
}

// One part of 100 MB is dropped with a line, and the pictures after it are taken.
TEST_F(NetworkCameraE2E, AnOversizedMjpegPartIsDroppedAndTheStreamGoesOn) {
    TestServer server(kVideoScripts + QStringLiteral("/http_camera.py"),
                      {QStringLiteral("--jpeg"), servedPicture()});
    writeIni("");
    Lumivo lumivo(home.path(), {QStringLiteral("log")},
                  QStringLiteral("Door=") +
                      server.url(QStringLiteral("http"), QStringLiteral("/huge.mjpg")));
    static constexpr const char* kTooLarge =
        "[ERROR] Video device \"Door\": 1 picture of more than 16 MB dropped";
    ASSERT_TRUE(waitForCount(kTooLarge, 1)) << TempHome::readAll(log).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logFrom(kTooLarge).count(kDone) >= 2; }, 40000))
        << "pictures after the part";
    EXPECT_EQ(lumivo.terminate(), 0);
    EXPECT_FALSE(TempHome::readAll(log).contains("lost"));
    for (const QString& name : pictures())
        EXPECT_TRUE(lowerRowsRed(name)) << name.toStdString();
}

// An RTSP camera that stops sending while its connection stays open: no capture takes its
// last frame once that is older than two frame intervals (at least 1 s).
TEST_F(NetworkCameraE2E, AStalledRtspStreamGivesNoPictureOfItsLastFrame) {
    TestServer server(kVideoScripts + QStringLiteral("/rtsp_server.py"), {});
    writeIni("");
    Lumivo lumivo(home.path(), {QStringLiteral("log")},
                  QStringLiteral("Door=") +
                      server.url(QStringLiteral("rtsp"), QStringLiteral("/h264")));
    ASSERT_TRUE(waitForCount(kDone, 2)) << lumivo.standardError().toStdString();
    const QByteArray before = TempHome::readAll(log);
    server.send("stall");
    ASSERT_TRUE(waitForCount(kLost, 1));
    EXPECT_EQ(lumivo.terminate(), 0);
    const QByteArray stalled = TempHome::readAll(log).mid(before.size());
    const QByteArray untilLost = stalled.left(stalled.indexOf(kLost));
    static constexpr const char* kStale = "[ERROR] No picture from the camera for ";
    EXPECT_GE(untilLost.count(kStale), 2) << stalled.toStdString();
    EXPECT_LE(untilLost.count(kDone), 1) << "at most one picture within a second of the stall";
    EXPECT_EQ(untilLost.mid(untilLost.indexOf(kStale)).count(kDone), 0) << stalled.toStdString();
}

// A login written into a camera's URL by hand leaves the URL for the user and scrambled
// password keys at start-up, and the camera still opens with it.
TEST_F(NetworkCameraE2E, ALoginInTheUrlMovesToTheUserAndScrambledPasswordKeys) {
    TestServer server(kVideoScripts + QStringLiteral("/rtsp_server.py"),
                      {QStringLiteral("--user"), QStringLiteral("viewer"),
                       QStringLiteral("--password"), QStringLiteral("Gr33n!")});
    const QByteArray url = QStringLiteral("rtsp://127.0.0.1:%1/h264").arg(server.port()).toUtf8();
    writeIni("[NetworkCameras]\nCamera1=Door|rtsp://viewer:Gr33n!@127.0.0.1:" +
             QByteArray::number(server.port()) + "/h264\n");
    Lumivo lumivo(home.path(), {QStringLiteral("log")}, QString());
    ASSERT_TRUE(waitForCount(kDone, 2)) << lumivo.standardError().toStdString();
    EXPECT_EQ(pictureSize(pictures().first()), QSize(320, 240));
    EXPECT_EQ(lumivo.terminate(), 0);
    const QByteArray ini = TempHome::readAll(home.file(QStringLiteral("lumivo.ini")));
    EXPECT_TRUE(ini.contains("\nCamera1=Door|" + url + "\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("\nCameraUser1=viewer\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains(
        "\nCameraPassword1=" +
        IniText::ScrambleText(QStringLiteral("Gr33n!"), IniText::scrambleKey(), true).toLatin1() +
        "\n"))
        << ini.toStdString();
    EXPECT_EQ(count("The login in the URL of network camera \"Door\" moved to CameraUser1 and "
                    "CameraPassword1"),
              1);
    for (const QString& file : QDir(home.path()).entryList(QDir::Files))
        EXPECT_FALSE(TempHome::readAll(home.file(file)).contains("Gr33n!")) << file.toStdString();
}

} // namespace
