/*
 * Starts the real program on the fixture's data directory and judges it from outside, by exit
 * code, standard error, settings file, log and saved pictures. A test that needs particular
 * settings writes lumivo.ini first, then starts the program and waits for it to run, to log a
 * given text or to end by itself. Files are compared in full only once the program has ended,
 * because it may still be writing before that. Two tests start a bare QProcess in place of the
 * Lumivo helper, since they need an environment of their own. Where a test starts the program
 * twice, the settings file carries the state from one run to the next.
 */
#include "common/TempHome.h"
#include "e2e/LumivoProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <vector>

namespace {

// GoogleTest builds a new fixture object for each test, so no test sees the settings or the log of
// another one. Within one test, every start shares the same directory.
class StartupE2E : public ::testing::Test {
protected:
    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in the order they are declared.
    TempHome home;
    QString ini = home.file(QStringLiteral("lumivo.ini"));
    // This is just a path. The file appears when the program is started with the log switch.
    QString log = home.file(QStringLiteral("lumivo.log"));
};

// The sections of the original settings file in their order, each with its keys in theirs.
const std::vector<std::pair<QString, QStringList>>& originalLayout() {
    // Built on the first call and kept for the whole run, so handing out a reference is fine.
    static const std::vector<std::pair<QString, QStringList>> layout = {
        {"ProgramSettings",
         {"Language", "MainWindowTop", "MainWindowLeft", "MainWindowWidth", "MainWindowHeight"}},
        {"ImageSettings", {"TimeSlotFromHour",     "TimeSlotFromMinute", "TimeSlotToHour",
                           "TimeSlotToMinute",     "PreviewFlag",        "AutoCaptureInterval",
                           "AutoCaptureTimeUnit",  "InvertVertical",     "InvertHorizontal",
                           "InvertNegative",       "ImgRotate",          "CaptureLocal",
                           "LocalCapturePath",     "Filename",           "FileExtension",
                           "CounterStart",         "CounterEnd",         "CounterDigits",
                           "KeepCRFlag",           "CounterReading",     "FileType",
                           "JPEG_Quality",         "BannerText",         "BannerTransparent",
                           "BannerBackgroundColor"}},
        {"COMSettings",
         {"CTS_Capture", "CTS_AutoCapture", "CaptureString", "PortNumber", "PortSpeed", "DataBits",
          "Parity", "StopBits"}},
        {"FTPSettings",
         {"SendFTP", "FTPServer", "FTPPath", "FTPuseLocalFileName", "FTPFilename",
          "FTPFileExtension", "FTPLeadChar", "FTPCounterStart", "FTPCounterEnd", "FTPCounterDigits",
          "FtpKeepCRFlag", "FtpCounterReading", "FTPUsername", "FTPPassword", "FTPTimeout"}},
        {"Telnet", {"AllowTelnet", "TelnetUser", "TelnetPassword", "TelnetPort"}},
        {"ImageFilter", {"Gamma", "Brightness", "Contrast", "ColorDepth"}},
        {"DeviceSettings", {"DeviceName"}},
    };
    return layout;
}

// The file's sections in order, each with its key names in order.
std::vector<std::pair<QString, QStringList>> sectionsOf(const QByteArray& ini) {
    // A vector of pairs and not a map, because the order in the file is the very thing under test.
    std::vector<std::pair<QString, QStringList>> sections;
    for (const QByteArray& line : ini.split('\n')) {
        // For "[Telnet]" the closing bracket is at index 7, so mid(1, 6) yields "Telnet". A key
        // line is cut at its first '=', so a value may hold further ones; a key before any section
        // header is dropped.
        if (line.startsWith('['))
            sections.push_back({QString::fromUtf8(line.mid(1, line.indexOf(']') - 1)), {}});
        else if (line.contains('=') && !sections.empty())
            sections.back().second << QString::fromUtf8(line.left(line.indexOf('=')));
    }
    return sections;
}

// Checks order and not completeness: an original key may be absent, but those present must come
// first and in the original order, with newer keys behind them.
TEST_F(StartupE2E, FirstStartLaysOutTheOriginalSectionsAndKeysFirst) {
    {
        // No log switch and no prepared settings, so everything in the file afterwards comes from
        // the program's own defaults.
        Lumivo first(home.path(), {});
        ASSERT_TRUE(first.waitUntilRunning()) << first.standardError().toStdString();
        EXPECT_EQ(first.terminate(), 0);
    }
    // Read after the program has ended, so the save made on exit is part of what is checked.
    const auto sections = sectionsOf(TempHome::readAll(ini));
    QStringList names;
    QHash<QString, QStringList> keysOf;
    for (const auto& [name, keys] : sections) {
        names << name;
        keysOf.insert(name, keys);
    }
    // Joined into one string so that a failure prints both orders in full. This also catches a
    // missing section, which the loop below would accept, since an absent name gives an empty key
    // list that equals its empty expectation.
    EXPECT_EQ(names.join(u' ').toStdString(),
              "ProgramSettings ImageSettings COMSettings FTPSettings Telnet ImageFilter "
              "DeviceSettings HTTP MQTT Motion Timelapse");
    for (const auto& [name, originalKeys] : originalLayout()) {
        // Two passes build the wanted order. If the file held "SettleFrames DeviceName", the first
        // pass would give DeviceName and the second would add SettleFrames, so the comparison
        // would fail on the swapped pair.
        const QStringList keys = keysOf.value(name);
        // The original keys the file holds, in their order, then the ones added since.
        QStringList expected;
        for (const QString& key : originalKeys)
            if (keys.contains(key))
                expected << key;
        for (const QString& key : keys)
            if (!originalKeys.contains(key))
                expected << key;
        EXPECT_EQ(keys.join(u' ').toStdString(), expected.join(u' ').toStdString())
            << name.toStdString();
    }
    // Spelled out because the loop above tolerates a missing original key, and DeviceName is the
    // one that is written late.
    EXPECT_EQ(keysOf.value(QStringLiteral("DeviceSettings")).join(u' ').toStdString(),
              "DeviceName SettleFrames")
        << "the camera is chosen after the first save";
}

// The second half is a round trip: reading the saved defaults and saving them again must give the
// same bytes, or settings would drift with each start.
TEST_F(StartupE2E, FirstStartWritesTheSettingsAndTheNextStartKeepsThem) {
    {
        Lumivo first(home.path(), {});
        ASSERT_TRUE(first.waitUntilRunning()) << first.standardError().toStdString();
        EXPECT_EQ(first.terminate(), 0);
    }
    const QByteArray afterFirst = TempHome::readAll(ini);
    for (const char* section : {"[ProgramSettings]", "[ImageSettings]", "[COMSettings]",
                                "[FTPSettings]", "[Telnet]", "[ImageFilter]"})
        EXPECT_TRUE(afterFirst.contains(section)) << section;
    // Both names were found just above, so neither index is -1 and the comparison really tests
    // their order.
    EXPECT_LT(afterFirst.indexOf("[ProgramSettings]"), afterFirst.indexOf("[ImageSettings]"));
    EXPECT_LT(afterFirst.indexOf("[Telnet]"), afterFirst.indexOf("[ImageFilter]"));
    EXPECT_FALSE(QFileInfo::exists(log)) << "no log file without the log switch";
    // The file holds passwords, so neither the group nor others may read it.
    EXPECT_EQ(QFileInfo(ini).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    {
        Lumivo second(home.path(), {});
        ASSERT_TRUE(second.waitUntilRunning());
        EXPECT_EQ(second.terminate(), 0);
    }
    EXPECT_EQ(TempHome::readAll(ini), afterFirst);
}

// The arguments are mixed in case on purpose: the switch must work as "lOg", be logged back as
// typed, and the capture key "a" must come out as "A".
TEST_F(StartupE2E, LogSwitchInAnyCaseWritesTheFirstLinesToTheLogFile) {
    Lumivo lumivo(home.path(),
                  {QStringLiteral("lOg"), QStringLiteral("capturekey"), QStringLiteral("a")});
    ASSERT_TRUE(lumivo.waitUntilRunning());
    EXPECT_EQ(lumivo.terminate(), 0);
    // Log lines end in CRLF. Splitting at the line feed leaves the carriage return on each line,
    // which is why the endings below include it, and adds an empty last element after the final
    // line feed.
    QList<QByteArray> lines = TempHome::readAll(log).split('\n');
    // These lines are taken out because they would shift the fixed indexes used below.
    lines.removeIf([](const QByteArray& l) { return l.contains("Windowstate: "); });
    // Has to be an ASSERT: the checks below index up to lines[4], which would be out of range in a
    // shorter log.
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[0].contains(" ----> ********** "));
    EXPECT_TRUE(lines[0].contains("lumivo 2.0.1 started. PID: "));
    EXPECT_TRUE(lines[1].endsWith(" ----> Command Line Parameters: lOg capturekey a\r"));
    EXPECT_TRUE(lines[2].endsWith(" ----> CaptureKey: \"A\"\r"));
    EXPECT_TRUE(lines[3].endsWith(" ----> [ERROR] COM1: No such file or directory\r"))
        << "the data directory's COM1 leads nowhere";
    EXPECT_TRUE(lines[4].endsWith(" ----> Device Name is \"Test Camera\"\r"));
    // An empty last element shows that the log ends with a complete line, so the entry before it
    // is the true last line.
    EXPECT_TRUE(lines.last().isEmpty());
    EXPECT_TRUE(lines[lines.size() - 2].contains(" ----> Program terminates. PID: "));
}

// The first instance must stay alive while the second one starts, as it is what makes the second
// give way. The second ends by itself with code 0, so it is waited for with finish and not
// terminated.
TEST_F(StartupE2E, SecondStartOnTheSameDataDirectoryEndsSilently) {
    Lumivo first(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(first.waitUntilRunning());
    // Taken while the first instance runs and before the second starts, so that any write by the
    // second would show.
    const QByteArray iniBefore = TempHome::readAll(ini);
    {
        Lumivo second(home.path(), {QStringLiteral("log")});
        EXPECT_EQ(second.finish(), 0);
        EXPECT_EQ(second.standardError(), QByteArray());
    }
    EXPECT_EQ(TempHome::readAll(log).count(" started. PID: "), 1)
        << "the second start wrote nothing";
    EXPECT_EQ(TempHome::readAll(ini), iniBefore);
    EXPECT_EQ(first.terminate(), 0);
}

// A value out of range must stop the start with code 1 and leave the user's file byte for byte as
// it was, not replace it with defaults.
TEST_F(StartupE2E, BrokenSettingEndsStartUpWithTheMainFailureMessage) {
    TempHome::writeAll(ini, "[ImageSettings]\nPreviewFlag=256\n");
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    EXPECT_EQ(lumivo.finish(), 1);
    // The doubled backslashes stand for a literal backslash and n in the output: the message's own
    // line breaks are printed escaped, and just the last \n is a real line end.
    EXPECT_TRUE(lumivo.standardError().contains(
        "Lumivo SE: Desc: Overflow: PreviewFlag=256\\nSrc: Lumivo\\nIn: Main\n"));
    EXPECT_EQ(TempHome::readAll(ini), QByteArray("[ImageSettings]\nPreviewFlag=256\n"));
    EXPECT_FALSE(TempHome::readAll(log).contains("Program terminates"));
}

// The devices are given as b-cam first, yet the dialog lists and picks A-cam, so the choice does
// not simply follow the order of the given list.
TEST_F(StartupE2E, FirstStartAsksForDeviceAndFormatAndTheNextStartRemembersThem) {
    {
        Lumivo first(home.path(), {QStringLiteral("log")}, QStringLiteral("b-cam;A-cam"));
        ASSERT_TRUE(first.waitUntilRunning());
        EXPECT_EQ(first.terminate(), 0);
        const QByteArray err = first.standardError();
        EXPECT_TRUE(
            err.contains("Select Device: 2 VideoCapture Devices found.\\n> A-cam\\n  b-cam\n"))
            << err.toStdString();
        EXPECT_TRUE(err.contains("Capture Format: > YUY2  640 x 480  30 fps"));
    }
    // The match spans whole neighbouring lines, so it also proves that DeviceName directly follows
    // its section header.
    EXPECT_TRUE(
        TempHome::readAll(ini).contains("[DeviceSettings]\nDeviceName=A-cam\nSettleFrames=0\n"));
    EXPECT_TRUE(
        TempHome::readAll(home.file(QStringLiteral("device_A-cam.cfg"))).contains("width=640"));
    EXPECT_TRUE(TempHome::readAll(log).contains("Device Name is \"A-cam\"\r\n"));

    Lumivo second(home.path(), {QStringLiteral("log")}, QStringLiteral("b-cam;A-cam"));
    ASSERT_TRUE(second.waitUntilRunning());
    // Both runs append to the same log, so two matches mean one for each run: the second start
    // also got as far as its video.
    ASSERT_EQ(TempHome::readAll(log).count("Video Resolution is "), 2);
    EXPECT_TRUE(TempHome::readAll(ini).contains("DeviceName=A-cam"));
    EXPECT_EQ(second.terminate(), 0);
    EXPECT_FALSE(second.standardError().contains("Select Device")) << "remembered: no dialog";
}

// The null string as device list means no devices at all, unlike the starts that leave this
// argument out. The program must end by itself, with no choice stored.
TEST_F(StartupE2E, NoCameraEndsTheProgramFromTheDeviceDialog) {
    Lumivo lumivo(home.path(), {QStringLiteral("log")}, QString());
    EXPECT_EQ(lumivo.finish(), 1);
    EXPECT_TRUE(lumivo.standardError().contains(
        "Select Device: There was no VideoCapture Device found!\n"));
    EXPECT_FALSE(TempHome::readAll(log).contains("Program terminates"));
    EXPECT_FALSE(TempHome::readAll(ini).contains("DeviceName"));
}

// A machine left alone whose camera failed at boot: no display, no camera, nothing chosen for
// it. It must not take test-pattern pictures in place of the camera's.
TEST_F(StartupE2E, HeadlessWithoutACameraEndsInsteadOfTakingTestPatterns) {
    // QDir::System is needed to see device nodes, which a listing of plain files leaves out.
    if (!QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    TempHome::writeAll(ini,
                       "[ImageSettings]\nAutoCaptureInterval=1\nAutoCaptureTimeUnit=seconds\n");
    // Started without the helper, because the variables removed below must really be absent from
    // the program's environment.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each of these could supply a display, a platform, test devices or automated answers, and the
    // start would then no longer be that of an unattended machine.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LUMIVO_TEST_DEVICES",
                             "LUMIVO_AUTOMATION"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LUMIVO_HOME"), home.path());
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(LUMIVO_BINARY), {QStringLiteral("log")});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 1);
    const QByteArray err = program.readAllStandardError();
    EXPECT_TRUE(err.contains("no display found")) << err.toStdString();
    EXPECT_TRUE(err.contains("Select Device: There was no VideoCapture Device found!\n"))
        << err.toStdString();
    EXPECT_FALSE(err.contains("Test Camera"));
    // A folder that was never created also gives an empty list, so this holds whether or not the
    // program got as far as making it.
    EXPECT_TRUE(QDir(home.file(QStringLiteral("Images"))).entryList(QDir::Files).isEmpty());
}

// The sleep starts at the first save. Further pictures are then due after about 2 and 4 seconds,
// so three are expected within 4.5 seconds; the bounds of 2 and 5 leave room for a slow or uneven
// machine.
TEST_F(StartupE2E, CountdownTakesAPictureEveryTwoSeconds) {
    TempHome::writeAll(ini, "[ImageSettings]\nAutoCaptureInterval=2\nAutoCaptureTimeUnit=seconds\n"
                            "Filename=shot[C]\nCounterEnd=999\nCounterDigits=3\n"
                            "[DeviceSettings]\nDeviceName=Test Camera\n");
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(Lumivo::waitForText(log, "Save: "));
    QThread::msleep(4500);
    EXPECT_EQ(lumivo.terminate(), 0);
    const QStringList shots = QDir(home.file(QStringLiteral("Images"))).entryList(QDir::Files);
    EXPECT_GE(shots.size(), 2) << shots.join(u' ').toStdString();
    EXPECT_LE(shots.size(), 5);
    EXPECT_TRUE(shots.contains(QStringLiteral("shot001.jpg")));
    const QByteArray text = TempHome::readAll(log);
    EXPECT_TRUE(
        text.contains("Save: " + QFile::encodeName(home.file("Images/shot001.jpg")) + "\r\n"));
    EXPECT_GE(text.count("DONE\r\n"), 2);
}

TEST_F(StartupE2E, OutsideTheTimeSlotNoPictureIsTaken) {
    // The slot starts at least an hour from now, so an hour that turns during the test does not
    // open it. At 21:30 it is 23 to 0, at 22:30 it is 0 to 1; the remainder keeps both within 0 to
    // 23.
    const int from = (QTime::currentTime().hour() + 2) % 24;
    const int to = (from + 1) % 24;
    TempHome::writeAll(ini, QStringLiteral("[ImageSettings]\nAutoCaptureInterval=1\n"
                                           "AutoCaptureTimeUnit=seconds\nTimeSlotFromHour=%1\n"
                                           "TimeSlotToHour=%2\n[DeviceSettings]\n"
                                           "DeviceName=Test Camera\n")
                                .arg(from)
                                .arg(to)
                                .toLatin1());
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    // Hours are padded to two digits, so 7 and 8 are expected as "07:00 - 08:00".
    const QByteArray offSlot = QStringLiteral("Off time slot (%1:00 - %2:00), no capture.")
                                   .arg(from, 2, 10, QLatin1Char('0'))
                                   .arg(to, 2, 10, QLatin1Char('0'))
                                   .toLatin1();
    ASSERT_TRUE(Lumivo::waitForText(log, offSlot));
    // Longer than the interval of one second, so at least one more capture falls due and has to be
    // refused as well.
    QThread::msleep(1500);
    EXPECT_EQ(lumivo.terminate(), 0);
    EXPECT_TRUE(QDir(home.file(QStringLiteral("Images"))).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(TempHome::readAll(log).contains("DONE"));
}

// A stop during start-up (a session's logout, `systemctl --user stop`) must not store the
// window's place before it has been restored: the user's place stays as it was.
TEST_F(StartupE2E, TerminationDuringStartUpKeepsTheStoredWindowPlace) {
    // Kept as one block of four lines, so the later search proves that the values, their order and
    // their being adjacent are all unchanged.
    const QByteArray place = "MainWindowLeft=123\nMainWindowTop=77\nMainWindowWidth=640\n"
                             "MainWindowHeight=480\n";
    // The signal lands right after steps the log announces: the first line, the command line
    // (before the device and the graph), and the video resolution (after the first frame,
    // before the window is put in place).
    for (const char* step :
         {" started. PID: ", "Command Line Parameters: ", "Video Resolution is "}) {
        // Written anew in each round, so that every step starts from the same stored place
        // whatever the round before saved.
        TempHome::writeAll(ini, "[ProgramSettings]\n" + place +
                                    "[DeviceSettings]\nDeviceName=Test Camera\n");
        // Without this the wait below would find the text of the previous round at once, and the
        // signal would come at the wrong moment.
        QFile::remove(log);
        Lumivo lumivo(home.path(), {QStringLiteral("log")});
        ASSERT_TRUE(Lumivo::waitForText(log, step));
        EXPECT_EQ(lumivo.terminate(), 0) << step;
        EXPECT_TRUE(TempHome::readAll(ini).contains(place)) << step << ":\n"
                                                            << TempHome::readAll(ini).toStdString();
    }
}

// Without automation the device dialog waits for a person; a logout or a kill must still end
// the program instead of leaving it hanging in the dialog.
TEST_F(StartupE2E, TerminationSignalClosesTheDeviceDialogAndEndsTheProgram) {
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        // With no settings there is no remembered device, so the dialog must open in each round.
        // The log goes too, or the wait below would match the round before.
        QFile::remove(ini);
        QFile::remove(log);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LUMIVO_AUTOMATION"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LUMIVO_TEST_DEVICES"), QStringLiteral("Test Camera"));
        env.insert(QStringLiteral("LUMIVO_HOME"), home.path());
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(LUMIVO_BINARY), {QStringLiteral("log")});
        // The last line before the device dialog; the signal is handled in the dialog's loop.
        ASSERT_TRUE(Lumivo::waitForText(log, "Command Line Parameters: log"));
        ::kill(static_cast<pid_t>(program.processId()), signalNumber);
        ASSERT_TRUE(program.waitForFinished(15000)) << "still waiting in the device dialog";
        // A signal left to its default action would end the process as a crash, so a normal exit
        // shows that the program handled it.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << signalNumber;
        EXPECT_EQ(program.exitCode(), 0) << signalNumber;
        EXPECT_FALSE(TempHome::readAll(ini).contains("DeviceName")) << "nothing chosen";
        EXPECT_FALSE(TempHome::readAll(log).contains("Program terminates"));
    }
}

} // namespace
