/*
 * Tests the serial trigger against a fake port, so that each receive event and CTS change is under
 * the test's control and takes effect at once. A capture can come from a matching line of text or,
 * with CTS_Capture on, from a rising CTS line. Independently, statusTick polls CTS, tells whether
 * the countdown may run and refreshes the panel text. The trigger shares the settings object with
 * the tests, which change it between calls and expect the new values to apply.
 */
#include "triggers/SerialTrigger.h"
#include "common/LogMessages.h"
#include "log/LogList.h"
#include "log/Logger.h"
#include "settings/SettingsStore.h"
#include "triggers/SerialPortFake.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using Gate = SerialTrigger::CountdownGate;

class SerialTriggerTest : public ::testing::Test {
protected:
    Settings s = SettingsStore::defaults(QString()); // COM1, 9600,N,8,1, "capture"
    SettableClock clock{QDateTime(QDate(2024, 1, 31), QTime(14, 5, 9))};
    LogList list;
    Logger log{list, clock, Logger::Options{QString(), false, RegionalFormat{}, [] {}}};
    // Port, trigger and spy are declared in the order they need each other: the trigger is built
    // from the port and the spy from the trigger.
    SerialPortFake port;
    SerialTrigger trigger{s, log, clock, port};
    QSignalSpy captures{&trigger, &SerialTrigger::captureRequested};

    // The logged messages without their time stamps.
    QStringList messages() const { return logMessages(list); }
};

TEST_F(SerialTriggerTest, OpenComPortTakesTheCurrentSettingsAndHandshakesForEitherCtsOption) {
    struct Case {
        int ctsCapture, ctsAutoCapture;
        SerialPort::Handshaking handshaking;
    };
    const Case cases[] = {{0, 0, SerialPort::Handshaking::None},
                          {1, 0, SerialPort::Handshaking::RtsCts},
                          {0, 1, SerialPort::Handshaking::RtsCts}};
    // Set after the trigger was built; opening has to pick these up.
    s.PortNumber = 3;
    s.PortSpeed = 19200;
    s.Parity = QStringLiteral("E");
    s.DataBits = 7;
    s.StopBits = 2;
    QSignalSpy cleared(&trigger, &SerialTrigger::statusLineCleared);
    for (const Case& c : cases) {
        s.CTS_Capture = c.ctsCapture;
        s.CTS_AutoCapture = c.ctsAutoCapture;
        trigger.OpenComPort();
        EXPECT_TRUE(port.isOpen());
        EXPECT_EQ(port.portNumber(), 3);
        EXPECT_EQ(port.lineSettings().speed, 19200);
        EXPECT_EQ(port.lineSettings().parity, QStringLiteral("E"));
        EXPECT_EQ(port.lineSettings().dataBits, 7);
        EXPECT_EQ(port.lineSettings().stopBits, 2);
        EXPECT_EQ(port.handshaking(), c.handshaking) << c.ctsCapture << c.ctsAutoCapture;
    }
    // Three cases make three calls. An open port is closed and opened again, its old input is
    // cleared and the status line is reset each time.
    EXPECT_EQ(port.opens(), 3) << "each call reopens";
    EXPECT_EQ(port.clears(), 3);
    EXPECT_EQ(cleared.count(), 3);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(SerialTriggerTest, OpenFailuresAreLoggedAndTheProgramGoesOn) {
    port.refuseSettings({QStringLiteral("Data bits 7 refused (Invalid argument)")});
    trigger.OpenComPort();
    EXPECT_TRUE(port.isOpen()) << "a refused value is not fatal";
    EXPECT_EQ(messages(), QStringList{"[ERROR] COM1: Data bits 7 refused (Invalid argument)"});

    port.close();
    s.PortNumber = 4;
    // The failure is thrown before the refused values set above could be returned, so it is the
    // one new message.
    port.failOpenWith(QStringLiteral("No such file or directory"));
    QSignalSpy cleared(&trigger, &SerialTrigger::statusLineCleared);
    trigger.OpenComPort();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(messages().last(), QStringLiteral("[ERROR] COM4: No such file or directory"));
    // The status line is cleared after a successful open only, so what it shows survives a
    // failure.
    EXPECT_EQ(cleared.count(), 0);
    EXPECT_EQ(trigger.statusTick(), Gate::NotGated);
}

TEST_F(SerialTriggerTest, PortThatStaysOpenAfterCloseRaisesTheAlertAndIsNotReopened) {
    trigger.OpenComPort();
    // Set after the first open. The second call tries to close, finds the port still open, raises
    // the alert and stops, so the count of opens stays at 1.
    port.refuseClose();
    QSignalSpy alerts(&trigger, &SerialTrigger::alert);
    trigger.OpenComPort();
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts.first().first().toString(), QStringLiteral("COM1 already open."));
    EXPECT_EQ(port.opens(), 1);
}

