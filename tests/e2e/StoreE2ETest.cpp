/*
 * Runs the real program against storage that fails: a read-only or nearly full disk, a folder
 * without write permission, settings that cannot be saved and a damaged picture catalogue. Each
 * test prepares the directory, lets the program run until enough pictures or a certain log line
 * exist, ends it, and then compares what is on disk. Tests that must mount something skip
 * themselves when that does not work. The catalogue tests share one routine that differs just in
 * how the file is damaged between two runs, with the FTP server down in the first run and up in
 * the second.
 */
#include "common/TempHome.h"
#include "common/TmpfsMount.h"
#include "e2e/LumivoProcess.h"
#include "ftp/FtpTestServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The part shared by the messages of both unwritable folder tests; the system's own reason is
// appended to it.
const QByteArray kMessage = "cannot be written: ";

// Settings for a capture every second under counted names that survive a restart.
QByteArray countingIni(const QString& images) {
    // Four counter digits give names such as pic_0001.jpg. The tests rely on this width when they
    // sort by name and when they read the number back from a name.
    return "[ImageSettings]\nAutoCaptureInterval=1\nAutoCaptureTimeUnit=seconds\n"
           "LocalCapturePath=" +
           QFile::encodeName(images) +
           "\nFilename=pic_[C]\nCounterStart=1\nCounterEnd=9999\nCounterDigits=4\n"
           "KeepCRFlag=1\n[DeviceSettings]\nDeviceName=Test Camera\n";
}

// The numbers are zero-padded, so sorting by name is also sorting by counter. Other files in the
// folder are ignored.
QStringList pictures(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("pic_*.jpg")}, QDir::Files, QDir::Name);
}

// Gives up after 30 seconds and returns false. More pictures than asked for are fine, since
// captures go on while this polls.
bool waitForPictures(const QString& folder, int count) {
    return QTest::qWaitFor([&] { return pictures(folder).size() >= count; }, 30000);
}

TEST(StoreE2E, ReadOnlyDataDirectoryEndsWithCodeOneAndSaysWhy) {
    // A real read-only file system and not a folder mode, because root is not held back by modes,
    // and mounting needs root.
    TmpfsMount disk(256 * 1024, true);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    Lumivo lumivo(disk.path(), {QStringLiteral("log")});
    EXPECT_EQ(lumivo.finish(), 1);
    const QByteArray err = lumivo.standardError();
    EXPECT_TRUE(
        err.contains(QFile::encodeName(disk.path()) + " " + kMessage + "Read-only file system"))
        << err.constData();
}

// Without root a folder's mode is what keeps a user out; as root the test runs the program
// as nobody.
TEST(StoreE2E, DataDirectoryWithoutWritePermissionEndsWithCodeOne) {
    TempHome home;
    // Reading and entering stay allowed for everyone, so that the user nobody can reach the folder
    // and fails on writing alone.
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                           QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    QStringList command = {QStringLiteral(LUMIVO_BINARY)};
    // Root ignores permission bits, so the program would start normally and the test would prove
    // nothing. setpriv drops the user, the group and the extra groups before running it.
    if (geteuid() == 0)
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                              QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")} +
                  command;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMIVO_HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("LUMIVO_AUTOMATION"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    p.setProcessEnvironment(env);
    // The list is passed by reference, so start sees it after takeFirst has removed the program's
    // name, whichever argument is evaluated first.
    p.start(command.takeFirst(), command);
    ASSERT_TRUE(p.waitForFinished(30000));
    // Given back before the checks, because entries of a folder without write permission cannot be
    // removed.
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(p.exitCode(), 1);
    const QByteArray err = p.readAllStandardError();
    EXPECT_TRUE(err.contains(kMessage + "Permission denied")) << err.constData();
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("lumivo.lock"))));
}

