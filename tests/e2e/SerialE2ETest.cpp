#include "common/PtyPair.h"
#include "common/TempHome.h"
#include "e2e/LumivoProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace {

class SerialE2E : public ::testing::Test {
protected:
    TempHome home;
    QString log = home.file(QStringLiteral("lumivo.log"));
    QString images = home.file(QStringLiteral("Images"));
    PtyPair line{home.path()};

    QStringList pictures() const { return QDir(images).entryList(QDir::Files); }

    // The reply is the time the capture ended, a few seconds at most before now.
    static void expectReplyOfNow(const QByteArray& reply) {
        static const QRegularExpression form(
            QStringLiteral("^Capture: (\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d)\\r$"));
        const auto m = form.match(QString::fromLatin1(reply));
        ASSERT_TRUE(m.hasMatch()) << reply.toStdString();
        const QDateTime stamp =
            QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        ASSERT_TRUE(stamp.isValid());
        EXPECT_LE(qAbs(stamp.secsTo(QDateTime::currentDateTime())), 120) << reply.toStdString();
    }
};

TEST_F(SerialE2E, CaptureStringOnComOneTakesAPictureAndRepliesWithItsTime) {
    TempHome::writeAll(home.file(QStringLiteral("lumivo.ini")),
                       "[ImageSettings]\nFilename=shot[C]\nCounterEnd=999\nCounterDigits=3\n"
                       "[DeviceSettings]\nDeviceName=Test Camera\n");
    ASSERT_TRUE(line.start());
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(lumivo.waitUntilRunning());
    EXPECT_FALSE(TempHome::readAll(log).contains("[ERROR] COM1"));

    line.write("capture\r");
    expectReplyOfNow(line.readLine());
    ASSERT_TRUE(Lumivo::waitForText(log, "DONE"));
    EXPECT_EQ(pictures(), QStringList{QStringLiteral("shot001.jpg")});

    // A line that does not match (the match is case-sensitive) is neither answered nor
    // captured: the next reply belongs to the matching line after it.
    QThread::msleep(1500); // past the capture lock, which would skip the next capture
    line.write("Capture\r");
    QThread::msleep(500); // two receive events, not one line "Capturecapture"
    line.write("capture\r");
    expectReplyOfNow(line.readLine());
    ASSERT_TRUE(Lumivo::waitForText(log, "Save: " + QFile::encodeName(images) + "/shot002.jpg"))
        << TempHome::readAll(log).toStdString();
    EXPECT_EQ(line.rest(), QByteArray()) << "one reply per matching line";
    EXPECT_EQ(lumivo.terminate(), 0);
    EXPECT_EQ(pictures(),
              (QStringList{QStringLiteral("shot001.jpg"), QStringLiteral("shot002.jpg")}));
    EXPECT_EQ(TempHome::readAll(log).count("DONE\r\n"), 2);
}

} // namespace