TEST_F(SerialTriggerTest, CaptureStringRulesPerReceiveEvent) {
    struct Case {
        const char* name;
        QList<QByteArray> events;
        int captures;
    };
    const QByteArray block256(256, 'a');
    // An event is added to the buffer; if that makes 256 characters or more, everything is
    // dropped, the new text included. Otherwise a buffer ending in CR is judged: CR and LF are
    // removed, blanks trimmed, and the rest compared exactly. With 247 blanks, "capture" and the
    // CR make 255 and match; with 248 they make 256 and are lost. In the overflow case 250 + 8 =
    // 258 is dropped, and the second "capture\r" then matches alone.
    const Case cases[] = {
        {"one piece", {"capture\r"}, 1},
        {"three pieces", {"cap", "tu", "re\r"}, 1},
        {"spaces around", {"  capture  \r"}, 1},
        {"capital C", {"Capture\r"}, 0},
        {"only blanks are trimmed", {"\tcapture\r"}, 0},
        {"CR LF waits", {"capture\r\n"}, 0},
        {"CR LF kept until the next CR", {"capture\r\n", "\r"}, 1},
        {"lone CR first stays and is removed", {"\r", "capture\r"}, 1},
        {"inner CR and LF removed", {"cap\r\nture\r"}, 1},
        {"two lines in one event are joined", {"capture\rcapture\r"}, 0},
        {"256 without CR empties the buffer", {block256, "capture\r"}, 1},
        {"255 with the CR are kept", {QByteArray(247, ' ') + "capture\r"}, 1},
        {"256 with the CR are dropped", {QByteArray(248, ' ') + "capture\r"}, 0},
        {"overflow drops the new text too", {QByteArray(250, 'a'), "capture\r", "capture\r"}, 1},
        {"a matched line empties the buffer", {"capture\r", "capture\r"}, 2},
        {"an unmatched line empties it too", {"x\r", "capture\r"}, 1},
    };
    for (const Case& c : cases) {
        // A port and trigger of its own for each case, as leftover text would change the next
        // result.
        SerialPortFake fresh;
        SerialTrigger t(s, log, clock, fresh);
        QSignalSpy spy(&t, &SerialTrigger::captureRequested);
        t.OpenComPort();
        for (const QByteArray& e : c.events)
            fresh.receive(e);
        EXPECT_EQ(spy.count(), c.captures) << c.name;
        // The clock stands still, so two captures give the same answer twice, and none leaves
        // nothing written.
        EXPECT_EQ(fresh.written(),
                  QByteArray("Capture: 2024-01-31_14-05-09\r").repeated(c.captures))
            << c.name;
    }
}

TEST_F(SerialTriggerTest, CaptureStringSettingsAtTheEdges) {
    trigger.OpenComPort();
    // The buffer holds at most 255 characters, so a setting of 256 cannot be reached, whether in
    // one event (257 with the CR) or in two (128 + 129 = 257). Both attempts overflow and leave
    // the buffer empty for the steps below.
    s.CaptureString = QString(256, u'a');
    port.receive(QByteArray(256, 'a') + '\r');
    port.receive(QByteArray(128, 'a'));
    port.receive(QByteArray(128, 'a') + '\r');
    EXPECT_EQ(captures.count(), 0) << "longer than the buffer: never matches";

    s.CaptureString.clear();
    port.receive("\r");
    EXPECT_EQ(captures.count(), 0) << "a lone CR is no line";
    // The lone CR is still in the buffer, which now holds CR, blank, CR. Without the CRs and the
    // blank nothing is left, and that equals the empty setting.
    port.receive(" \r");
    EXPECT_EQ(captures.count(), 1) << "an empty setting matches an empty line";
}

