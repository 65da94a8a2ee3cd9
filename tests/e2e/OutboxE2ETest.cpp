#include "common/TempHome.h"
#include "e2e/LumivoProcess.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// "s3cret-pw" scrambled as the INI keeps it.
constexpr char kScrambledPassword[] = "2245371F2906751239";

// Runs one changing statement on the catalogue with Python's own SQLite and commits it.
void sqlChange(const QString& database, const QString& statement) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                            "c.execute(sys.argv[2]); c.commit()"),
             database, statement});
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
}

// The test FTP server for user "cam" with "s3cret-pw" on `port` (0: a free one), serving `dir`;
// true once it listens (its "PORT <n>" line is left to read).
bool startFtpServer(QProcess& server, const QString& dir, int port) {
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(FTP_SCRIPTS_DIR "/ftp_server.py"), QStringLiteral("--dir"), dir,
                  QStringLiteral("--user"), QStringLiteral("cam"), QStringLiteral("--password"),
                  QStringLiteral("s3cret-pw"), QStringLiteral("--port"), QString::number(port)});
    return server.waitForReadyRead(20000);
}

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
        ASSERT_TRUE(Lumivo::waitForCount(log, "Outbox: 7 uploads queued", 1))
            << TempHome::readAll(log).toStdString();
        second.signal(SIGKILL);
        second.finish();
    }
    settings(0);
    QProcess server;
    ASSERT_TRUE(startFtpServer(server, serverDir.path(), port));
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
    EXPECT_EQ(digests(serverDir.path()), local) << "each picture once, under its name, same bytes";
    const QString catalogue = home.file(QStringLiteral("pictures.sqlite"));
    EXPECT_EQ(sql(catalogue, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(sql(catalogue, QStringLiteral("SELECT count(*) FROM deliveries WHERE state = 0")),
              QStringLiteral("0"));
    EXPECT_EQ(sql(catalogue, QStringLiteral("SELECT count(*) FROM pictures")),
              QString::number(local.size()));
}

// Waits until the log at `path` holds `count` lines that contain `text`, reading only what was
// added since the last look, woken by the kernel as soon as the program writes to its data
// directory (inotify): the caller can act the moment the line is written.
class LogTail {
public:
    explicit LogTail(QString path)
        : path_(std::move(path)), notify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(notify_, QFile::encodeName(QFileInfo(path_).absolutePath()).constData(),
                            IN_MODIFY | IN_CREATE | IN_MOVED_TO);
    }
    ~LogTail() { ::close(notify_); }
    LogTail(const LogTail&) = delete;
    LogTail& operator=(const LogTail&) = delete;

    bool waitForCount(const QByteArray& text, int count, int timeoutMs = 30000) {
        QDeadlineTimer deadline(timeoutMs);
        // The watch is in place before each read, so no write between the two goes unseen.
        for (;;) {
            readNewLines(text);
            if (seen_ >= count)
                return true;
            if (deadline.hasExpired())
                return false;
            pollfd p{notify_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(deadline.remainingTime())) > 0) {
                char events[4096];
                while (::read(notify_, events, sizeof events) > 0) {
                }
            }
        }
    }

private:
    // Counts the complete lines written since the last look.
    void readNewLines(const QByteArray& text) {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly) || file.size() <= offset_)
            return;
        file.seek(offset_);
        const QByteArray more = file.readAll();
        const qsizetype end = more.lastIndexOf('\n') + 1;
        offset_ += end;
        for (const QByteArray& line : more.left(end).split('\n'))
            if (line.contains(text))
                ++seen_;
    }

    QString path_;
    int notify_;
    qint64 offset_ = 0;
    int seen_ = 0;
};

