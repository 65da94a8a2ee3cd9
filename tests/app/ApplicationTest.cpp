/*
 * Runs the whole program inside the test process and checks what a user or the disk would show.
 * Each test builds an Application on a temporary data directory, often after writing a lumivo.ini
 * as input, and calls start(), which returns nothing on success and an exit code when the program
 * must end. The tests then work the real widgets and read back the log list, the settings file and
 * the saved pictures. Widgets are looked up by object name, so renaming one in the user interface
 * breaks the tests that use it.
 */
#include "app/Application.h"
#include "capture/TransferControl.h"
#include "common/LogMessages.h"
#include "common/TempHome.h"
#include "core/Engine.h"
#include "ftp/FtpUploader.h"
#include "triggers/Countdown.h"
#include "ui/MainWindow.h"
#include "ui/OptionsDialog.h"
#include "ui/PreviewBox.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The members home and clock outlive the Application, which is a local of each test body, so the
// program can still save its settings while it is being destroyed.
class ApplicationTest : public ::testing::Test {
protected:
    // Both variables must be set before start() looks for cameras or asks a question: one supplies
    // a camera without hardware, the other lets dialogs answer themselves.
    void SetUp() override {
        qputenv("LUMIVO_TEST_DEVICES", "Test Camera");
        qputenv("LUMIVO_AUTOMATION", "1");
    }
    // The environment belongs to the process, so values left behind would reach the tests that run
    // next.
    void TearDown() override {
        qunsetenv("LUMIVO_TEST_DEVICES");
        qunsetenv("LUMIVO_AUTOMATION");
    }

    TempHome home;
    // No test moves this clock, so the start time and the date panel can be compared exactly.
    SettableClock clock{QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9))};

    // The process id 4242 comes back in the window title and in the first and last log lines.
    // Every Application of one test gets the same data directory, which is what makes a second
    // instance collide with the first.
    ProgramIdentity identity() const {
        ProgramIdentity id;
        id.executableName = QStringLiteral("lumivo");
        id.programDirectory = QStringLiteral("/opt/lumivo");
        id.dataDirectory = home.path();
        id.processId = 4242;
        return id;
    }
    QByteArray ini() const { return TempHome::readAll(home.file(QStringLiteral("lumivo.ini"))); }
    // Needs a program that got past the instance check: a refused second instance has no Engine
    // child, and the result is dereferenced unchecked.
    static Engine& engine(Application& app) { return *app.findChild<Engine*>(); }
    // The main window, found as a person would find it: the top-level window "frmMain".
    static MainWindow* window() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == u"frmMain")
                return qobject_cast<MainWindow*>(w);
        return nullptr;
    }
    // Call it after a successful start(), since window() is null as long as no "frmMain" exists. A
    // name that is not found, or that belongs to another widget type, gives null.
    template <typename T> static T* control(const char* name) {
        return window()->findChild<T*>(QString::fromLatin1(name));
    }
    // The logged messages without their time stamps and without the window's resize lines.
    static QStringList messages(Application& app) {
        QStringList out = logMessages(engine(app).logList());
        // Resizes log these lines at moments that vary with the window system; left in, they would
        // shift the positions that tests check with mid(), [1] and last().
        out.removeIf([](const QString& m) { return m.startsWith(u"Windowstate: "); });
        return out;
    }
};

TEST_F(ApplicationTest, StartsWritesFirstLinesAndSettingsThenExitsSavingThePlace) {
    Application app(identity(), clock);
    // The word "Log" turns on the log file, which the title reports, and the key given as "a" is
    // logged as "A".
    ASSERT_FALSE(app.start(QStringLiteral("Log capturekey a")).has_value());
    EXPECT_EQ(window()->windowTitle(),
              QStringLiteral("Lumivo SE 2.0.1 (file logging active, PID: 4242)"));
    EXPECT_EQ(messages(app).mid(0, 6),
              (QStringList{"********** /opt/lumivo/lumivo 2.0.1 started. PID: 4242 **********",
                           "Command Line Parameters: Log capturekey a", "CaptureKey: \"A\"",
                           "[ERROR] COM1: No such file or directory",
                           "Device Name is \"Test Camera\"", "Video Resolution is 640x480"}));
    EXPECT_EQ(engine(app).startTime(), clock.now());
    EXPECT_EQ(control<PreviewBox>("picPreview(0)")->startupText(), QString())
        << "cleared by the preview";
    // No settings file existed before, so this width is the program's own and shows that start-up
    // already writes the file.
    EXPECT_TRUE(ini().contains("MainWindowWidth=513\n"));
    EXPECT_FALSE(window()->windowFlags() & Qt::WindowCloseButtonHint);

    window()->move(40, 30);
    window()->resize(600, 450);
    app.exitProgram();
    EXPECT_EQ(messages(app).last(), QStringLiteral("Program terminates. PID: 4242"));
    // One search over four lines also checks that the keys stand next to each other in this order.
    EXPECT_TRUE(ini().contains("MainWindowTop=30\nMainWindowLeft=40\nMainWindowWidth=600\n"
                               "MainWindowHeight=450\n"));
    const QByteArray log = TempHome::readAll(home.file(QStringLiteral("lumivo.log")));
    // The log file ends its lines with CR LF, unlike the settings file, whose lines are matched
    // with a bare LF.
    EXPECT_TRUE(log.endsWith("Program terminates. PID: 4242\r\n"));
}

