#include "triggers/Countdown.h"
#include "support/classProgBar.h"
#include "triggers/StatusTexts.h"

#include <gtest/gtest.h>

namespace {

TEST(IsInTimeSlot, MinuteResolutionWithWrapPastMidnight) {
    struct Case {
        int fh, fm, th, tm;
        QTime now;
        bool in;
    };
    const Case cases[] = {
        {0, 0, 0, 0, QTime(3, 33), true},        {8, 0, 17, 30, QTime(17, 30, 59), true},
        {8, 0, 17, 30, QTime(17, 31, 0), false}, {8, 0, 17, 30, QTime(7, 59, 59), false},
        {8, 0, 17, 30, QTime(8, 0, 0), true},    {22, 0, 6, 0, QTime(23, 59), true},
        {22, 0, 6, 0, QTime(0, 0), true},        {22, 0, 6, 0, QTime(6, 0, 59), true},
        {22, 0, 6, 0, QTime(6, 1), false},       {22, 0, 6, 0, QTime(21, 59), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Countdown::IsInTimeSlot(c.fh, c.fm, c.th, c.tm, c.now), c.in)
            << c.now.toString().toStdString();
}

class CountdownTest : public ::testing::Test {
protected:
    Settings s = [] {
        Settings d;
        d.AutoCaptureInterval = 3;
        d.AutoCaptureTimeUnit = QStringLiteral("seconds");
        return d;
    }();
    SettableClock clock{QDateTime(QDate(2024, 1, 31), QTime(7, 59, 59))};
    QStringList logLines;
    QString status;
    QString caption;
    int captures = 0;
    Countdown countdown{s, clock,
                        Countdown::Hooks{[this](const QString& t) { logLines << t; },
                                         [this](const QString& t) { status = t; },
                                         [this] {
                                             ++captures;
                                             countdown.reload();
                                             countdown.InTimeSlot = true;
                                         },
                                         [this](const QString& t) { caption = t; }}};
};

TEST_F(CountdownTest, IntervalInSecondsByUnit) {
    s.AutoCaptureInterval = 2;
    for (const auto& [unit, seconds] :
         {std::pair{"minutes", 120}, {"seconds", 2}, {"hours", 2}, {"Minutes", 2}}) {
        s.AutoCaptureTimeUnit = QString::fromLatin1(unit);
        EXPECT_EQ(countdown.intervalSeconds(), seconds) << unit;
    }
}

TEST_F(CountdownTest, ExpiryOutsideTheSlotLogsAndSkipsThenStartsOver) {
    s.TimeSlotFromHour = 8;
    s.TimeSlotToHour = 17;
    s.TimeSlotToMinute = 30;
    countdown.start();
    EXPECT_TRUE(countdown.TimerCountDown.isActive());
    EXPECT_EQ(countdown.CountDown, 3);
    countdown.tick();
    countdown.tick();
    EXPECT_EQ(captures, 0);
    countdown.tick();
    EXPECT_EQ(captures, 1) << "the capture entry reloads; the permission was refused";
    EXPECT_EQ(logLines, QStringList{"Off time slot (08:00 - 17:30), no capture."});
    EXPECT_EQ(status, QStringLiteral("07:59:59 Off time slot (08:00 - 17:30), no capture."));
    EXPECT_EQ(countdown.CountDown, 3);
}

TEST_F(CountdownTest, HoldKeepsTheRemainingSecondsAndSetsTheCaption) {
    countdown.start();
    countdown.tick();
    countdown.ToggleCountDown();
    EXPECT_FALSE(countdown.CountDownRunning);
    EXPECT_FALSE(countdown.TimerCountDown.isActive());
    EXPECT_EQ(caption, QStringLiteral("Start Timer"));
    countdown.ToggleCountDown();
    EXPECT_TRUE(countdown.TimerCountDown.isActive());
    EXPECT_EQ(caption, QStringLiteral("Stop Timer"));
    EXPECT_EQ(countdown.CountDown, 2);
}

TEST_F(CountdownTest, ZeroIntervalNeverCaptures) {
    s.AutoCaptureInterval = 0;
    countdown.start();
    EXPECT_FALSE(countdown.TimerCountDown.isActive());
    for (int i = 0; i < 5; ++i)
        countdown.tick();
    EXPECT_EQ(captures, 0);
}

TEST(StatusTexts, DatePanelAndTrayTooltip) {
    const RegionalFormat english = RegionalFormat::fromLocale(QLocale(QLocale::English));
    EXPECT_EQ(StatusTexts::dateTimePanel(QDateTime(QDate(2024, 1, 3), QTime(14, 5, 9)), english),
              QStringLiteral("03. Jan 2024, 14:05:09"));
    EXPECT_EQ(StatusTexts::trayTooltip("Lumivo Webcam", "2.0.1", "b", 5, 42, true),
              QStringLiteral("Lumivo Webcam 2.0.1b, Timer: 42 sec."));
    EXPECT_EQ(StatusTexts::trayTooltip("Lumivo Webcam", "2.0.1", "", 5, 42, false),
              QStringLiteral("Lumivo Webcam 2.0.1, Timer: 42 sec. (hold)"));
    EXPECT_EQ(StatusTexts::trayTooltip("Lumivo Webcam", "2.0.1", "", 0, 42, true),
              QStringLiteral("Lumivo Webcam 2.0.1"));
    EXPECT_EQ(StatusTexts::trayTooltip(QString(60, u'x'), "2.0.1", "", 5, 1, true).size(), 63);
}

TEST(ProgBar, FillsInProportionAndDrawsNothingOutOfRange) {
    classProgBar bar;
    bar.Max = 300;
    bar.Value = 150;
    EXPECT_EQ(bar.filledWidth(4800), 2399);
    bar.BColor = Qt::blue;
    bar.FColor = Qt::white;
    QImage surface(320, 16, QImage::Format_RGB32); // 4800 x 240 twips
    bar.Draw(surface, Qt::gray);
    EXPECT_EQ(surface.pixel(100, 8) & 0xFFFFFF, QColor(Qt::blue).rgb() & 0xFFFFFF);
    EXPECT_EQ(surface.pixel(200, 8), QColor(Qt::gray).rgb());
    bool label = false;
    for (int x = 0; x < 160; ++x)
        for (int y = 0; y < 16; ++y)
            label = label || surface.pixel(x, y) == QColor(Qt::white).rgb();
    EXPECT_TRUE(label) << "the value is written on the bar";

    const QImage before = surface;
    bar.Value = 301;
    bar.Draw(surface, Qt::red);
    EXPECT_EQ(surface, before) << "out of range: untouched";
    bar.Value = 0;
    bar.Draw(surface, Qt::gray);
    EXPECT_EQ(surface.pixel(0, 0), QColor(Qt::gray).rgb()) << "at Min: cleared only";
    EXPECT_EQ(surface.pixel(100, 8), QColor(Qt::gray).rgb());
    bar.Value = 300;
    bar.Labeling = false;
    bar.Draw(surface, Qt::gray);
    EXPECT_EQ(surface.pixel(317, 8) & 0xFFFFFF, QColor(Qt::blue).rgb() & 0xFFFFFF) << "full";
    bar.Min = bar.Max = 5;
    EXPECT_EQ(bar.filledWidth(4800), -1);
}

} // namespace
