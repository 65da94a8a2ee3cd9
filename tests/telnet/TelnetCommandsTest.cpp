/*
 * Exercises the telnet command dispatcher directly, without a socket or a login. Each test calls
 * it as a fixed peer and compares the reply, or the state left in the fake program behind it. The
 * clock stands still at a set time, so run times come out exact, and a capture command ends in the
 * fake's capture(), where a test can hook in its own behaviour.
 */
#include "telnet/TelnetCommands.h"
#include "FakeRemoteControl.h"
#include "common/TempHome.h"
#include "log/LogList.h"
#include "log/Logger.h"
#include "support/Failure.h"

#include <gtest/gtest.h>
#include <random>

namespace {

class TelnetCommandsTest : public ::testing::Test {
protected:
    // The order of these members matters: the fake keeps its INI file in the temporary home, and
    // the dispatcher is built from the objects above it.
    TempHome home;
    FakeRemoteControl remote{home.path()};
    SettableClock clock{QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))};
    LogList logList;
    Logger logger{logList, clock, Logger::Options{}};
    TelnetCommands commands{
        remote,
        logger,
        clock,
        RegionalFormat{},
        TelnetCommands::Identity{QStringLiteral("Lumivo SE"), QStringLiteral("2.0.1")},
        [this] { remote.capture(); }};
    const TelnetCommands::Peer peer{QStringLiteral("lumivo"), QStringLiteral("127.0.0.1"),
                                    QStringLiteral("127.0.0.1")};
};

TEST_F(TelnetCommandsTest, RunTimeLeavesOutWholeDays) {
    // The clock stands at 2024-03-05 07:08:09. The third start lies 4 days and 0:59:59 back, the
    // fourth 30 days and 23:08:09; only the part below a day is shown.
    const struct {
        QDateTime start;
        QString text;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(7, 3, 0)), QStringLiteral("0h 5m 9s")},
        {QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)), QStringLiteral("0h 0m 0s")},
        {QDateTime(QDate(2024, 3, 1), QTime(6, 8, 10)), QStringLiteral("0h 59m 59s")},
        {QDateTime(QDate(2024, 2, 3), QTime(8, 0, 0)), QStringLiteral("23h 8m 9s")},
    };
    for (const auto& c : cases) {
        remote.started = c.start;
        EXPECT_EQ(commands.RunTimeText(), c.text) << c.start.toString().toStdString();
    }
}

TEST_F(TelnetCommandsTest, FailedCaptureIsStillAnswered) {
    // The exception comes out of the capture callback in the middle of dispatch(), which must
    // contain it and still give the usual reply.
    remote.whileCapturing = [] { throw Failure(QStringLiteral("No frame")); };
    EXPECT_EQ(commands.dispatch(QStringLiteral("Capture"), peer).text,
              QStringLiteral("Image captured") + commands.prompt());
}

// A seeded random driver over the dispatcher: whatever the lines, every reply but "exit"'s
// ends in the prompt and the settings stay inside their ranges.
TEST_F(TelnetCommandsTest, RandomLinesKeepSettingsInRange) {
    const QStringList words = {
        QStringLiteral("capflag"), QStringLiteral("capint"), QStringLiteral("capture"),
        QStringLiteral("ftpflag"), QStringLiteral("jq"),     QStringLiteral("localflag"),
        QStringLiteral("status"),  QStringLiteral("on"),     QStringLiteral("off"),
        QStringLiteral("1e308"),   QStringLiteral("-7"),     QStringLiteral("&hffff"),
        QStringLiteral("86400.5"), QStringLiteral("0.5"),    QStringLiteral(" "),
        QStringLiteral("exit")};
    // The fixed seed gives the same lines on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        QString line;
        const int parts = static_cast<int>(random() % 5);
        for (int p = 0; p < parts; ++p) {
            // About a quarter of the pieces are one random character, the others a word. Pieces
            // are joined without a gap, so "jq", " " and "-7" make the command "jq -7", and zero
            // pieces make an empty line.
            if (random() % 4 == 0)
                line += QChar(static_cast<char16_t>(random() % 0x3000));
            else
                line += words[static_cast<int>(random() % words.size())];
        }
        const TelnetCommands::Reply reply = commands.dispatch(line, peer);
        // The word must be the whole line, in any case: "exit " or "exitjq" keeps the connection.
        ASSERT_EQ(reply.endConnection, line.toLower() == u"exit");
        if (!reply.endConnection) {
            ASSERT_TRUE(reply.text.endsWith(commands.prompt())) << line.toStdString();
        }
        const Settings& s = remote.settings();
        ASSERT_GE(s.JPEG_Quality, 1);
        ASSERT_LE(s.JPEG_Quality, 100);
        ASSERT_GE(s.AutoCaptureInterval, 1);
        ASSERT_LE(s.AutoCaptureInterval, 1440);
        ASSERT_GE(remote.countDownSeconds, 1);
        ASSERT_LE(remote.countDownSeconds, 86400);
    }
}

} // namespace
