// A seeded random driver over the telnet login and command handling, run for a given time:
//   telnet_fuzz [seconds [seed]]
// Each round opens a real connection, sends a first block, a user and a password (each now
// and then the right one, else random bytes) and, once logged in, random command lines; then
// it checks that the server listens again and the settings stayed in range. Built with the
// sanitizers, a crash or a report ends the run; otherwise it prints what it covered.
#include "FakeRemoteControl.h"
#include "TelnetClient.h"
#include "log/LogList.h"
#include "log/Logger.h"
#include "telnet/TelnetServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

const QList<QByteArray> kWords = {
    "capflag", "capint", "capture", "ftpflag",  "jq",   "localflag", "status",  "help",
    "version", "on",     "off",     "1e308",    "-7",   "&hffff",    "86400.5", "0.5",
    " ",       "\r",     "\n",      "\xff\xfb", "%s%n", "lumivo",    "Secret1"};

QByteArray randomLine(std::mt19937& random) {
    QByteArray line;
    const int parts = static_cast<int>(random() % 6);
    for (int p = 0; p < parts; ++p) {
        if (random() % 3 == 0) {
            const int n = static_cast<int>(random() % 40);
            for (int i = 0; i < n; ++i)
                line += static_cast<char>(random());
        } else {
            line += kWords[static_cast<int>(random() % kWords.size())];
        }
    }
    return line;
}

bool fail(const char* what) {
    std::fprintf(stderr, "telnet_fuzz: %s\n", what);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                   : std::random_device{}();
    std::mt19937 random(seed);

    QTemporaryDir dir;
    FakeRemoteControl remote(dir.path());
    Settings& s = remote.settings();
    s.TelnetUser = QStringLiteral("lumivo");
    s.TelnetPassword = QStringLiteral("Secret1");
    s.TelnetPort = 0;
    SettableClock clock(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    LogList logList;
    Logger logger(logList, clock, Logger::Options{});
    TelnetServer server(remote, logger, clock, RegionalFormat{},
                        TelnetCommands::Identity{QStringLiteral("Lumivo SE"), QStringLiteral("2")});
    QObject::connect(&server, &TelnetServer::captureRequested, [&remote] { remote.capture(); });
    server.setListenAddress(QHostAddress::LocalHost);
    server.start();
    for (const char* name : {"loginFailedPause", "TimerLogout"})
        server.findChild<QTimer*>(QString::fromLatin1(name))->setInterval(1);

    QElapsedTimer elapsed;
    elapsed.start();
    long rounds = 0, logins = 0, lines = 0;
    bool ok = true;
    while (ok && elapsed.elapsed() < seconds * 1000LL) {
        ++rounds;
        TelnetClient c;
        if (!c.connectTo(server.serverPort())) {
            ok = fail("the server refused a connection");
            break;
        }
        c.takeUntil("Login: ", 2000);
        c.send(randomLine(random) + "\r\n");
        waitUntil([&] { return server.state() != TelnetServer::State::FirstBlockExpected; }, 2000);
        const bool right = random() % 3 == 0;
        c.send((right ? QByteArray("lumivo") : randomLine(random)) + "\r\n");
        c.takeUntil("Password: ", 500);
        c.send((right ? QByteArray("Secret1") : randomLine(random)) + "\r\n");
        if (right && c.takeUntil("Lumivo SE:% ", 2000).endsWith("Lumivo SE:% ")) {
            ++logins;
            const int n = static_cast<int>(random() % 30);
            for (int i = 0; i < n && c.socket().state() == QAbstractSocket::ConnectedState; ++i) {
                c.send(randomLine(random) + "\r\n");
                c.takeUntil("Lumivo SE:% ", 500);
                ++lines;
            }
        }
        c.socket().disconnectFromHost();
        if (!waitUntil([&] { return server.state() == TelnetServer::State::Listening; }, 10000))
            ok = fail("the server did not listen again");
        if (s.JPEG_Quality < 1 || s.JPEG_Quality > 100 || s.AutoCaptureInterval < 1 ||
            s.AutoCaptureInterval > 1440)
            ok = fail("a setting left its range");
    }
    std::printf("telnet_fuzz: seed %u, %d s, %ld connections, %ld logins, %ld command lines: %s\n",
                seed, seconds, rounds, logins, lines, ok ? "no fault" : "FAULT");
    return ok ? 0 : 1;
}