TEST_F(ApplicationTest, WindowCloseRequestTakesTheExitPath) {
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QString()).has_value());
    // The parameter line is logged even without parameters, so its trailing blank is part of the
    // expected text.
    EXPECT_EQ(messages(app)[1], QStringLiteral("Command Line Parameters: "));
    EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("lumivo.log"))));
    window()->resize(640, 480);
    // The window has no close button, but a close request can still come from elsewhere; it must
    // save the place and log the end just as exitProgram() does.
    window()->close();
    EXPECT_EQ(messages(app).last(), QStringLiteral("Program terminates. PID: 4242"));
    EXPECT_TRUE(ini().contains("MainWindowWidth=640\n"));
}

TEST_F(ApplicationTest, SecondInstanceOnTheSameDataDirectoryEndsSilently) {
    Application first(identity(), clock);
    ASSERT_FALSE(first.start(QString()).has_value());
    // Read after the first start, which writes the file itself, so any later difference could come
    // from the second instance.
    const QByteArray iniBefore = ini();
    Application second(identity(), clock);
    // The first instance is still alive here. Ending beside it counts as normal, hence 0, while a
    // failed start gives 1.
    EXPECT_EQ(second.start(QStringLiteral("log")), std::optional<int>(0));
    EXPECT_EQ(second.findChild<Engine*>(), nullptr) << "nothing started, nothing logged";
    EXPECT_EQ(ini(), iniBefore);
}

TEST_F(ApplicationTest, SwitchesOfTheSecondPass) {
    {
        // The inner block destroys this Application before the next one starts; on the same data
        // directory the next one would otherwise end as a second instance.
        Application app(identity(), clock);
        ASSERT_FALSE(
            app.start(QStringLiteral("preview nopreview minimalview minimalview foreground"))
                .has_value());
        EXPECT_EQ(engine(app).settings().PreviewFlag, 0);
        EXPECT_TRUE(ini().contains("PreviewFlag=0\n"));
        EXPECT_FALSE(window()->minimalView());
        EXPECT_TRUE(window()->keepInForeground());
        EXPECT_TRUE(window()->windowFlags() & Qt::WindowStaysOnTopHint);
        const QStringList m = messages(app);
        // One line for each direction proves that both switches were carried out and that the
        // repeated word was not dropped.
        EXPECT_EQ(m.count(QStringLiteral("Switch to Minimal View")), 1);
        EXPECT_EQ(m.count(QStringLiteral("Switch to Full View")), 1);
        app.exitProgram();
    }
    Application again(identity(), clock);
    ASSERT_FALSE(again.start(QStringLiteral("minimalview")).has_value());
    EXPECT_TRUE(window()->minimalView());
    // isVisibleTo() tells whether the bar itself is hidden, whatever the state of the window
    // around it.
    EXPECT_FALSE(control<QStatusBar>("StatusBar1")->isVisibleTo(window()));
}

TEST_F(ApplicationTest, CountersRestartUnlessKeptAndLanguageChoosesTheStartupText) {
    // The two counters differ in the keep flag. The picture counter has none set and goes back
    // from 9 to its start 3; the upload counter has FtpKeepCRFlag=1 and stays at 8 despite its
    // start of 2.
    TempHome::writeAll(home.file(QStringLiteral("lumivo.ini")),
                       "[ProgramSettings]\nLanguage=fr\nMainWindowTop=-32000\n"
                       "[ImageSettings]\nCounterStart=3\nCounterReading=9\n"
                       "[FTPSettings]\nFtpKeepCRFlag=1\nFTPCounterStart=2\nFtpCounterReading=8\n");
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QString()).has_value());
    EXPECT_EQ(engine(app).settings().CounterReading, 3);
    EXPECT_EQ(engine(app).settings().FtpCounterReading, 8);
    // A stored top of -32000 would put the window out of reach, so it is replaced by 0.
    EXPECT_EQ(engine(app).settings().MainWindowTop, 0);
    EXPECT_EQ(app.initText(), QStringLiteral("Initialisation...."));
}

