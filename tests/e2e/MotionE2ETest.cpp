#include "common/TempHome.h"
#include "e2e/LumivoProcess.h"

#include <QDir>
#include <QTest>
#include <QTime>
#include <gtest/gtest.h>

namespace {

// A station with a 320x240 test camera showing `pattern`, motion on, the countdown off.
class MotionStation {
public:
    MotionStation(const QString& camera, const QString& pattern, const QString& timeSlot = {})
        : camera_(camera), pattern_(pattern) {
        TempHome::writeAll(home_.file(QStringLiteral("device_%1.cfg").arg(camera)),
                           "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1\n");
        TempHome::writeAll(home_.file(QStringLiteral("lumivo.ini")),
                           QStringLiteral("[ImageSettings]\r\nAutoCaptureInterval=0\r\n"
                                          "Filename=m[C]\r\nCounterEnd=9999\r\n%1"
                                          "[Motion]\r\nMotionCapture=1\r\nMotionCooldown=3\r\n"
                                          "MotionInTimeSlot=1\r\n"
                                          "[DeviceSettings]\r\nDeviceName=%2\r\n")
                               .arg(timeSlot, camera)
                               .toUtf8());
    }
    std::unique_ptr<Lumivo> start() {
        return std::make_unique<Lumivo>(home_.path(), QStringList{QStringLiteral("log")},
                                        camera_ + u'=' + pattern_);
    }
    QByteArray log() const { return TempHome::readAll(home_.file(QStringLiteral("lumivo.log"))); }
    int motions() const { return static_cast<int>(log().count("Motion detected: ")); }
    QStringList pictures() const {
        return QDir(home_.file(QStringLiteral("Images")))
            .entryList({QStringLiteral("m*")}, QDir::Files);
    }

private:
    TempHome home_;
    QString camera_;
    QString pattern_;
};

// A moving ball makes pictures, each after its motion line; a still picture makes none, and
// neither does the ball outside the time slot. The still and the off-slot stations watch for as
// long as the ball takes to give ten pictures with a 3 s cooldown (about half a minute).
TEST(MotionE2E, TheBallMakesPicturesTheStillCameraAndTheOffSlotBallNone) {
    const int hour = QTime::currentTime().hour();
    // Two hours that do not hold the present one.
    const QString offSlot = QStringLiteral("TimeSlotFromHour=%1\r\nTimeSlotToHour=%2\r\n")
                                .arg((hour + 2) % 24)
                                .arg((hour + 3) % 24);
    MotionStation ball(QStringLiteral("Ball Camera"), QStringLiteral("ball"));
    MotionStation still(QStringLiteral("Static Camera"), QStringLiteral("smpte75"));
    MotionStation offHours(QStringLiteral("Night Camera"), QStringLiteral("ball"), offSlot);
    const auto ballRun = ball.start();
    const auto stillRun = still.start();
    const auto offRun = offHours.start();
    ASSERT_TRUE(ballRun->waitUntilRunning());
    ASSERT_TRUE(stillRun->waitUntilRunning());
    ASSERT_TRUE(offRun->waitUntilRunning());

    constexpr int kPictures = 10;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ball.log().count("> DONE\r\n") >= kPictures; }, 90000))
        << ball.log().toStdString();
    EXPECT_EQ(stillRun->terminate(), 0);
    EXPECT_EQ(offRun->terminate(), 0);
    EXPECT_EQ(ballRun->terminate(), 0);

    // Each picture follows its own motion line.
    const QByteArray log = ball.log();
    EXPECT_EQ(ball.motions(), static_cast<int>(log.count("> DONE\r\n")));
    EXPECT_EQ(ball.pictures().size(), log.count("> DONE\r\n"));
    qsizetype at = 0;
    while ((at = log.indexOf("Motion detected: ", at)) >= 0) {
        const QByteArray line = log.mid(at, log.indexOf("\r\n", at) - at);
        EXPECT_TRUE(line.endsWith(" % of the watched area changed")) << line.toStdString();
        const qsizetype next = log.indexOf("==================== Capture", at);
        EXPECT_GT(next, at) << "a capture follows the motion line";
        at = next < 0 ? log.size() : next;
    }

    EXPECT_EQ(still.motions(), 0) << still.log().toStdString();
    EXPECT_TRUE(still.pictures().isEmpty());
    EXPECT_EQ(offHours.motions(), 0) << offHours.log().toStdString();
    EXPECT_TRUE(offHours.pictures().isEmpty());
}

} // namespace
