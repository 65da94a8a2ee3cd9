#include "shell/Application.h"
#include "common/TempHome.h"
#include "shell/PreviewBox.h"
#include "shell/frmMain.h"

#include <QFile>
#include <QStatusBar>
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

} // namespace