TEST(StoreE2E, NearlyFullDataDirectoryKeepsTheLogsHistoryWhole) {
    TmpfsMount disk(1500 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    // Pictures go to a different directory, so they neither use up the small disk nor fail because
    // it is full.
    TempHome images;
    const QString log = disk.file(QStringLiteral("lumivo.log"));
    QByteArray history;
    // Stops at the first size of at least 1023700 bytes. A line is about 40 bytes, so the history
    // ends just under 1024000 and a few more lines of logging carry it past that size.
    for (int i = 0; history.size() < 1024000 - 300; ++i)
        history += "2024/01/01 00:00:00 ----> history " + QByteArray::number(i) + "\r\n";
    TempHome::writeAll(log, history);
    TempHome::writeAll(disk.file(QStringLiteral("lumivo.ini")), countingIni(images.path()));
    // Room for a few pages: the settings, the lock and some lines, never a trimmed copy.
    QFile filler(disk.fill());
    // Shrinking the filler frees 48 KiB, far less than the history of about 1 MB, so no second
    // copy of the log can fit beside it.
    ASSERT_TRUE(filler.resize(filler.size() - 48 * 1024));

    Lumivo lumivo(disk.path(), {QStringLiteral("log")});
    ASSERT_TRUE(waitForPictures(images.path(), 2)) << lumivo.standardError().constData();
    EXPECT_EQ(lumivo.terminate(), 0);

    const QByteArray after = TempHome::readAll(log);
    EXPECT_TRUE(after.startsWith(history)) << "every line of the history is still there";
    EXPECT_TRUE(after.contains("Program terminates."));
    // Cuts off the history, leaving what this run added. The last element of the split is the
    // empty rest after the final line feed and is dropped, so each remaining one must be a whole
    // log line.
    QList<QByteArray> added = after.sliced(history.size()).split('\n');
    added.removeLast();
    for (const QByteArray& line : added)
        EXPECT_TRUE(line.endsWith('\r') && line.contains(" ----> ")) << line.constData();
    EXPECT_TRUE(after.endsWith("\r\n"));
    // Hidden files are included so that a leftover temporary file whose name starts with a dot is
    // found too.
    EXPECT_TRUE(QDir(disk.path())
                    .entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

// The settings become read-only while the program is counting, so the stored counter falls behind
// the pictures on disk. The next start must notice this and go on after the newest picture, not
// reuse its number.
TEST(StoreE2E, SettingsThatCannotBeSavedAreReportedOnceAndNoPictureIsOverwrittenLater) {
    TempHome home;
    const QString ini = home.file(QStringLiteral("lumivo.ini"));
    const QString log = home.file(QStringLiteral("lumivo.log"));
    const QString images = home.file(QStringLiteral("shots"));
    ASSERT_TRUE(QDir().mkpath(images));
    TempHome::writeAll(ini, countingIni(images));
    QMap<QString, QDateTime> taken;
    {
        Lumivo lumivo(home.path(), {QStringLiteral("log")});
        ASSERT_TRUE(waitForPictures(images, 2));
        // Done while the program runs and after two pictures, so that start-up and the first saves
        // still succeed.
        if (!TmpfsMount::bindFileReadOnly(ini)) {
            lumivo.terminate();
            GTEST_SKIP() << "a read-only bind mount needs root";
        }
        // The result is kept and asserted after the unbind, so that a timeout does not leave the
        // read-only mount behind.
        const bool more = waitForPictures(images, 5);
        EXPECT_EQ(lumivo.terminate(), 0);
        TmpfsMount::unbindFile(ini);
        ASSERT_TRUE(more);
    }
    const QByteArray firstRun = TempHome::readAll(log);
    EXPECT_EQ(firstRun.count("[ERROR] Settings not saved to " + QFile::encodeName(ini) + ": "), 1)
        << "one line for the whole run of failed saves, the exit's save included";
    // The modification times serve as evidence: a picture written again in the second run would
    // have a newer one.
    for (const QString& name : pictures(images))
        taken.insert(name, QFileInfo(QDir(images).filePath(name)).lastModified());

    {
        Lumivo lumivo(home.path(), {QStringLiteral("log")});
        ASSERT_TRUE(waitForPictures(images, int(taken.size()) + 2));
        EXPECT_EQ(lumivo.terminate(), 0);
    }
    for (auto it = taken.cbegin(); it != taken.cend(); ++it)
        EXPECT_EQ(QFileInfo(QDir(images).filePath(it.key())).lastModified(), it.value())
            << it.key().toStdString() << " was written again";
    // The map is sorted by name, so its last key has the highest number. From pic_0005.jpg, mid(4,
    // 4) takes "0005", and the log must then announce " -> 6".
    const QString last = taken.lastKey();
    const QByteArray advanced =
        " -> " + QByteArray::number(last.mid(4, 4).toInt() + 1) + ": pictures newer than";
    // Both runs write to one log; skipping the length of the first run leaves the second run's
    // lines.
    EXPECT_TRUE(TempHome::readAll(log).sliced(firstRun.size()).contains(advanced));
}

// The run's first line is its start line; what the catalogue found at opening follows it, with
// SQLite's own reason.
TEST(StoreE2E, AnUnreadableCatalogueIsLoggedAfterTheStartLineWithItsReason) {
    TempHome home;
    const QString catalogue = home.file(QStringLiteral("pictures.sqlite"));
    // 22 bytes repeated 300 times make 6600 bytes of text, which lacks the header that SQLite
    // looks for at the start of a database.
    TempHome::writeAll(catalogue, QByteArray("not a database at all ").repeated(300));
    TempHome::writeAll(home.file(QStringLiteral("lumivo.ini")),
                       "[DeviceSettings]\nDeviceName=Test Camera\n");
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(lumivo.waitUntilRunning()) << lumivo.standardError().constData();
    EXPECT_EQ(lumivo.terminate(), 0);

    const QByteArray log = TempHome::readAll(home.file(QStringLiteral("lumivo.log")));
    const QList<QByteArray> lines = log.split('\n');
    EXPECT_TRUE(lines.first().contains("**********") && lines.first().contains(" started. PID: "))
        << log.constData();
    EXPECT_TRUE(log.contains("[ERROR] Picture catalogue " + QFile::encodeName(catalogue) +
                             " cannot be read (file is not a database): moved to "))
        << log.constData();
}

// "s3cret-pw" scrambled as the INI keeps it.
constexpr char kScrambledPassword[] = "2245371F2906751239";

// Comparing two of these maps checks names and contents together, and a missing or an extra file
// makes them differ as well.
QMap<QString, QByteArray> digests(const QString& folder) {
    QMap<QString, QByteArray> out;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        out.insert(name, QCryptographicHash::hash(TempHome::readAll(folder + u'/' + name),
                                                  QCryptographicHash::Sha256));
    return out;
}

// pyftpdlib on a chosen port, so that the program can find it down first and up later.
class PortFtpServer : public ScriptServer {
public:
    PortFtpServer(const QString& dir, int port) {
        start(QStringLiteral("ftp_server.py"),
              {QStringLiteral("--dir"), dir, QStringLiteral("--user"), QStringLiteral("cam"),
               QStringLiteral("--password"), QStringLiteral("s3cret-pw"), QStringLiteral("--port"),
               QString::number(port)});
    }
};

// Eight or more pictures are taken while the FTP server is down and wait in the catalogue; the
// program ends, the catalogue is damaged, the server comes up and the program starts again:
// every waiting picture arrives, the log says how many uploads were queued again, and the
// rebuilt catalogue is sound.
class DamagedCatalogueE2E : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros need that. The damage callback gets the catalogue's
    // path and runs between the two program runs, when nothing has the file open.
    void deliversEveryWaitingPicture(const std::function<void(const QString&)>& damage) {
        TempHome home;
        QTemporaryDir serverDir;
        const QString ini = home.file(QStringLiteral("lumivo.ini"));
        const QString log = home.file(QStringLiteral("lumivo.log"));
        const QString images = home.file(QStringLiteral("Images"));
        const QString catalogue = home.file(QStringLiteral("pictures.sqlite"));
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The probe is closed again, so the first run
        // finds nobody listening there, and the server later takes the same number.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const int port = probe.serverPort();
        probe.close();
        // Writes the whole file afresh for each run. The interval is 1 to collect pictures and 0
        // in the second run, which must add none, or the final comparison with the local set would
        // fail.
        const auto settings = [&](int interval) {
            TempHome::writeAll(
                ini, "[ImageSettings]\nAutoCaptureInterval=" + QByteArray::number(interval) +
                         "\nAutoCaptureTimeUnit=seconds\nFilename=shot[C]\n"
                         "CounterEnd=9999\nCounterDigits=4\nKeepCRFlag=1\n"
                         "[FTPSettings]\nSendFTP=1\nFTPServer=127.0.0.1:" +
                         QByteArray::number(port) +
                         "\nFTPUsername=cam\nFTPPassword=" + kScrambledPassword +
                         "\nFTPTimeout=10\n[DeviceSettings]\n"
                         "DeviceName=Test Camera\n");
        };

        settings(1);
        {
            Lumivo first(home.path(), {QStringLiteral("log")});
            ASSERT_TRUE(Lumivo::waitForCount(log, "Outbox: 8 uploads queued", 1))
                << TempHome::readAll(log).toStdString();
            EXPECT_EQ(first.terminate(), 0);
        }
        const QMap<QString, QByteArray> local = digests(images);
        ASSERT_GE(local.size(), 8);
        // SQLite removes its write-ahead file when the last connection closes properly. If it
        // remained, recent pages could be restored from it and the damage to the main file would
        // not test the rebuild.
        ASSERT_FALSE(QFileInfo::exists(catalogue + QStringLiteral("-wal")))
            << "everything is in the main file";
        damage(catalogue);

        settings(0);
        // The server is up before the second start and uses the port already written in the
        // settings.
        PortFtpServer server(serverDir.path(), port);
        {
            Lumivo second(home.path(), {QStringLiteral("log")});
            EXPECT_TRUE(Lumivo::waitForCount(log, "Outbox: every queued upload delivered", 1))
                << TempHome::readAll(log).toStdString();
            EXPECT_EQ(second.terminate(), 0);
        }
        const QByteArray text = TempHome::readAll(log);
        // The count must equal the pictures on disk, so none was lost with the catalogue and none
        // queued twice.
        EXPECT_TRUE(text.contains(QByteArray::number(local.size()) + " uploads queued again"))
            << text.constData();
        EXPECT_EQ(digests(serverDir.path()), local) << "each picture once, under its name";

        // A named connection, opened after the program has ended, so that the catalogue is read as
        // the program left it.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(catalogue);
        ASSERT_TRUE(db.open());
        const auto value = [&](const QString& query) {
            QSqlQuery q(db);
            // A failed query gives an empty string, which matches none of the values expected
            // below.
            return q.exec(query) && q.next() ? q.value(0).toString() : QString();
        };
        EXPECT_EQ(value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM pictures")),
                  QString::number(local.size()));
        EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM deliveries WHERE state = 0")),
                  QStringLiteral("0"));
        db.close();
        // The handle is cleared first, because removeDatabase must not be called while a
        // QSqlDatabase still refers to the connection. Removing it frees the name for the next
        // test.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }
};

// SQLite opens an empty file as a new, valid database, so no read error gives this loss away.
TEST_F(DamagedCatalogueE2E, CutToNothing) {
    deliversEveryWaitingPicture([](const QString& file) { ASSERT_TRUE(QFile(file).resize(0)); });
}

// The header at the front survives the cut, but the pages of the second half are gone.
TEST_F(DamagedCatalogueE2E, CutInHalf) {
    deliversEveryWaitingPicture(
        [](const QString& file) { ASSERT_TRUE(QFile(file).resize(QFileInfo(file).size() / 2)); });
}

// SQLite's default page is 4096 bytes, so the first page with the header stays intact and the
// damage lies behind it. The fixed seed gives the same 400 bytes in every run, so a failure can be
// repeated.
TEST_F(DamagedCatalogueE2E, RandomBytesOnTheSecondPage) {
    deliversEveryWaitingPicture([](const QString& file) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray noise(400, '\0');
        QRandomGenerator random(20240504);
        for (char& c : noise)
            c = char(random.bounded(256));
        ASSERT_TRUE(f.seek(4096));
        ASSERT_EQ(f.write(noise), noise.size());
    });
}

} // namespace