// Killed at the moment a picture is saved, again and again, while its upload may be under way:
// every picture on disk reaches the server once with its bytes, whatever moment the kill came.
TEST(OutboxE2E, KilledRightAfterEachSaveEveryPictureStillArrives) {
    TempHome home;
    QTemporaryDir serverDir;
    const QString ini = home.file(QStringLiteral("lumivo.ini"));
    const QString log = home.file(QStringLiteral("lumivo.log"));
    const QString images = home.file(QStringLiteral("Images"));
    QProcess server;
    ASSERT_TRUE(startFtpServer(server, serverDir.path(), 0));
    const QByteArray port = server.readAllStandardOutput().split(' ').value(1).trimmed();
    const auto settings = [&](int interval) {
        TempHome::writeAll(ini,
                           "[ImageSettings]\nAutoCaptureInterval=" + QByteArray::number(interval) +
                               "\nAutoCaptureTimeUnit=seconds\n"
                               "Filename=shot[C]\nCounterEnd=9999\nCounterDigits=4\n"
                               "KeepCRFlag=1\n[FTPSettings]\nSendFTP=1\nFTPServer=127.0.0.1:" +
                               port + "\nFTPUsername=cam\nFTPPassword=" + kScrambledPassword +
                               "\nFTPTimeout=10\n[DeviceSettings]\nDeviceName=Test Camera\n");
    };
    settings(1);
    constexpr int kCycles = 20;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        Lumivo station(home.path(), {QStringLiteral("log")});
        LogTail tail(log);
        // The log file holds the earlier runs too: count this run's saves from its start line.
        const int before = TempHome::readAll(log).count("Save: ");
        ASSERT_TRUE(tail.waitForCount("Save: ", before + 1)) << TempHome::readAll(log).constData();
        station.signal(SIGKILL);
        station.finish();
    }
    settings(0);
    {
        Lumivo last(home.path(), {QStringLiteral("log")});
        ASSERT_TRUE(last.waitUntilRunning());
        const QString catalogue = home.file(QStringLiteral("pictures.sqlite"));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return sql(catalogue,
                           QStringLiteral("SELECT count(*) FROM deliveries WHERE state = 0")) ==
                       QStringLiteral("0");
            },
            60000));
        EXPECT_EQ(last.terminate(), 0);
    }
    server.kill();
    server.waitForFinished();

    const QMap<QString, QByteArray> local = digests(images);
    EXPECT_GE(local.size(), kCycles);
    EXPECT_EQ(digests(serverDir.path()), local) << "each picture once, under its name, same bytes";
    const QString catalogue = home.file(QStringLiteral("pictures.sqlite"));
    EXPECT_EQ(sql(catalogue, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

// "webcam": one picture, replaced at every capture. An old row of that name that the disk
// budget removes takes nothing with it: the file holds the newest picture.
TEST(OutboxE2E, TheDiskBudgetNeverDeletesTheNewestPictureOfAFixedName) {
    TempHome home;
    const QString ini = home.file(QStringLiteral("lumivo.ini"));
    const QString log = home.file(QStringLiteral("lumivo.log"));
    const QString picture = home.file(QStringLiteral("Images/webcam.jpg"));
    const QString catalogue = home.file(QStringLiteral("pictures.sqlite"));
    // The budget off while the two pictures are taken, then on.
    const auto settings = [&](int interval, int keepDays) {
        TempHome::writeAll(
            ini, "[ImageSettings]\nAutoCaptureInterval=" + QByteArray::number(interval) +
                     "\nAutoCaptureTimeUnit=seconds\nFilename=webcam\n"
                     "KeepImagesDays=" +
                     QByteArray::number(keepDays) + "\n[DeviceSettings]\nDeviceName=Test Camera\n");
    };
    settings(1, 0);
    {
        Lumivo first(home.path(), {QStringLiteral("log")});
        ASSERT_TRUE(Lumivo::waitForCount(log, "DONE\r\n", 2));
        EXPECT_EQ(first.terminate(), 0);
    }
    const QByteArray newest = TempHome::readAll(picture);
    ASSERT_FALSE(newest.isEmpty());
    // The first picture was taken two days ago; the second, under the same name, is new.
    sqlChange(catalogue, QStringLiteral("UPDATE pictures SET taken = taken - 172800000 "
                                        "WHERE id = (SELECT min(id) FROM pictures)"));
    settings(0, 1);
    QFile::remove(log);
    Lumivo second(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(second.waitUntilRunning());
    EXPECT_EQ(second.terminate(), 0);
    EXPECT_EQ(TempHome::readAll(picture), newest) << TempHome::readAll(log).constData();
    EXPECT_FALSE(TempHome::readAll(log).contains("Disk budget: "))
        << "only the old row went, no picture";
    EXPECT_EQ(sql(catalogue, QStringLiteral("SELECT count(*) FROM pictures")), QStringLiteral("1"));
}

// "webcam" without a local copy while the server is away for a while: each capture's picture
// takes the waiting one's place, nothing is "gone", and once the server is back the newest
// picture is there and the local file is deleted.
TEST(OutboxE2E, AFixedNameWithoutALocalCopyDeliversTheNewestPicture) {
    TempHome home;
    QTemporaryDir serverDir;
    const QString log = home.file(QStringLiteral("lumivo.log"));
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    probe.close();
    TempHome::writeAll(home.file(QStringLiteral("lumivo.ini")),
                       "[ImageSettings]\nAutoCaptureInterval=1\nAutoCaptureTimeUnit=seconds\n"
                       "Filename=webcam\nCaptureLocal=0\n[FTPSettings]\nSendFTP=1\n"
                       "FTPServer=127.0.0.1:" +
                           QByteArray::number(port) +
                           "\nFTPUsername=cam\nFTPPassword=" + kScrambledPassword +
                           "\nFTPTimeout=10\n[DeviceSettings]\nDeviceName=Test Camera\n");
    Lumivo station(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(Lumivo::waitForCount(log, "Outbox: 1 uploads queued", 3))
        << TempHome::readAll(log).constData();
    QProcess server;
    ASSERT_TRUE(startFtpServer(server, serverDir.path(), port));
    ASSERT_TRUE(Lumivo::waitForText(log, "Outbox: every queued upload delivered"))
        << TempHome::readAll(log).constData();
    const QByteArray deleted = "Delete local tempfile: " +
                               QFile::encodeName(home.file(QStringLiteral("Images/webcam.jpg")));
    const int before = TempHome::readAll(log).count(deleted);
    ASSERT_TRUE(Lumivo::waitForCount(log, deleted, before + 1)) << "the next one goes at once";
    EXPECT_EQ(station.terminate(), 0);
    server.kill();
    server.waitForFinished();

    const QByteArray text = TempHome::readAll(log);
    EXPECT_FALSE(text.contains("gone")) << text.constData();
    const QByteArray sent = TempHome::readAll(serverDir.filePath(QStringLiteral("webcam.jpg")));
    EXPECT_TRUE(sent.startsWith("\xff\xd8") && sent.endsWith("\xff\xd9"));
    EXPECT_EQ(QDir(serverDir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("webcam.jpg")});
    const QString catalogue = home.file(QStringLiteral("pictures.sqlite"));
    EXPECT_EQ(sql(catalogue, QStringLiteral("SELECT count(*) FROM deliveries WHERE state = 0")),
              QStringLiteral("0"));
}

} // namespace
