/*
 * Checks the two places a Logger writes to, the list in memory and the log file, and what happens
 * when the file is full, cannot be opened or sits on a full disk. The fixture owns the list, clock
 * and beep counter, and make() ties a Logger to them, so a test logs and then reads that state
 * back. The clock moves only when a test advances it, so whole lines can be compared byte by byte.
 */
#include "log/Logger.h"
#include "common/TempHome.h"
#include "common/TmpfsMount.h"
#include "log/LogList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class LoggerTest : public ::testing::Test {
protected:
    TempHome home;
    QString logPath = home.file(QStringLiteral("lumivo.log"));
    SettableClock clock{QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9))};
    LogList list;
    int beeps = 0;

    // An empty path stands for logPath. The beep callback captures this, so the returned Logger
    // must not outlive the fixture.
    Logger make(bool fileLogging, const QString& path = QString()) {
        return Logger(list, clock,
                      Logger::Options{path.isEmpty() ? logPath : path, fileLogging,
                                      RegionalFormat{}, [this] { ++beeps; }});
    }
    QByteArray file() const { return TempHome::readAll(logPath); }
};

// The prefix every line of this test's fixed clock carries.
const QByteArray kStamp = "2024/01/31 14:05:09 ----> ";

TEST_F(LoggerTest, LineGoesToTheListAndWithoutFileLoggingNowhereElse) {
    Logger log = make(false);
    log(QStringLiteral("hello"));
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.lines().first(), QString::fromLatin1(kStamp) + QStringLiteral("hello"));
    EXPECT_FALSE(QFileInfo::exists(logPath));
}

TEST_F(LoggerTest, FileLoggingAppendsCrLfLines) {
    Logger log = make(true);
    log(QStringLiteral("one"));
    // Ten hours after 14:05:09 on 31 January is 00:05:09 on 1 February, so the second line shows
    // that the stamp is taken from the clock at each call.
    clock.advanceSeconds(3600 * 10);
    log(QStringLiteral("two"));
    EXPECT_EQ(file(), kStamp + "one\r\n" + "2024/02/01 00:05:09 ----> two\r\n");
    EXPECT_EQ(list.rowCount(), 2);
}

TEST_F(LoggerTest, FileLinesAreUtf8) {
    Logger log = make(true);
    const QString separator =
        RegionalFormat::fromLocale(QLocale(QLocale::French, QLocale::France)).thousandsSeparator;
    // U+202F, a narrow no-break space, takes three bytes in UTF-8 and does not exist in Latin-1.
    // Should the locale data give another separator, the test stops here instead of passing
    // without having tried it.
    ASSERT_EQ(separator, QString(QChar(0x202F)));
    const QString frenchFigure = u'1' + separator + QStringLiteral("234");
    log(QStringLiteral("Save: /home/u/Größe/Фото/照片.jpg"));
    log(QStringLiteral("Free: ") + frenchFigure);
    EXPECT_EQ(file(), kStamp + "Save: /home/u/Größe/Фото/照片.jpg\r\n" + kStamp +
                          "Free: " + frenchFigure.toUtf8() + "\r\n");
    EXPECT_FALSE(file().contains('?'));
}

TEST_F(LoggerTest, NothingIsLoggedAfterTheLastLine) {
    Logger log = make(true);
    log(QStringLiteral("one"));
    log.logLast(QStringLiteral("last"));
    // logLast() closes the log for both ways of writing: neither this line nor a second logLast()
    // reaches the file or the list.
    log(QStringLiteral("[ERROR] late"));
    log.logLast(QStringLiteral("again"));
    EXPECT_EQ(file(), kStamp + "one\r\n" + kStamp + "last\r\n");
    EXPECT_EQ(list.lines(), QStringList({QString::fromLatin1(kStamp + "one"),
                                         QString::fromLatin1(kStamp + "last")}));
}