TEST_F(SerialTriggerTest, RisingCtsCapturesOnlyWithCtsCaptureAndAnEnabledButton) {
    s.CTS_Capture = 1;
    trigger.OpenComPort();
    port.setCts(true);
    EXPECT_EQ(captures.count(), 1);
    EXPECT_EQ(messages(), QStringList{"Capture Signal received on COM1"});
    port.setCts(false);
    EXPECT_EQ(captures.count(), 1) << "a change to low does nothing";

    // A rise while disabled is not kept for later: enabling again brings no capture. The line goes
    // back to low first, so that a later setCts(true) is a real change.
    trigger.setCaptureEnabled(false);
    port.setCts(true);
    port.setCts(false);
    EXPECT_EQ(captures.count(), 1) << "no trigger while a capture runs";
    trigger.setCaptureEnabled(true);

    port.receive("capture\r");
    EXPECT_EQ(port.reads(), 0) << "characters are not read with CTS_Capture on";
    EXPECT_EQ(captures.count(), 1);

    // The option is looked up when the line changes, without reopening the port. The rise is then
    // not logged either.
    s.CTS_Capture = 0;
    port.setCts(true);
    EXPECT_EQ(captures.count(), 1) << "CTS triggers nothing with CTS_Capture off";
    EXPECT_EQ(messages().size(), 1);
}

TEST_F(SerialTriggerTest, CtsGateFollowsTheLineAndLogsEachChangeOnce) {
    s.CTS_AutoCapture = 1;
    s.AutoCaptureInterval = 5;
    trigger.OpenComPort();
    struct Step {
        bool cts;
        Gate gate;
        const char* panel;
        const char* logged; // nullptr: no new line
    };
    const Step steps[] = {
        {false, Gate::Hold, "", nullptr}, // LastCTS starts false: low at start is not reported
        {true, Gate::MayRun, "COM1, CTS is HIGH.", "CTS on COM1 changes to HIGH."},
        {true, Gate::MayRun, "COM1, CTS is HIGH.", nullptr},
        {false, Gate::Hold, "COM1, CTS is LOW.", "CTS on COM1 changes to LOW."},
        {false, Gate::Hold, "COM1, CTS is LOW.", nullptr},
        {true, Gate::MayRun, "COM1, CTS is HIGH.", "CTS on COM1 changes to HIGH."},
    };
    for (const Step& st : steps) {
        // With CTS_Capture left off, the change itself does nothing visible; the trigger notices
        // it in statusTick.
        port.setCts(st.cts);
        // Taken after the line was set, so the difference is what statusTick alone has logged.
        const qsizetype before = list.lines().size();
        EXPECT_EQ(trigger.statusTick(), st.gate);
        EXPECT_EQ(trigger.portPanel(), QString::fromLatin1(st.panel));
        if (st.logged) {
            ASSERT_EQ(list.lines().size(), before + 1);
            EXPECT_EQ(messages().last(), QString::fromLatin1(st.logged));
        } else {
            EXPECT_EQ(list.lines().size(), before) << st.panel;
        }
    }
    EXPECT_EQ(captures.count(), 0) << "the gate alone never captures";

    // The fake's line is still high from the last step, but a closed port does not report it, so
    // the gate sees a change to low and logs it.
    trigger.close();
    EXPECT_EQ(trigger.statusTick(), Gate::Hold) << "a closed port reads as CTS low";
    EXPECT_EQ(messages().last(), QStringLiteral("CTS on COM1 changes to LOW."));
}

TEST_F(SerialTriggerTest, PanelShowsThePortWithoutTheGate) {
    struct Case {
        int port, speed, dataBits;
        const char* parity;
        int stopBits, ctsCapture;
        const char* panel;
    };
    // Parity stands between data bits and stop bits. With CTS_Capture on, the line settings give
    // way to "CTS", since characters are not read then.
    const Case cases[] = {
        {1, 9600, 8, "N", 1, 0, "COM1,9600,8,N,1"},
        {3, 115200, 7, "E", 2, 0, "COM3,115200,7,E,2"},
        {2, 9600, 8, "N", 1, 1, "COM2,CTS"},
    };
    for (const Case& c : cases) {
        s.PortNumber = c.port;
        s.PortSpeed = c.speed;
        s.DataBits = c.dataBits;
        s.Parity = QString::fromLatin1(c.parity);
        s.StopBits = c.stopBits;
        s.CTS_Capture = c.ctsCapture;
        // The panel text is refreshed by statusTick, so it has to run before the check. The port
        // is never opened here: the text comes from the settings alone.
        EXPECT_EQ(trigger.statusTick(), Gate::NotGated);
        EXPECT_EQ(trigger.portPanel(), QString::fromLatin1(c.panel));
    }
}

} // namespace
