#include "common/TempHome.h"
#include "e2e/LumivoProcess.h"

#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The program with a picture due every second, its test camera listed in a file that the test
// empties to take the camera away and fills to bring it back.
class CameraE2E : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("LUMIVO_TEST_DEVICES_FILE", QFile::encodeName(cameras));
        // The camera watch looks every 300 ms instead of every 3 s.
        qputenv("LUMIVO_CAMERA_WATCH_MS", "300");
        TempHome::writeAll(home.file(QStringLiteral("lumivo.ini")),
                           "[ImageSettings]\nAutoCaptureInterval=1\nAutoCaptureTimeUnit=seconds\n"
                           "Filename=cam[C]\nCounterEnd=99999\nCounterDigits=5\n"
                           "[DeviceSettings]\nDeviceName=Test Camera\n");
        TempHome::writeAll(home.file(QStringLiteral("device_Test Camera.cfg")),
                           "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1\n");
        plugIn();
    }
    void TearDown() override {
        qunsetenv("LUMIVO_TEST_DEVICES_FILE");
        qunsetenv("LUMIVO_CAMERA_WATCH_MS");
    }

    void plugIn() { TempHome::writeAll(cameras, "Test Camera\n"); }
    void unplug() { TempHome::writeAll(cameras, ""); }
    int count(const QByteArray& text) const {
        return static_cast<int>(TempHome::readAll(log).count(text));
    }
    bool waitForCount(const QByteArray& text, int n) const {
        return QTest::qWaitFor([&] { return count(text) >= n; }, 30000);
    }
    // Waits for the camera to be lost, for a capture to fail meanwhile, for it to be back and
    // for a picture after that.
    void cycle(int n) {
        unplug();
        ASSERT_TRUE(waitForCount(kLost, n));
        ASSERT_TRUE(waitForCount(kFailed, count(kFailed) + 1));
        plugIn();
        ASSERT_TRUE(waitForCount(kBack, n));
        ASSERT_TRUE(waitForCount(kDone, count(kDone) + 1));
    }
    static int openFiles(qint64 pid) {
        return static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                    .size());
    }

    static constexpr const char* kLost = "[ERROR] Video device \"Test Camera\" lost: ";
    static constexpr const char* kFailed =
        "[ERROR] No picture from the camera: \"Test Camera\" is missing since ";
    static constexpr const char* kBack = "> Video device \"Test Camera\" is back\r\n";
    static constexpr const char* kDone = "> DONE\r\n";

    TempHome home;
    QString log = home.file(QStringLiteral("lumivo.log"));
    QString cameras = home.file(QStringLiteral("cameras"));
};

TEST_F(CameraE2E, PicturesThenFailuresThenPicturesAgainWithoutARestart) {
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(waitForCount(kDone, 2));
    cycle(1);
    ASSERT_TRUE(waitForCount(kDone, count(kDone) + 1)) << "the countdown keeps going";
    EXPECT_TRUE(lumivo.running());
    EXPECT_EQ(lumivo.terminate(), 0);

    const QByteArray text = TempHome::readAll(log);
    EXPECT_EQ(text.count("lost"), 1) << text.toStdString();
    EXPECT_EQ(text.count(kBack), 1);
    EXPECT_EQ(text.count(" started. PID: "), 1);
    EXPECT_LT(text.indexOf(kDone), text.indexOf(kLost));
    EXPECT_LT(text.indexOf(kLost), text.indexOf(kFailed));
    EXPECT_LT(text.lastIndexOf(kFailed), text.indexOf(kBack));
    EXPECT_LT(text.indexOf(kBack), text.lastIndexOf(kDone));
    EXPECT_EQ(text.count("[ERROR] "), text.count(kFailed) + text.count("[ERROR] COM1: ") + 1)
        << "each failed capture once, the loss once, nothing else";
    EXPECT_EQ(QDir(home.file(QStringLiteral("Images"))).entryList(QDir::Files).size(),
              text.count(kDone));
}

TEST_F(CameraE2E, RepeatedLossAndReturnLeavesNoFileOpen) {
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(waitForCount(kDone, 2));
    cycle(1);
    const int baseline = openFiles(lumivo.pid());
    ASSERT_GT(baseline, 0);
    for (int n = 2; n <= 4; ++n) {
        cycle(n);
        // A capture may hold a file for a moment; a leak never gives it back.
        EXPECT_TRUE(QTest::qWaitFor([&] { return openFiles(lumivo.pid()) <= baseline; }, 10000))
            << "cycle " << n << ": " << openFiles(lumivo.pid()) << " open, " << baseline
            << " after the first";
    }
    EXPECT_EQ(lumivo.terminate(), 0);
}

} // namespace