TEST_F(LoggerTest, RegionalSeparatorsShapeTheTimestamp) {
    RegionalFormat german = RegionalFormat::fromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.timestamp(clock.now()), QStringLiteral("2024.01.31 14:05:09"));
    EXPECT_EQ(RegionalFormat::fromLocale(QLocale::c()).timestamp(clock.now()),
              QStringLiteral("2024/01/31 14:05:09"));
}

// A message that makes the log line (stamp + message + CR LF) exactly `bytes` long.
QString messageOfLineLength(qsizetype bytes) {
    // The stamp has 26 bytes and CR LF 2, so 100 asks for 72 letters of one byte each. A value
    // below 28 would give a negative count.
    return QString(bytes - kStamp.size() - 2, u'x');
}

TEST_F(LoggerTest, FileAtExactlyTheLimitIsKeptAndOneByteMoreDropsTheFirstLineOnly) {
    const QByteArray firstLine = kStamp + "first\r\n";
    // The first line has 33 bytes and the second limit - 133 letters plus CR LF, together limit -
    // 98. The next message therefore makes a 98-byte line and fills the file exactly.
    TempHome::writeAll(
        logPath, firstLine + QByteArray(Logger::fileLimit - firstLine.size() - 100, 'a') + "\r\n");
    const qint64 before = QFileInfo(logPath).size();
    Logger log = make(true);
    log(messageOfLineLength(Logger::fileLimit - before));
    EXPECT_EQ(QFileInfo(logPath).size(), Logger::fileLimit);
    EXPECT_TRUE(file().startsWith(firstLine));

    // A 29-byte line on a full file: dropping the 33-byte first line is enough and leaves limit -
    // 4 bytes.
    log(messageOfLineLength(kStamp.size() + 3)); // exceeds by fewer bytes than the first line
    const QByteArray after = file();
    EXPECT_FALSE(after.startsWith(firstLine));
    EXPECT_EQ(after.size(), Logger::fileLimit - firstLine.size() + kStamp.size() + 3);
    EXPECT_TRUE(after.startsWith("aaaa"));
    EXPECT_TRUE(after.endsWith("----> x\r\n"));
}

TEST_F(LoggerTest, TrimDropsAsManyOldLinesAsNeeded) {
    QByteArray lines;
    for (int i = 0; lines.size() < Logger::fileLimit - 1000; ++i)
        lines += "old line " + QByteArray::number(i) + "\r\n";
    TempHome::writeAll(logPath, lines);
    Logger log = make(true);
    // The new line has 5028 bytes and at most 1000 were free, so many short lines must go. The
    // lower bound below shows that trimming stops once the rest fits.
    log(QString(5000, u'n'));
    const QByteArray after = file();
    EXPECT_LE(after.size(), Logger::fileLimit);
    EXPECT_GT(after.size(), Logger::fileLimit - 200);
    EXPECT_TRUE(after.startsWith("old line "));
    EXPECT_TRUE(after.endsWith(QByteArray(5000, 'n') + "\r\n"));
}

TEST_F(LoggerTest, LineLongerThanTheLimitLeavesAnEmptyFile) {
    Logger log = make(true);
    log(QString(Logger::fileLimit + 10, u'z'));
    EXPECT_TRUE(QFileInfo::exists(logPath));
    // Dropping old lines cannot make room for this one, so nothing is kept, without the beep that
    // a failed write gives.
    EXPECT_EQ(QFileInfo(logPath).size(), 0);
    EXPECT_EQ(beeps, 0);
}

TEST_F(LoggerTest, ListKeepsTheNewest9999Entries) {
    Logger log = make(false);
    for (int i = 1; i <= 10000; ++i)
        log(QString::number(i));
    ASSERT_EQ(list.rowCount(), 9999);
    EXPECT_TRUE(list.lines().first().endsWith(u"> 2"));
    EXPECT_TRUE(list.lines().last().endsWith(u"> 10000"));
}

