/*
 * Checks that queued FTP uploads survive both an orderly end and a SIGKILL of the program. Three
 * runs share one data directory: two take pictures while nothing listens on the FTP port, and the
 * third meets a Python FTP server started on that port and empties the queue. Afterwards the local
 * folder, the server's folder and the SQLite catalogue must agree. Each run has to be over before
 * the next one starts, and the log is read across runs.
 */
#include "common/TempHome.h"
#include "e2e/LumivoProcess.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// "s3cret-pw" scrambled as the INI keeps it.
constexpr char kScrambledPassword[] = "2245371F2906751239";

QMap<QString, QByteArray> digests(const QString& folder) {
    QMap<QString, QByteArray> out;
    // Hidden files are included, so a dot-named leftover on one side makes the two folders differ.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        out.insert(name, QCryptographicHash::hash(TempHome::readAll(folder + u'/' + name),
                                                  QCryptographicHash::Sha256));
    return out;
}

// One line of sqlite3's answer to a query on the catalogue, read by Python's own SQLite.
QString sql(const QString& database, const QString& query) {
    // The query travels as an argument of its own and needs no quoting inside the Python code. If
    // Python or the query fails, nothing is printed and the empty result matches no expected
    // value.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("
                            "sys.argv[2]).fetchone()[0])"),
             database, query});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Pictures taken while the server refuses connections, through a clean restart and a kill -9,
// all reach the server once it is back: each once, with the local bytes, and the catalogue is
// sound and empty of queued uploads afterwards.
TEST(OutboxE2E, PicturesTakenWhileTheServerIsDownArriveOnceThroughARestartAndAKill) {
    TempHome home;
    QTemporaryDir serverDir;
    const QString ini = home.file(QStringLiteral("lumivo.ini"));
    const QString log = home.file(QStringLiteral("lumivo.log"));
    const QString images = home.file(QStringLiteral("Images"));
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    // Closing the listener leaves the port without a server, so uploads are refused until the FTP
    // server starts on this same number.
    probe.close();
    const auto settings = [&](int interval) {
        TempHome::writeAll(ini,
                           "[ImageSettings]\nAutoCaptureInterval=" + QByteArray::number(interval) +
                               "\nAutoCaptureTimeUnit=seconds\n"
                               "Filename=shot[C]\nCounterEnd=9999\nCounterDigits=4\n"
                               "KeepCRFlag=1\n[FTPSettings]\nSendFTP=1\nFTPServer=127.0.0.1:" +
                               QByteArray::number(port) +
                               "\nFTPUsername=cam\nFTPPassword=" + kScrambledPassword +
                               "\nFTPTimeout=10\n[DeviceSettings]\nDeviceName=Test Camera\n");
    };

    settings(1);
    {
        Lumivo first(home.path(), {QStringLiteral("log")});
        ASSERT_TRUE(Lumivo::waitForCount(log, "Outbox: 4 uploads queued", 1))
            << TempHome::readAll(log).toStdString();
        EXPECT_EQ(first.terminate(), 0);
    }
    {
        Lumivo second(home.path(), {QStringLiteral("log")});
        ASSERT_TRUE(Lumivo::waitForCount(log, "uploads queued from an earlier run", 1));
        // The count carries on from the earlier run: with 4 uploads left over, the fifth to the
        // seventh come from this one.
        ASSERT_TRUE(Lumivo::waitForCount(log, "Outbox: 7 uploads queued", 1))
            << TempHome::readAll(log).toStdString();
        // SIGKILL gives the program no chance to store anything, so the queue must already be on
        // disk. finish() then waits for the process to end before the next start.
        second.signal(SIGKILL);
        second.finish();
    }
    // Interval 0 replaces 1 for the last run, because the comparison below needs a set of pictures
    // that no new capture changes after the delivery message.
    settings(0);
    QProcess server;
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(FTP_SCRIPTS_DIR "/ftp_server.py"), QStringLiteral("--dir"),
                  serverDir.path(), QStringLiteral("--user"), QStringLiteral("cam"),
                  QStringLiteral("--password"), QStringLiteral("s3cret-pw"),
                  QStringLiteral("--port"), QString::number(port)});
    // The script's first output is taken as the sign that it is ready.
    ASSERT_TRUE(server.waitForReadyRead(20000));
    {
        Lumivo third(home.path(), {QStringLiteral("log")});
        ASSERT_TRUE(Lumivo::waitForCount(log, "Outbox: every queued upload delivered", 1))
            << TempHome::readAll(log).toStdString();
        EXPECT_EQ(third.terminate(), 0);
    }
    server.kill();
    server.waitForFinished();

    const QMap<QString, QByteArray> local = digests(images);
    EXPECT_GE(local.size(), 7);
    // Names and SHA-256 digests must match in both directions: a missing, extra, renamed or
    // cut-off file fails here.
    EXPECT_EQ(digests(serverDir.path()), local) << "each picture once, under its name, same bytes";
    const QString catalogue = home.file(QStringLiteral("pictures.sqlite"));
    EXPECT_EQ(sql(catalogue, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(sql(catalogue, QStringLiteral("SELECT count(*) FROM deliveries WHERE state = 0")),
              QStringLiteral("0"));
    // One catalogue row per picture file, so the kill neither lost a row nor doubled one.
    EXPECT_EQ(sql(catalogue, QStringLiteral("SELECT count(*) FROM pictures")),
              QString::number(local.size()));
}

} // namespace
