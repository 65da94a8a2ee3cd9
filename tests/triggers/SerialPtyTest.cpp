/*
 * Runs the serial trigger over a pseudo-terminal pair, so that the real port class opens a device,
 * receives bytes and answers. The pair plays the outside device: a test writes the capture string
 * to it and reads the answer back. The port finds its device from the home directory and the COM
 * number, which the tests also check without a pair. The pair must be started before the trigger
 * opens the port, and the event loop must run for bytes to arrive.
 */
#include "common/LogMessages.h"
#include "common/PtyPair.h"
#include "common/TempHome.h"
#include "log/LogList.h"
#include "log/Logger.h"
#include "settings/SettingsStore.h"
#include "triggers/QtSerialPort.h"
#include "triggers/SerialTrigger.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// An upper limit; the waits return as soon as their condition is met.
constexpr int kWaitMs = 10000;

class SerialPtyTest : public ::testing::Test {
protected:
    // Comes first because the pair is built from this directory's path.
    TempHome home;
    Settings s = SettingsStore::defaults(QString()); // COM1, 9600,N,8,1, "capture"
    SettableClock clock{QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9))};
    LogList list;
    Logger log{list, clock, Logger::Options{QString(), false, RegionalFormat{}, [] {}}};
    PtyPair pty{home.path()};

    // Sends one chunk and returns when the program's side has taken it.
    bool send(QtSerialPort& port, const QByteArray& bytes) {
        // The spy is set up before the write so that the signal cannot be missed. If the write
        // fails, the wait is skipped.
        QSignalSpy received(&port, &SerialPort::charactersReceived);
        return pty.write(bytes) && received.wait(kWaitMs);
    }
    QStringList messages() const { return logMessages(list); }
};

TEST_F(SerialPtyTest, CaptureStringOverARealLineIsAnsweredWithTheTimeAfterTheCapture) {
    ASSERT_TRUE(pty.start());
    struct Case {
        const char* name;
        QList<QByteArray> chunks;
        int captures;
    };
    // Text is judged when the buffer ends in CR, so "capture\r\n" stays unanswered. The 256
    // characters without a CR empty the buffer, which lets the match that follows succeed.
    const Case cases[] = {
        {"one piece", {"capture\r"}, 1},
        {"three receive events", {"cap", "tur", "e\r"}, 1},
        {"spaces around", {"   capture \r"}, 1},
        {"case-sensitive", {"Capture\r"}, 0},
        {"CR LF waits for more", {"capture\r\n"}, 0},
        {"256 characters then a match", {QByteArray(256, 'x'), "capture\r"}, 1},
    };
    for (const Case& c : cases) {
        // A new port and trigger for each case, so that text left in a buffer, as after CR LF,
        // cannot reach the next one.
        QtSerialPort port(home.path());
        SerialTrigger trigger(s, log, clock, port);
        int captures = 0;
        // The capture takes its time; the answer carries the time after it.
        QObject::connect(&trigger, &SerialTrigger::captureRequested, [&] {
            ++captures;
            clock.advanceSeconds(1);
        });
        trigger.OpenComPort();
        ASSERT_TRUE(port.isOpen()) << messages().join(u'\n').toStdString();
        for (const QByteArray& chunk : c.chunks)
            ASSERT_TRUE(send(port, chunk)) << c.name;
        EXPECT_EQ(captures, c.captures) << c.name;
        if (c.captures == 1) {
            // Worked out after the capture has moved the clock on by a second. The first case
            // starts at 14:05:09 and expects 14-05-10; an answer with the time of the request
            // would differ. Cases without a capture leave the clock alone.
            const QByteArray expected =
                "Capture: " +
                clock.now().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")).toLatin1() + '\r';
            EXPECT_EQ(pty.read(expected.size()), expected) << c.name;
        }
        trigger.close();
    }
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
}

