#include "shell/Application.h"
#include "common/TempHome.h"
#include "shell/PreviewBox.h"
#include "shell/frmMain.h"
#include "triggers/Countdown.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("LUMIVO_TEST_DEVICES", "Test Camera");
        qputenv("LUMIVO_AUTOMATION", "1");
    }
    void TearDown() override {
        qunsetenv("LUMIVO_TEST_DEVICES");
        qunsetenv("LUMIVO_AUTOMATION");
    }

    TempHome home;
    SettableClock clock{QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9))};

    ProgramIdentity identity() const {
        ProgramIdentity id;
        id.executableName = QStringLiteral("lumivo");
        id.programDirectory = QStringLiteral("/opt/lumivo");
        id.dataDirectory = home.path();
        id.processId = 4242;
        return id;
    }
    QByteArray ini() const { return TempHome::readAll(home.file(QStringLiteral("lumivo.ini"))); }
    // The logged messages without their time stamps and without the window's resize lines.
    static QStringList messages(Application& app) {
        QStringList out;
        for (const QString& line : app.logList().lines())
            if (!line.contains(u"Windowstate: "))
                out << line.mid(line.indexOf(QStringLiteral(" ----> ")) + 7);
        return out;
    }
};

TEST_F(ApplicationTest, StartsWritesFirstLinesAndSettingsThenExitsSavingThePlace) {
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QStringLiteral("Log capturekey a")).has_value());
    EXPECT_EQ(app.window()->windowTitle(),
              QStringLiteral("Lumivo SE 2.0.1 (file logging active, PID: 4242)"));
    EXPECT_EQ(messages(app).mid(0, 5),
              (QStringList{"********** /opt/lumivo/lumivo 2.0.1 started. PID: 4242 **********",
                           "Command Line Parameters: Log capturekey a", "CaptureKey: \"A\"",
                           "Device Name is \"Test Camera\"", "Video Resolution is 640x480"}));
    EXPECT_EQ(app.captureKey(), QStringLiteral("A"));
    EXPECT_EQ(app.startTime(), clock.now());
    EXPECT_EQ(app.window()->picPreview0->startupText(), QString()) << "cleared by the preview";
    EXPECT_TRUE(ini().contains("MainWindowWidth=513\n"));
    EXPECT_FALSE(app.window()->windowFlags() & Qt::WindowCloseButtonHint);

    app.window()->move(40, 30);
    app.window()->resize(600, 450);
    app.exitProgram();
    EXPECT_EQ(messages(app).last(), QStringLiteral("Program terminates. PID: 4242"));
    EXPECT_TRUE(ini().contains("MainWindowTop=30\nMainWindowLeft=40\nMainWindowWidth=600\n"
                               "MainWindowHeight=450\n"));
    const QByteArray log = TempHome::readAll(home.file(QStringLiteral("lumivo.log")));
    EXPECT_TRUE(log.endsWith("Program terminates. PID: 4242\r\n"));
}

TEST_F(ApplicationTest, WindowCloseRequestTakesTheExitPath) {
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QString()).has_value());
    EXPECT_EQ(messages(app)[1], QStringLiteral("Command Line Parameters: "));
    EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("lumivo.log"))));
    app.window()->resize(640, 480);
    app.window()->close();
    EXPECT_EQ(messages(app).last(), QStringLiteral("Program terminates. PID: 4242"));
    EXPECT_TRUE(ini().contains("MainWindowWidth=640\n"));
}

TEST_F(ApplicationTest, SecondInstanceOnTheSameDataDirectoryEndsSilently) {
    Application first(identity(), clock);
    ASSERT_FALSE(first.start(QString()).has_value());
    const QByteArray iniBefore = ini();
    Application second(identity(), clock);
    EXPECT_EQ(second.start(QStringLiteral("log")), std::optional<int>(0));
    EXPECT_EQ(second.logList().rowCount(), 0);
    EXPECT_EQ(ini(), iniBefore);
}

TEST_F(ApplicationTest, SwitchesOfTheSecondPass) {
    {
        Application app(identity(), clock);
        ASSERT_FALSE(
            app.start(QStringLiteral("preview nopreview minimalview minimalview foreground"))
                .has_value());
        EXPECT_EQ(app.settings().PreviewFlag, 0);
        EXPECT_TRUE(ini().contains("PreviewFlag=0\n"));
        EXPECT_FALSE(app.minimalView());
        EXPECT_TRUE(app.keepInForeground());
        EXPECT_TRUE(app.window()->windowFlags() & Qt::WindowStaysOnTopHint);
        const QStringList m = messages(app);
        EXPECT_EQ(m.count(QStringLiteral("Switch to Minimal View")), 1);
        EXPECT_EQ(m.count(QStringLiteral("Switch to Full View")), 1);
        app.exitProgram();
    }
    Application again(identity(), clock);
    ASSERT_FALSE(again.start(QStringLiteral("minimalview")).has_value());
    EXPECT_TRUE(again.minimalView());
    EXPECT_FALSE(again.window()->StatusBar1->isVisibleTo(again.window()));
}