TEST_F(ApplicationTest, SettingsFailureEndsStartUpWithExitCodeOne) {
    // The value 256 is refused while the settings are read, so start-up ends before it writes
    // anything.
    TempHome::writeAll(home.file(QStringLiteral("lumivo.ini")),
                       "[ImageSettings]\nPreviewFlag=256\n");
    Application app(identity(), clock);
    EXPECT_EQ(app.start(QString()), std::optional<int>(1));
    // The whole file is compared, because saving defaults over settings that could not be read
    // would lose the user's entries.
    EXPECT_EQ(ini(), QByteArray("[ImageSettings]\nPreviewFlag=256\n")) << "nothing is saved";
}

// The switch stores 0 but leaves the check mark on, and Ctrl+P flips the mark and stores the
// result. Setting and mark therefore go from 0 and checked to 0 and unchecked, then to 1 and
// checked, which is why the first key press leaves the file as it was.
TEST_F(ApplicationTest, CtrlPFlipsTheCheckMarkAndStoresFromItAfterNopreview) {
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QStringLiteral("nopreview")).has_value());
    ASSERT_TRUE(ini().contains("PreviewFlag=0\n"));
    // From start-up on the hidden entry is checked, so the first Ctrl+P switches it off.
    QTest::keyClick(window(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(messages(app).last(), QStringLiteral("Switch Preview Off."));
    EXPECT_TRUE(ini().contains("PreviewFlag=0\n"));
    EXPECT_FALSE(control<QAction>("mnuPreview")->isChecked());
    QTest::keyClick(window(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(messages(app).last(), QStringLiteral("Switch Preview On."));
    EXPECT_TRUE(ini().contains("PreviewFlag=1\n"));
}

TEST_F(ApplicationTest, EveryResizeOfAShownWindowLogsWindowstateNormal) {
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QString()).has_value());
    // Reads the log list directly, because messages() drops the very lines this test is about.
    const auto windowLines = [&app] {
        return logMessages(engine(app).logList()).filter(QStringLiteral("Windowstate: "));
    };
    window()->showMinimized();
    EXPECT_EQ(windowLines().last(), QStringLiteral("Windowstate: minimized"));
    window()->showNormal();
    EXPECT_EQ(windowLines().last(), QStringLiteral("Windowstate: normal")) << "the restore";

    // The first Ctrl+M goes to the minimal view and the second back to the full one, whose log
    // lines are checked below.
    QTest::keyClick(window(), Qt::Key_M, Qt::ControlModifier);
    QTest::keyClick(window(), Qt::Key_M, Qt::ControlModifier);
    const QStringList all = logMessages(engine(app).logList());
    ASSERT_EQ(all.last(), QStringLiteral("Switch to Full View"));
    // The line just before the last must be the window state, which fixes the order: layout first,
    // then the message.
    EXPECT_EQ(all[all.size() - 2], QStringLiteral("Windowstate: normal"))
        << "the full view runs the resize layout first";
}

TEST_F(ApplicationTest, CaptureKeyDigitMatchesTheMainKeyboardKeyWhateverTheLayout) {
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QStringLiteral("capturekey 1")).has_value());
    // The 1 key of a French keyboard: "&", X11 key code 10.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Ampersand, Qt::NoModifier, 10, 0x26, 0,
                    QStringLiteral("&"));
    QApplication::sendEvent(window(), &press);
    // One file in the picture folder is the proof that the key was taken as the capture key.
    EXPECT_EQ(QDir(home.file(QStringLiteral("Images"))).entryList(QDir::Files).size(), 1);
}