TEST_F(SerialPtyTest, ValuesThePtyRefusesAreLoggedAndTheLineStillWorks) {
    ASSERT_TRUE(pty.start());
    s.DataBits = 7;
    s.Parity = QStringLiteral("E");
    QtSerialPort port(home.path());
    SerialTrigger trigger(s, log, clock, port);
    QSignalSpy captures(&trigger, &SerialTrigger::captureRequested);
    trigger.OpenComPort();
    ASSERT_TRUE(port.isOpen());
    const QStringList m = messages();
    // One line for each refused value, parity before data bits.
    ASSERT_EQ(m.size(), 2) << m.join(u'\n').toStdString();
    EXPECT_TRUE(m[0].startsWith(QStringLiteral("[ERROR] COM1: Parity E refused (")))
        << m[0].toStdString();
    EXPECT_TRUE(m[1].startsWith(QStringLiteral("[ERROR] COM1: Data bits 7 refused (")))
        << m[1].toStdString();
    ASSERT_TRUE(send(port, "capture\r"));
    EXPECT_EQ(captures.count(), 1);
    // The answer is 29 bytes: 9 for "Capture: ", 19 for the time and 1 for the CR.
    EXPECT_EQ(pty.read(29), QByteArray("Capture: 2024-01-31_14-05-09\r"));
}

TEST_F(SerialPtyTest, ComNumberNamesTheDataDirectoryLinkElseTheBuiltInPort) {
    QFile::remove(home.file(QStringLiteral("com1"))); // the test home's link to nothing
    // Without a link in the home directory, COM n means ttyS with n - 1, so COM1 is ttyS0 and COM3
    // is ttyS2.
    EXPECT_EQ(QtSerialPort::devicePath(home.path(), 1), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(QtSerialPort::devicePath(home.path(), 3), QStringLiteral("/dev/ttyS2"));

    const QString target = home.file(QStringLiteral("tty-target"));
    TempHome::writeAll(target, {});
    ASSERT_TRUE(QFile::link(target, home.file(QStringLiteral("com3"))));
    // A link named com3 takes precedence and is resolved to the file it leads to.
    EXPECT_EQ(QtSerialPort::devicePath(home.path(), 3), QFileInfo(target).canonicalFilePath());

    // A link whose device is gone (an unplugged adapter) is still the user's choice.
    const QString dangling = home.file(QStringLiteral("com1"));
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("ttyUSB-gone")), dangling));
    // A link that leads nowhere gives its own path instead of falling back to ttyS0, so opening
    // fails with the system's message rather than using another device.
    EXPECT_EQ(QtSerialPort::devicePath(home.path(), 1), dangling);

    QtSerialPort port(home.path());
    SerialTrigger trigger(s, log, clock, port);
    trigger.OpenComPort();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(messages(), QStringList{"[ERROR] COM1: No such file or directory"});
    EXPECT_EQ(trigger.statusTick(), SerialTrigger::CountdownGate::NotGated);
}

TEST_F(SerialPtyTest, LineThatVanishesIsLoggedOnceAndComesBackUnderTheSameLink) {
    ASSERT_TRUE(pty.start());
    QtSerialPort port(home.path());
    SerialTrigger trigger(s, log, clock, port);
    QSignalSpy captures(&trigger, &SerialTrigger::captureRequested);
    trigger.OpenComPort();
    ASSERT_TRUE(port.isOpen());

    // Set up before the pair stops, so that the loss cannot be missed.
    QSignalSpy lost(&port, &SerialPort::lost);
    pty.stop();
    ASSERT_TRUE(lost.wait(kWaitMs));
    EXPECT_FALSE(port.isOpen());

    ASSERT_TRUE(pty.start());
    // Nobody calls OpenComPort again: the port comes back by itself while the event loop runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return port.isOpen(); }, kWaitMs));
    const QStringList m = messages();
    // Exactly two lines, one for the loss and one for the return; the time in between adds none.
    ASSERT_EQ(m.size(), 2) << m.join(u'\n').toStdString();
    EXPECT_TRUE(m[0].startsWith(QStringLiteral("[ERROR] COM1: "))) << m[0].toStdString();
    EXPECT_EQ(m[1], QStringLiteral("COM1 is open again."));

    // The trigger still works on the reopened port without being set up anew.
    ASSERT_TRUE(send(port, "capture\r"));
    EXPECT_EQ(captures.count(), 1);
    EXPECT_EQ(pty.read(29), QByteArray("Capture: 2024-01-31_14-05-09\r"));
}

} // namespace
