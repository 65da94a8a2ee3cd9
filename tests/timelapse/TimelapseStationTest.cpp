/*
 * Tests the daily schedule arithmetic on fixed times, then drives a station that turns one day's
 * pictures into a video. The fixture writes twelve small JPEGs into a temporary home and gives the
 * station a callback that returns them for 13 December 2026 and notes the days asked for. The
 * settable clock stands at 00:20 on the 14th, so the 13th is the day that is due. The work goes on
 * after configure or make has returned, so tests that need the finished file wait for the made
 * signal.
 */
#include "timelapse/TimelapseStation.h"
#include "capture/FreeImageSupport.h"
#include "common/TempHome.h"
#include "log/LogList.h"
#include "log/Logger.h"
#include "support/Clock.h"
#include "timelapse/TimelapseSchedule.h"

#include <FreeImage.h>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

namespace S = TimelapseSchedule;

// With the hour at 00:15, the due day changes exactly at that second: at 00:14:59 on the 14th the
// 12th is still due, at 00:15:00 it is the 13th. The next run lies strictly after now, so at
// 00:15:00 it is already tomorrow's. The last row carries both across the end of a year.
TEST(TimelapseSchedule, DueDayNextRunAndNames) {
    const QTime at(0, 15);
    const struct {
        const char* now;
        const char* due;
        const char* next;
    } cases[] = {
        {"2026-12-14T00:15:00", "2026-12-13", "2026-12-15T00:15:00"},
        {"2026-12-14T00:14:59", "2026-12-12", "2026-12-14T00:15:00"},
        {"2026-12-14T23:59:00", "2026-12-13", "2026-12-15T00:15:00"},
        {"2027-01-01T08:00:00", "2026-12-31", "2027-01-02T00:15:00"},
    };
    for (const auto& c : cases) {
        const QDateTime now = QDateTime::fromString(c.now, Qt::ISODate);
        EXPECT_EQ(S::dueDay(now, at), QDate::fromString(c.due, Qt::ISODate)) << c.now;
        EXPECT_EQ(S::nextRun(now, at), QDateTime::fromString(c.next, Qt::ISODate)) << c.now;
    }
    // Blanks around the text and a one-digit hour are accepted. Text that is no time of day, such
    // as "24:00" or an empty string, falls back to 00:15.
    for (const auto& [text, time] :
         std::initializer_list<std::pair<const char*, QTime>>{{"06:30", QTime(6, 30)},
                                                              {"6:05", QTime(6, 5)},
                                                              {" 23:59 ", QTime(23, 59)},
                                                              {"24:00", QTime(0, 15)},
                                                              {"noon", QTime(0, 15)},
                                                              {"", QTime(0, 15)}})
        EXPECT_EQ(S::timeOf(text), time) << text;
    // Month and day are padded to two digits, so 4 March gives 03-04.
    EXPECT_EQ(S::videoPath("/img", QDate(2026, 3, 4), "webm"), "/img/timelapse/2026-03-04.webm");
}

class TimelapseStationTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreeImage_Initialise(FALSE);
        QDir(home_.path()).mkpath(QStringLiteral("Images"));
        // Picture count and size come back in the expected log text: 12 pictures become 12 frames
        // of 160x120.
        for (int i = 0; i < 12; ++i) {
            FreeImageSupport::Bitmap b(FreeImage_Allocate(160, 120, 24));
            const QString path = home_.file(QStringLiteral("Images/%1.jpg").arg(i));
            // The temporary from nativePath lives until the end of the full expression, so its
            // pointer is good for the whole call. A failed save is fatal here, and the test body
            // is then not run.
            ASSERT_TRUE(FreeImage_Save(FIF_JPEG, b.get(),
                                       FreeImageSupport::nativePath(path).constData(), 0));
            day13_ << path;
        }
    }
    // Noting the day lets a test prove that the station asked for nothing. A day other than the
    // 13th gets an empty list, which make refuses with a reason.
    QStringList picturesOf(QDate day) {
        asked_ << day;
        return day == QDate(2026, 12, 13) ? day13_ : QStringList();
    }
    TimelapseStation::Config config() const {
        TimelapseStation::Config c;
        c.enabled = true;
        c.imageFolder = home_.file(QStringLiteral("Images"));
        return c;
    }
    QString video13() const {
        return home_.file(QStringLiteral("Images/timelapse/2026-12-13.mp4"));
    }

    // The station comes last because its callback uses day13_ and asked_ through this, and it is
    // built from the logger and the clock. Members are destroyed in reverse order, so the station
    // goes before them.
    TempHome home_;
    QStringList day13_;
    QList<QDate> asked_;
    SettableClock clock_{QDateTime(QDate(2026, 12, 14), QTime(0, 20))};
    LogList logList_;
    Logger logger_{logList_, clock_, Logger::Options{}};
    TimelapseStation station_{logger_, clock_, [this](QDate d) { return picturesOf(d); }};
};

