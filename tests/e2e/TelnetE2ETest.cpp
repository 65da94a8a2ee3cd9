#include "common/TempHome.h"
#include "e2e/LumivoProcess.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// "s3cret-pw" as the INI keeps it, scrambled with the built-in key.
constexpr char kScrambledPassword[] = "2245371F2906751239";

// The system's telnet client on a pty of its own, as an operator would run it.
class TelnetClient {
public:
    explicit TelnetClient(quint16 port) {
        client_.setProcessChannelMode(QProcess::MergedChannels);
        client_.start(QStringLiteral("socat"),
                      {QStringLiteral("-"),
                       QStringLiteral("EXEC:telnet 127.0.0.1 %1,pty,setsid,ctty,rawer").arg(port)});
    }
    ~TelnetClient() {
        client_.kill();
        client_.waitForFinished();
    }
    // Waits until the screen shows `text` since the last wait; true when it came.
    bool waitFor(const QByteArray& text) {
        const bool seen = QTest::qWaitFor(
            [&] {
                screen_ += client_.readAll();
                return screen_.indexOf(text, consumed_) >= 0;
            },
            15000);
        if (seen)
            consumed_ = screen_.indexOf(text, consumed_) + text.size();
        return seen;
    }
    // Types one line; the pause keeps it a block of its own on the wire.
    void type(const QByteArray& line) {
        client_.write(line + "\r\n");
        client_.waitForBytesWritten(5000);
        QTest::qWait(300);
    }
    const QByteArray& screen() const { return screen_; }

private:
    QProcess client_;
    QByteArray screen_;
    qsizetype consumed_ = 0;
};

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

TEST(TelnetE2E, OperatorLogsInWithTheTelnetClientAndTakesAPicture) {
    TempHome home;
    const quint16 port = freePort();
    TempHome::writeAll(home.file(QStringLiteral("lumivo.ini")),
                       "[ImageSettings]\nAutoCaptureInterval=0\n[Telnet]\nAllowTelnet=1\n"
                       "TelnetUser=op\nTelnetPassword=" +
                           QByteArray(kScrambledPassword) +
                           "\nTelnetPort=" + QByteArray::number(port) +
                           "\n[DeviceSettings]\nDeviceName=Test Camera\n");
    const QString log = home.file(QStringLiteral("lumivo.log"));
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(lumivo.waitUntilRunning());

    TelnetClient telnet(port);
    ASSERT_TRUE(telnet.waitFor("Welcome to the Lumivo SE Telnet Server")) << telnet.screen().data();
    ASSERT_TRUE(telnet.waitFor("Login: ")) << telnet.screen().data();
    telnet.type(""); // the first block of a connection is never read
    telnet.type("op");
    ASSERT_TRUE(telnet.waitFor("Password: ")) << telnet.screen().data();
    telnet.type("s3cret-pw");
    ASSERT_TRUE(telnet.waitFor("Lumivo SE:% ")) << telnet.screen().data();
    telnet.type("capture");
    ASSERT_TRUE(telnet.waitFor("Image captured")) << telnet.screen().data();
    EXPECT_EQ(QDir(home.file(QStringLiteral("Images"))).entryList(QDir::Files).size(), 1);
    telnet.type("exit");

    const QByteArray text = TempHome::readAll(log);
    EXPECT_TRUE(text.contains("DONE\r\n"));
    EXPECT_FALSE(text.contains("s3cret-pw")) << "the password is never logged";
    EXPECT_EQ(lumivo.terminate(), 0);
}

} // namespace