TEST_F(ApplicationTest, LanguageMenuSwitchesCaptionsCheckMarkSettingAndUploadTextOnly) {
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QString()).has_value());
    EXPECT_TRUE(ini().contains("Language=EN\n")) << "start-up applies and stores the language";
    control<QAction>("mnuGerman")->trigger();
    EXPECT_EQ(messages(app).last(), QStringLiteral("Set Language to German"));
    EXPECT_TRUE(ini().contains("Language=DE\n"));
    EXPECT_EQ(window()->findChild<QMenu*>(QStringLiteral("mnuFile"))->title(),
              QStringLiteral("&Datei"));
    // The same command appears in two menus; comparing their captions shows that both were
    // translated, without fixing the German text here.
    EXPECT_EQ(control<QAction>("mnuBarViewLog")->text(), control<QAction>("mnuViewLog")->text());
    // The three language entries must behave as one choice, so the marks of the other two are
    // checked as well.
    for (const auto& [entry, checked] :
         {std::pair{"mnuGerman", true}, {"mnuEnglish", false}, {"mnuFrench", false}})
        EXPECT_EQ(control<QAction>(entry)->isChecked(), checked) << entry;
    // The uploader keeps its own error text, which has to change with the language although it is
    // no menu caption.
    EXPECT_EQ(engine(app).findChild<FtpUploader*>()->FtpErrorMessage(),
              QStringLiteral("FTP-Fehler, siehe LOG!"));
    QTest::keyClick(window(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(messages(app).last(), QStringLiteral("Switch to Minimal View"))
        << "log lines stay as they are";
    control<QAction>("mnuFrench")->trigger();
    EXPECT_EQ(messages(app).last(), QStringLiteral("Set Language to French"));
    EXPECT_EQ(engine(app).findChild<FtpUploader*>()->FtpErrorMessage(),
              QStringLiteral("FTP erreur, regardez Log!"));
}

TEST_F(ApplicationTest, TelnetPortInUseEndsStartUpWithTheFailureMessage) {
    QTcpServer occupant;
    // Port 0 lets the system pick a free port. The occupant holds it until the test ends, so the
    // program's own attempt to listen on that number must fail.
    ASSERT_TRUE(occupant.listen(QHostAddress::Any, 0));
    TempHome::writeAll(
        home.file(QStringLiteral("lumivo.ini")),
        "[Telnet]\nAllowTelnet=1\nTelnetPort=" + QByteArray::number(occupant.serverPort()) + "\n");
    Application app(identity(), clock);
    EXPECT_EQ(app.start(QString()), std::optional<int>(1));
}

TEST_F(ApplicationTest, CtrlTHoldsAndResumesTheCountdownAndTheCaptureKeyTakesAPicture) {
    TempHome::writeAll(home.file(QStringLiteral("lumivo.ini")),
                       "[ImageSettings]\nAutoCaptureInterval=30\nAutoCaptureTimeUnit=seconds\n");
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QStringLiteral("capturekey 7")).has_value());
    EXPECT_TRUE(QDir(home.file(QStringLiteral("Images"))).exists()) << "default folder made";
    // The countdown starts at the full interval of 30 seconds, and the status panel shows the same
    // number.
    EXPECT_EQ(engine(app).countdown().countDown(), 30);
    EXPECT_EQ(control<QLabel>("StatusPanel5")->text(), QStringLiteral("30"));
    EXPECT_TRUE(control<QPushButton>("cmdStartStopTimer")->isVisibleTo(window()));

    // Ctrl+T is a toggle: the first press holds the countdown and the second resumes it, and the
    // button caption names what the next press would do.
    QTest::keyClick(window(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_FALSE(engine(app).countdown().countDownRunning());
    EXPECT_EQ(control<QPushButton>("cmdStartStopTimer")->text(), QStringLiteral("Start Timer"));
    QTest::keyClick(window(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(engine(app).countdown().countDownRunning());
    EXPECT_EQ(control<QPushButton>("cmdStartStopTimer")->text(), QStringLiteral("Stop Timer"));

    QTest::keyClick(window(), Qt::Key_7);
    EXPECT_EQ(QDir(home.file(QStringLiteral("Images"))).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(messages(app).contains(QStringLiteral("DONE")));
    EXPECT_FALSE(control<QPushButton>("cmdCapture")->isEnabled()) << "locked for a second";
    // This press comes from the keypad and while the capture button is still locked; the file
    // count must stay at 1.
    QTest::keyClick(window(), Qt::Key_7, Qt::KeypadModifier);
    EXPECT_EQ(QDir(home.file(QStringLiteral("Images"))).entryList(QDir::Files).size(), 1);
}

TEST_F(ApplicationTest, NoAutomaticCaptureHidesTheCountdownControls) {
    TempHome::writeAll(home.file(QStringLiteral("lumivo.ini")),
                       "[ImageSettings]\nAutoCaptureInterval=0\n");
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QString()).has_value());
    EXPECT_FALSE(control<QPushButton>("cmdStartStopTimer")->isVisibleTo(window()));
    EXPECT_FALSE(control<QWidget>("picProgbar")->isVisibleTo(window()));
    EXPECT_EQ(control<QLabel>("StatusPanel5")->text(), QString());
    EXPECT_EQ(control<QLabel>("StatusPanel1")->text(),
              QStringLiteral("31. ") + QLocale::system().monthName(1, QLocale::ShortFormat) +
                  QStringLiteral(" 2024, 14:05:09"));
    EXPECT_EQ(control<QLabel>("StatusPanel4")->text(), QStringLiteral("COM1,9600,8,N,1"));
    // Hidden but checked is the starting state that the Ctrl+P test builds on.
    EXPECT_FALSE(control<QAction>("mnuPreview")->isVisible());
    EXPECT_TRUE(control<QAction>("mnuPreview")->isChecked());
}

TEST_F(ApplicationTest, MinimizedStartWorksWithoutATray) {
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QStringLiteral("minimized")).has_value());
    EXPECT_TRUE(window()->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(messages(app).contains(QStringLiteral("Windowstate: minimized")) ||
                engine(app).logList().lines().join(u'\n').contains(u"Windowstate: minimized"));
    app.exitProgram();
    // A minimized window can report a place off the screen; a negative top in the file would carry
    // that over to the next start.
    EXPECT_FALSE(ini().contains("MainWindowTop=-"));
}

TEST_F(ApplicationTest, ExitDuringATransferAsksAndNoKeepsTheProgramRunning) {
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QString()).has_value());
    struct Transfer : TransferControl {
        bool running = true;
        bool stillExecuting() const override { return running; }
        void cancel() override {}
    } transfer;
    // Possible only after start(), which creates the Engine.
    engine(app).setTransferControl(&transfer);
    app.exitProgram(); // automation answers the question with its default, No
    EXPECT_FALSE(messages(app).contains(QStringLiteral("Program terminates. PID: 4242")));
    EXPECT_TRUE(window()->isVisible());
    // With no transfer left there is nothing to ask, so the same call now ends the program.
    transfer.running = false;
    app.exitProgram();
    EXPECT_EQ(messages(app).last(), QStringLiteral("Program terminates. PID: 4242"));
}