// Started after the hour with yesterday's video missing: made at once by the worker, logged at
// start and end; taking the settings again does not make it twice.
TEST_F(TimelapseStationTest, AMissingDueVideoIsMadeAtStartAndOnlyOnce) {
    // The spy must exist before configure, which starts the work.
    QSignalSpy made(&station_, &TimelapseStation::made);
    station_.configure(config());
    EXPECT_TRUE(station_.busy());
    EXPECT_EQ(station_.nextRun(), QDateTime(QDate(2026, 12, 15), QTime(0, 15)));
    // The wait runs the event loop and returns as soon as the signal comes; on a timeout the log
    // is printed.
    ASSERT_TRUE(made.wait(60000)) << logList_.lines().join('\n').toStdString();
    EXPECT_EQ(made.first().at(1).toString(), video13());
    EXPECT_TRUE(QFileInfo(video13()).size() > 0);
    ASSERT_GE(logList_.lines().size(), 2);
    EXPECT_TRUE(logList_.lines().join('\n').contains(
        "Time-lapse of 2026-12-13: making a video of 12 pictures"));
    EXPECT_TRUE(logList_.lines().join('\n').contains("Time-lapse of 2026-12-13 made: 12 frames, "
                                                     "160x120, "));

    station_.configure(config());
    EXPECT_FALSE(station_.busy()) << "the video exists";
}

TEST_F(TimelapseStationTest, OneVideoAtATimeAndDaysWithoutPictures) {
    TimelapseStation::Config c = config();
    c.enabled = false;
    station_.configure(c);
    EXPECT_FALSE(station_.busy());
    EXPECT_FALSE(station_.nextRun().isValid());
    EXPECT_TRUE(asked_.isEmpty()) << "off: nothing looked at";

    QString why;
    EXPECT_FALSE(station_.make(QDate(2026, 12, 1), &why));
    EXPECT_EQ(why.toStdString(), "No pictures of 2026-12-01");
    QSignalSpy made(&station_, &TimelapseStation::made);
    // A direct make works although configure has just switched the schedule off. The second call
    // is refused while the first video is in progress, and the reason names the day being made.
    ASSERT_TRUE(station_.make(QDate(2026, 12, 13), &why));
    EXPECT_FALSE(station_.make(QDate(2026, 12, 13), &why));
    EXPECT_EQ(why.toStdString(), "A time-lapse video is being made (2026-12-13)");
    ASSERT_TRUE(made.wait(60000));
    EXPECT_TRUE(QFileInfo::exists(video13()));
}

// Shut down while the worker runs (the program's exit): the worker ends, no video under the
// final name.
TEST_F(TimelapseStationTest, ShutdownEndsTheWorker) {
    QSignalSpy failed(&station_, &TimelapseStation::failed);
    ASSERT_TRUE(station_.make(QDate(2026, 12, 13)));
    station_.shutdown();
    EXPECT_FALSE(station_.busy());
    EXPECT_FALSE(QFileInfo::exists(video13()));
    // Ending the worker by shutdown is not reported as a failure.
    EXPECT_EQ(failed.size(), 0);
}

} // namespace