TEST_F(ApplicationTest, CountersRestartUnlessKeptAndLanguageChoosesTheStartupText) {
    TempHome::writeAll(home.file(QStringLiteral("lumivo.ini")),
                       "[ProgramSettings]\nLanguage=fr\nMainWindowTop=-32000\n"
                       "[ImageSettings]\nCounterStart=3\nCounterReading=9\n"
                       "[FTPSettings]\nFtpKeepCRFlag=1\nFTPCounterStart=2\nFtpCounterReading=8\n");
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QString()).has_value());
    EXPECT_EQ(app.settings().CounterReading, 3);
    EXPECT_EQ(app.settings().FtpCounterReading, 8);
    EXPECT_EQ(app.settings().MainWindowTop, 0);
    EXPECT_EQ(app.initText(), QStringLiteral("Initialisation...."));
}

TEST_F(ApplicationTest, SettingsFailureEndsStartUpWithExitCodeOne) {
    TempHome::writeAll(home.file(QStringLiteral("lumivo.ini")),
                       "[ImageSettings]\nPreviewFlag=256\n");
    Application app(identity(), clock);
    EXPECT_EQ(app.start(QString()), std::optional<int>(1));
    EXPECT_EQ(ini(), QByteArray("[ImageSettings]\nPreviewFlag=256\n")) << "nothing is saved";
}

TEST_F(ApplicationTest, CtrlTHoldsAndResumesTheCountdownAndTheCaptureKeyTakesAPicture) {
    TempHome::writeAll(home.file(QStringLiteral("lumivo.ini")),
                       "[ImageSettings]\nAutoCaptureInterval=30\nAutoCaptureTimeUnit=seconds\n");
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QStringLiteral("capturekey 7")).has_value());
    frmMain* w = app.window();
    EXPECT_TRUE(QDir(home.file(QStringLiteral("Images"))).exists()) << "default folder made";
    EXPECT_EQ(app.countdown()->CountDown, 30);
    EXPECT_EQ(w->statusPanels[4]->text(), QStringLiteral("30"));
    EXPECT_TRUE(w->cmdStartStopTimer->isVisibleTo(w));

    QTest::keyClick(w, Qt::Key_T, Qt::ControlModifier);
    EXPECT_FALSE(app.countdown()->CountDownRunning);
    EXPECT_EQ(w->cmdStartStopTimer->text(), QStringLiteral("Start Timer"));
    QTest::keyClick(w, Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(app.countdown()->CountDownRunning);
    EXPECT_EQ(w->cmdStartStopTimer->text(), QStringLiteral("Stop Timer"));

    QTest::keyClick(w, Qt::Key_7);
    EXPECT_EQ(QDir(home.file(QStringLiteral("Images"))).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(messages(app).contains(QStringLiteral("DONE")));
    EXPECT_FALSE(w->cmdCapture->isEnabled()) << "locked for a second";
    QTest::keyClick(w, Qt::Key_7, Qt::KeypadModifier);
    EXPECT_EQ(QDir(home.file(QStringLiteral("Images"))).entryList(QDir::Files).size(), 1);
}

TEST_F(ApplicationTest, NoAutomaticCaptureHidesTheCountdownControls) {
    TempHome::writeAll(home.file(QStringLiteral("lumivo.ini")),
                       "[ImageSettings]\nAutoCaptureInterval=0\n");
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QString()).has_value());
    frmMain* w = app.window();
    EXPECT_FALSE(w->cmdStartStopTimer->isVisibleTo(w));
    EXPECT_FALSE(w->picProgbar->isVisibleTo(w));
    EXPECT_EQ(w->statusPanels[4]->text(), QString());
    EXPECT_EQ(w->statusPanels[0]->text(), QStringLiteral("31. ") +
                                              QLocale::system().monthName(1, QLocale::ShortFormat) +
                                              QStringLiteral(" 2024, 14:05:09"));
    EXPECT_EQ(w->statusPanels[3]->text(), QStringLiteral("COM1,9600,8,N,1"));
    EXPECT_FALSE(w->mnuPreview->isVisible());
    EXPECT_TRUE(w->mnuPreview->isChecked());
}

TEST_F(ApplicationTest, MinimizedStartWorksWithoutATray) {
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QStringLiteral("minimized")).has_value());
    EXPECT_TRUE(app.window()->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(messages(app).contains(QStringLiteral("Windowstate: minimized")) ||
                app.logList().lines().join(u'\n').contains(u"Windowstate: minimized"));
    app.exitProgram();
    EXPECT_FALSE(ini().contains("MainWindowTop=-"));
}

TEST_F(ApplicationTest, ExitDuringATransferAsksAndNoKeepsTheProgramRunning) {
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QString()).has_value());
    app.transferStillExecuting = [] { return true; };
    app.exitProgram(); // automation answers the question with its default, No
    EXPECT_FALSE(messages(app).contains(QStringLiteral("Program terminates. PID: 4242")));
    EXPECT_TRUE(app.window()->isVisible());
    app.transferStillExecuting = [] { return false; };
    app.exitProgram();
    EXPECT_EQ(messages(app).last(), QStringLiteral("Program terminates. PID: 4242"));
}

} // namespace
