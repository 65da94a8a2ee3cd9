#include "common/TempHome.h"
#include "e2e/LumivoProcess.h"
#include "e2e/TelnetTerminal.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// "s3cret-pw" as the INI keeps it, scrambled with the built-in key.
constexpr char kScrambledPassword[] = "2245371F2906751239";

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
    ASSERT_TRUE(telnet.logIn("op", "s3cret-pw")) << telnet.screen().data();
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
