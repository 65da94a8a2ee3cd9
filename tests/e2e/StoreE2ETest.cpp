/*
 * Starts the built program on data directories it cannot write, or can hardly write, and checks
 * its exit code, standard error, log and pictures. Each test prepares the directory first, by a
 * small tmpfs, by mode bits or by a read-only bind mount, and only then starts the program.
 * Pictures appearing on disk are the sign that it is working; the log is read after the program
 * has ended, so that its last lines are in it. Tests that need a mount skip themselves when it
 * cannot be made.
 */
#include "common/TempHome.h"
#include "common/TmpfsMount.h"
#include "e2e/LumivoProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Stands between the directory's path and the system's own reason, such as "Permission denied".
const QByteArray kMessage = "cannot be written: ";

// Settings for a capture every second under counted names that survive a restart.
QByteArray countingIni(const QString& images) {
    // The names must stay "pic_" plus four digits: pictures() filters on the prefix and the last
    // test cuts the number out by position.
    return "[ImageSettings]\nAutoCaptureInterval=1\nAutoCaptureTimeUnit=seconds\n"
           "LocalCapturePath=" +
           QFile::encodeName(images) +
           "\nFilename=pic_[C]\nCounterStart=1\nCounterEnd=9999\nCounterDigits=4\n"
           "KeepCRFlag=1\n[DeviceSettings]\nDeviceName=Test Camera\n";
}

// The digits are zero-padded, so order by name is also order by number.
QStringList pictures(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("pic_*.jpg")}, QDir::Files, QDir::Name);
}

// Counts what is in the folder, pictures of an earlier run included, so a second run has to add
// the old number to `count`.
bool waitForPictures(const QString& folder, int count) {
    return QTest::qWaitFor([&] { return pictures(folder).size() >= count; }, 30000);
}

TEST(StoreE2E, ReadOnlyDataDirectoryEndsWithCodeOneAndSaysWhy) {
    // A read-only mount refuses root as well, which mode bits would not.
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
    // Everybody may enter and list the folder but nobody may create a file in it. The rights for
    // others matter when the program runs as nobody, who does not own it.
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                           QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    QStringList command = {QStringLiteral(LUMIVO_BINARY)};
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
    // The second parameter is a reference to the list, so the program gets the list without its
    // first entry in whichever order the arguments are evaluated.
    p.start(command.takeFirst(), command);
    ASSERT_TRUE(p.waitForFinished(30000));
    // The owner needs write access again before entries of the folder can be removed.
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
    // The pictures go to another file system, so they take none of the scarce room.
    TempHome images;
    const QString log = disk.file(QStringLiteral("lumivo.log"));
    QByteArray history;
    // The loop ends between 1023700 and about 1023740 bytes, so a few more log lines carry the
    // file past 1024000.
    for (int i = 0; history.size() < 1024000 - 300; ++i)
        history += "2024/01/01 00:00:00 ----> history " + QByteArray::number(i) + "\r\n";
    TempHome::writeAll(log, history);
    TempHome::writeAll(disk.file(QStringLiteral("lumivo.ini")), countingIni(images.path()));
    // Room for a few pages: the settings, the lock and some lines, never a trimmed copy.
    QFile filler(disk.fill());
    // Gives back 48 KiB, which is twelve pages of 4096 bytes.
    ASSERT_TRUE(filler.resize(filler.size() - 48 * 1024));

    Lumivo lumivo(disk.path(), {QStringLiteral("log")});
    ASSERT_TRUE(waitForPictures(images.path(), 2)) << lumivo.standardError().constData();
    EXPECT_EQ(lumivo.terminate(), 0);

    const QByteArray after = TempHome::readAll(log);
    EXPECT_TRUE(after.startsWith(history)) << "every line of the history is still there";
    EXPECT_TRUE(after.contains("Program terminates."));
    QList<QByteArray> added = after.sliced(history.size()).split('\n');
    // The text ends in a line feed, so the split leaves an empty last part. The other parts keep
    // their '\r', and one without it would be a line cut short.
    added.removeLast();
    for (const QByteArray& line : added)
        EXPECT_TRUE(line.endsWith('\r') && line.contains(" ----> ")) << line.constData();
    EXPECT_TRUE(after.endsWith("\r\n"));
    EXPECT_TRUE(QDir(disk.path())
                    .entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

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
        // Mounted while the program runs, so it has loaded its settings normally and only later
        // saves fail. Only the INI is covered; the log and the pictures in the same home stay
        // writable.
        if (!TmpfsMount::bindFileReadOnly(ini)) {
            lumivo.terminate();
            GTEST_SKIP() << "a read-only bind mount needs root";
        }
        // Kept in a variable and asserted later, because a return at this point would leave the
        // INI mounted.
        const bool more = waitForPictures(images, 5);
        EXPECT_EQ(lumivo.terminate(), 0);
        TmpfsMount::unbindFile(ini);
        ASSERT_TRUE(more);
    }
    const QByteArray firstRun = TempHome::readAll(log);
    EXPECT_EQ(firstRun.count("[ERROR] Settings not saved to " + QFile::encodeName(ini) + ": "), 1)
        << "one line for the whole run of failed saves, the exit's save included";
    for (const QString& name : pictures(images))
        taken.insert(name, QFileInfo(QDir(images).filePath(name)).lastModified());

    {
        Lumivo lumivo(home.path(), {QStringLiteral("log")});
        // With 5 pictures taken this waits for 7. A picture written over an old one would not
        // raise the count.
        ASSERT_TRUE(waitForPictures(images, int(taken.size()) + 2));
        EXPECT_EQ(lumivo.terminate(), 0);
    }
    for (auto it = taken.cbegin(); it != taken.cend(); ++it)
        EXPECT_EQ(QFileInfo(QDir(images).filePath(it.key())).lastModified(), it.value())
            << it.key().toStdString() << " was written again";
    // QMap sorts its keys, so this is the highest number. From "pic_0005.jpg" the cut gives
    // "0005", and the log must then say " -> 6: pictures newer than".
    const QString last = taken.lastKey();
    const QByteArray advanced =
        " -> " + QByteArray::number(last.mid(4, 4).toInt() + 1) + ": pictures newer than";
    EXPECT_TRUE(TempHome::readAll(log).sliced(firstRun.size()).contains(advanced));
}

} // namespace