TEST_F(LoggerTest, UnwritableLogBeepsAndLogsAnErrorLineEachCall) {
    Logger log = make(true, home.file(QStringLiteral("no/such/dir/lumivo.log")));
    log(QStringLiteral("first"));
    log(QStringLiteral("second"));
    EXPECT_EQ(beeps, 2);
    // Two rows a call: the message still reaches the list, followed by the error line.
    ASSERT_EQ(list.rowCount(), 4);
    EXPECT_TRUE(list.lines()[0].endsWith(u"first"));
    EXPECT_TRUE(
        list.lines()[1].startsWith(QString::fromLatin1(kStamp) + QStringLiteral("[ERROR] ")));
    EXPECT_TRUE(list.lines()[1].endsWith(u", In: Logger"));
    EXPECT_TRUE(list.lines()[1].contains(u", Src: "));
}

// A log on a nearly full disk: whatever fails, the file holds whole lines only.
class LoggerFullDiskTest : public LoggerTest {
protected:
    void SetUp() override {
        // A skip in SetUp() keeps the test body from running, so nothing is written without the
        // small disk.
        if (!disk.mounted())
            GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    Logger makeOnDisk() { return make(true, diskLog); }
    QByteArray diskFile() const { return TempHome::readAll(diskLog); }
    bool noTemporaries() const {
        return QDir(disk.path())
            .entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)
            .isEmpty();
    }

    TmpfsMount disk{2400 * 1024};
    QString diskLog = disk.file(QStringLiteral("lumivo.log"));
};

TEST_F(LoggerFullDiskTest, TrimThatCannotWriteItsNewFileLeavesTheOldOneWhole) {
    // Ends within 100 bytes of the limit, so the 228-byte line logged next overshoots it by at
    // least 128 and calls for a trim.
    QByteArray history;
    for (int i = 0; history.size() < Logger::fileLimit - 100; ++i)
        history += "history line " + QByteArray::number(i).rightJustified(6, '0') + "\r\n";
    TempHome::writeAll(diskLog, history);
    // Room for a line, not for the trimmed copy.
    QFile filler(disk.fill());
    ASSERT_TRUE(filler.resize(filler.size() - 16384));

    Logger log = makeOnDisk();
    log(QString(200, u'x'));
    // The line is appended in full and nothing is dropped: the file may stand over the limit until
    // a later trim succeeds.
    const QByteArray expected = history + kStamp + QByteArray(200, 'x') + "\r\n";
    EXPECT_EQ(diskFile(), expected);
    EXPECT_TRUE(noTemporaries());
    EXPECT_EQ(beeps, 1);
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_TRUE(list.lines()[1].contains(u"[ERROR] No space left on device, Src: Logger"));

    ASSERT_TRUE(filler.remove());
    log(QStringLiteral("room again"));
    const QByteArray trimmed = diskFile();
    EXPECT_LE(trimmed.size(), Logger::fileLimit);
    EXPECT_TRUE(trimmed.startsWith("history line "));
    EXPECT_TRUE(trimmed.endsWith(kStamp + "room again\r\n"));
    EXPECT_TRUE(noTemporaries());
}

TEST_F(LoggerFullDiskTest, LineThatDoesNotFitIsTakenBackSoTheNextStartsOnItsOwnLine) {
    Logger log = makeOnDisk();
    log(QStringLiteral("before"));
    const QByteArray before = diskFile();
    const QString filler = disk.fill();
    // Longer than what is left of the file's last page: part of it would fit.
    log(QString(10000, u'y'));
    EXPECT_EQ(diskFile(), before) << "no part of the line stays";
    EXPECT_EQ(beeps, 1);

    ASSERT_TRUE(QFile::remove(filler));
    log(QStringLiteral("after"));
    // Had a piece of the failed line stayed, this line would be glued to its end.
    EXPECT_EQ(diskFile(), before + kStamp + "after\r\n");
}

} // namespace