// While one options dialog is open its menu entry is not offered; Ctrl+O and the tray entry
// still open further dialogs beside it, each in the stored language.
TEST_F(ApplicationTest, OptionsOpeningsAndTheMenuEntryWhileOneIsOpen) {
    TempHome::writeAll(
        home.file(QStringLiteral("lumivo.ini")),
        "[ProgramSettings]\nLanguage=DE\n[DeviceSettings]\nDeviceName=Test Camera\n");
    Application app(identity(), clock);
    ASSERT_FALSE(app.start(QString()).has_value());
    // Closed dialogs are deleted, and a QPointer turns null when that happens, which the waits
    // below rely on; plain pointers would dangle.
    const auto dialogs = [] {
        QList<QPointer<OptionsDialog>> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<OptionsDialog*>(w); d && d->isVisible())
                out << d;
        return out;
    };
    QAction* entry = control<QAction>("mnuOptions");
    ASSERT_TRUE(dialogs().isEmpty());
    entry->trigger();
    ASSERT_EQ(dialogs().size(), 1);
    EXPECT_FALSE(entry->isEnabled());
    EXPECT_EQ(dialogs()[0]->findChild<QPushButton*>("cmdAbort")->text(), "Abbruch");

    // Shortcuts go to the active window, and the dialog just opened may have taken that role.
    window()->activateWindow();
    QTest::keyClick(window(), Qt::Key_O, Qt::ControlModifier);
    control<QAction>("mnBarOptions")->trigger();
    // The order of this list need not be the order of opening, so the steps below work for any
    // assignment of the three dialogs.
    QList<QPointer<OptionsDialog>> open = dialogs();
    ASSERT_EQ(open.size(), 3);

    open[0]->close();
    open[1]->findChild<QPushButton*>("cmdOk")->click();
    // Deletion happens later, in the event loop, so the test keeps processing events until both
    // pointers are null.
    QTRY_VERIFY(open[0].isNull() && open[1].isNull());
    EXPECT_FALSE(entry->isEnabled()) << "one dialog is still open";
    open[2]->findChild<QPushButton*>("cmdAbort")->click();
    QTRY_VERIFY(open[2].isNull());
    EXPECT_TRUE(entry->isEnabled());
    // Three dialogs were left in three ways, by closing, with OK and with Abort; OK alone reports
    // altered options.
    EXPECT_EQ(messages(app).count(QStringLiteral("Options altered")), 1);
    app.exitProgram();
}

} // namespace
