#include "common/PrivateNetwork.h"
#include "common/TempHome.h"
#include "e2e/LumivoProcess.h"
#include "e2e/TelnetTerminal.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>

namespace {

// A server script of tests/ftp on 127.0.0.1 and a free port, serving a fresh directory.
class ScriptServer {
public:
    explicit ScriptServer(const QString& script, const QStringList& args = {}) {
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral(FTP_SCRIPTS_DIR "/") + script} + args);
        while (process_.waitForReadyRead(20000)) {
            output_ += process_.readAllStandardOutput();
            if (const qsizetype at = output_.indexOf("PORT ");
                at >= 0 && output_.indexOf('\n', at) > at) {
                port_ = output_.mid(at + 5, output_.indexOf('\n', at) - at - 5).toInt();
                break;
            }
        }
        if (port_ == 0)
            ADD_FAILURE() << "the server script did not start: " << script.toStdString();
    }
    ~ScriptServer() {
        process_.kill();
        process_.waitForFinished();
    }
    QByteArray address() const { return "127.0.0.1:" + QByteArray::number(port_); }
    // Waits until the server has printed `line` (one of its report lines).
    bool waitFor(const QByteArray& line) {
        while (!output_.contains(line + '\n')) {
            if (!process_.waitForReadyRead(20000))
                return false;
            output_ += process_.readAllStandardOutput();
        }
        return true;
    }

private:
    QProcess process_;
    QByteArray output_;
    int port_ = 0;
};

// The password "s3cret-pw" as the settings file stores it (scrambled with the built-in key).
constexpr char kScrambledPassword[] = "2245371F2906751239";

class FtpE2E : public ::testing::Test {
protected:
    TempHome home;
    QString ini = home.file(QStringLiteral("lumivo.ini"));
    QString log = home.file(QStringLiteral("lumivo.log"));
    QString images = home.file(QStringLiteral("Images"));
    QTemporaryDir serverDir;
    // Seconds between countdown pictures; 0: none.
    QByteArray interval = "3";

    ScriptServer ftpServer(const QString& password) {
        return ScriptServer(QStringLiteral("ftp_server.py"),
                            {QStringLiteral("--dir"), serverDir.path(), QStringLiteral("--user"),
                             QStringLiteral("cam"), QStringLiteral("--password"), password});
    }
    // A picture every three seconds, each uploaded to `server`; imageSettings and ftpSettings:
    // more lines of the [ImageSettings] and [FTPSettings] sections.
    void writeSettings(const QByteArray& server, const QByteArray& timeout = "20",
                       const QByteArray& imageSettings = {}, const QByteArray& ftpSettings = {}) {
        TempHome::writeAll(ini, "[ImageSettings]\nAutoCaptureInterval=" + interval +
                                    "\nAutoCaptureTimeUnit=seconds\n"
                                    "Filename=shot[C]\nCounterEnd=999\nCounterDigits=3\n" +
                                    imageSettings +
                                    "[FTPSettings]\nSendFTP=1\nFTPServer=" + server +
                                    "\nFTPUsername=cam\nFTPPassword=" + kScrambledPassword +
                                    "\nFTPTimeout=" + timeout + "\n" + ftpSettings +
                                    "[DeviceSettings]\nDeviceName=Test Camera\n");
    }
};

TEST_F(FtpE2E, CountdownPictureArrivesOnTheServerUnderItsFinalName) {
    ScriptServer server = ftpServer(QStringLiteral("s3cret-pw"));
    writeSettings(server.address());
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(Lumivo::waitForText(log, "Connection closed\r\n"));
    EXPECT_EQ(lumivo.terminate(), 0);

    const QByteArray text = TempHome::readAll(log);
    const QByteArray local = QFile::encodeName(images) + "/shot001.jpg";
    for (const QByteArray& line : QList<QByteArray>{
             "Trying connect to Server: cam@127.0.0.1", "127.0.0.1 connected",
             "Trying upload File - local: \"" + local + "\", remotefile: \".shot001.jpg\"",
             QByteArray("Rename: \".shot001.jpg\" to: \"shot001.jpg\""),
             QByteArray("Connection closed\r\n")})
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
    // The capture waits for its upload: every upload line comes before its "DONE".
    const qsizetype done = text.indexOf("DONE");
    qsizetype previous = text.indexOf("Save: " + local);
    for (const QByteArray& line : QList<QByteArray>{
             "Trying connect to Server: ", "Rename: ", "Connection closed\r\n", "DONE"}) {
        const qsizetype at = text.indexOf(line, previous);
        EXPECT_GT(at, previous) << line.toStdString() << "\n" << text.toStdString();
        previous = at;
    }
    EXPECT_EQ(done, previous);
    EXPECT_FALSE(text.contains("==================== Outbox")) << "nothing left for later";
    EXPECT_FALSE(text.contains("s3cret-pw")) << "the password is never logged";
    EXPECT_EQ(text.count("[ERROR] "), text.count("[ERROR] COM1: ")) << "only the missing COM1";

    EXPECT_EQ(QDir(serverDir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("shot001.jpg")});
    const QByteArray picture = TempHome::readAll(QString::fromLocal8Bit(local));
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_EQ(TempHome::readAll(serverDir.filePath(QStringLiteral("shot001.jpg"))), picture);
    EXPECT_TRUE(TempHome::readAll(ini).contains(QByteArray("FTPPassword=") + kScrambledPassword));
}

// An operator's telnet capture answers once the picture is on the server: the reply follows the
// upload lines and the capture's "DONE".
TEST_F(FtpE2E, TelnetCaptureRepliesAfterTheUpload) {
    // A server slow to greet: a reply sent before the upload would come long before its lines.
    ScriptServer server(QStringLiteral("ftp_server.py"),
                        {QStringLiteral("--dir"), serverDir.path(), QStringLiteral("--user"),
                         QStringLiteral("cam"), QStringLiteral("--password"),
                         QStringLiteral("s3cret-pw"), QStringLiteral("--welcome-delay"),
                         QStringLiteral("1")});
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 telnetPort = probe.serverPort();
    probe.close();
    interval = "0";
    writeSettings(server.address(), "20", {},
                  QByteArray("[Telnet]\nAllowTelnet=1\nTelnetUser=op\nTelnetPassword=") +
                      kScrambledPassword + "\nTelnetPort=" + QByteArray::number(telnetPort) + "\n");
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(lumivo.waitUntilRunning()) << lumivo.standardError().constData();

    TelnetClient telnet(telnetPort);
    ASSERT_TRUE(telnet.logIn("op", "s3cret-pw")) << telnet.screen().data();
    telnet.type("capture");
    ASSERT_TRUE(telnet.waitFor("Image captured")) << telnet.screen().data();
    const QByteArray text = TempHome::readAll(log);
    const qsizetype closed = text.indexOf("Connection closed\r\n");
    ASSERT_GE(closed, 0) << "the reply came before the upload\n" << text.toStdString();
    EXPECT_LT(closed, text.indexOf("DONE\r\n"));
    EXPECT_TRUE(QFile::exists(serverDir.filePath(QStringLiteral("shot001.jpg"))));
    telnet.type("exit");
    EXPECT_EQ(lumivo.terminate(), 0);
}

TEST_F(FtpE2E, RefusedLoginIsLoggedAndTheCaptureStillEnds) {
    ScriptServer server = ftpServer(QStringLiteral("another-pw"));
    writeSettings(server.address());
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(Lumivo::waitForText(log, "Outbox: 1 uploads queued"));
    EXPECT_EQ(lumivo.terminate(), 0);

    const QByteArray text = TempHome::readAll(log);
    EXPECT_TRUE(text.contains("FTP Error: 530. Disconnect.")) << text.toStdString();
    EXPECT_GT(text.indexOf("DONE"), text.indexOf("FTP Error: 530")) << "inside the capture";
    EXPECT_GT(text.indexOf("DONE"), text.indexOf("Outbox: 1 uploads queued"));
    EXPECT_TRUE(QDir(serverDir.path()).isEmpty());
    EXPECT_TRUE(QFile::exists(images + QStringLiteral("/shot001.jpg")))
        << "the local picture stays";
}

// Without a local copy a picture is deleted only once the server has it: a refused upload
// keeps it queued across the end of the program, and the next run delivers and then deletes it.
TEST_F(FtpE2E, WithoutALocalCopyThePictureIsDeletedOnlyOnceTheServerHasIt) {
    const QByteArray local = QFile::encodeName(images) + "/shot001.jpg";
    {
        ScriptServer server = ftpServer(QStringLiteral("another-pw"));
        writeSettings(server.address(), "20", "CaptureLocal=0\nKeepCRFlag=1\n");
        Lumivo lumivo(home.path(), {QStringLiteral("log")});
        ASSERT_TRUE(Lumivo::waitForText(log, "Outbox: 1 uploads queued"));
        EXPECT_EQ(lumivo.terminate(), 0);
        const QByteArray text = TempHome::readAll(log);
        EXPECT_TRUE(text.contains("FTP Error: 530. Disconnect.\r\n")) << text.toStdString();
        EXPECT_FALSE(text.contains("Delete local tempfile: " + local)) << text.toStdString();
        EXPECT_TRUE(QFile::exists(QFile::decodeName(local)));
    }
    QFile::remove(log);
    ScriptServer server = ftpServer(QStringLiteral("s3cret-pw"));
    writeSettings(server.address(), "20", "CaptureLocal=0\nKeepCRFlag=1\n");
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(Lumivo::waitForText(log, "Delete local tempfile: " + local + "\r\n"))
        << TempHome::readAll(log).toStdString();
    EXPECT_EQ(lumivo.terminate(), 0);
    const QByteArray text = TempHome::readAll(log);
    EXPECT_TRUE(text.contains("Outbox: 1 uploads queued from an earlier run"))
        << text.toStdString();
    // The queued picture goes in a block of its own, before any capture of this run.
    const qsizetype block = text.indexOf("==================== Outbox ====================");
    EXPECT_GE(block, 0) << text.toStdString();
    EXPECT_LT(block, text.indexOf("Trying connect to Server: "));
    EXPECT_LT(text.indexOf("Connection closed\r\n"),
              text.indexOf("Delete local tempfile: " + local));
    EXPECT_FALSE(QFile::exists(QFile::decodeName(local)));
    const QByteArray uploaded =
        TempHome::readAll(serverDir.filePath(QStringLiteral("shot001.jpg")));
    EXPECT_TRUE(uploaded.startsWith("\xff\xd8") && uploaded.endsWith("\xff\xd9"))
        << "the whole picture reached the server";
}

// The log of the nth upload: from its "Trying connect to Server: " to the next one's.
QByteArray upload(const QByteArray& log, int n) {
    const QByteArray start = "Trying connect to Server: ";
    qsizetype from = -1;
    for (int i = 0; i < n; ++i)
        from = log.indexOf(start, from + 1);
    if (from < 0)
        return {};
    const qsizetype next = log.indexOf(start, from + 1);
    return log.mid(from, next < 0 ? -1 : next - from);
}

// Each way an upload can fail, through whole captures of the running program: the failure is
// logged, the picture stays queued and on disk, the next capture runs and uploads where the
// server has recovered by then, and that success sends the queued picture at once.
struct UploadFault {
    const char* name;
    const char* script;     // the server; nullptr: a port nobody listens on
    const char* fault;      // --fault of ftp_server.py
    QByteArray ftpSettings; // more [FTPSettings] lines
    QByteArray timeout;
    QList<QByteArray> expected; // in the first capture's log, before its "DONE"
    bool nextUploads;           // the second capture's picture reaches the server
};

class FtpFaultE2E : public FtpE2E, public ::testing::WithParamInterface<UploadFault> {};

TEST_P(FtpFaultE2E, FailedUploadStillEndsTheCaptureAndTheNextCaptureRuns) {
    const UploadFault& c = GetParam();
    std::optional<ScriptServer> server;
    QByteArray address;
    if (c.script) {
        QStringList args{QStringLiteral("--dir"),      serverDir.path(),
                         QStringLiteral("--user"),     QStringLiteral("cam"),
                         QStringLiteral("--password"), QStringLiteral("s3cret-pw")};
        if (c.fault)
            args << QStringLiteral("--fault") << QString::fromLatin1(c.fault);
        server.emplace(QString::fromLatin1(c.script), args);
        address = server->address();
    } else {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        address = "127.0.0.1:" + QByteArray::number(probe.serverPort());
    }
    writeSettings(address, c.timeout, {}, c.ftpSettings);
    Lumivo lumivo(home.path(), {QStringLiteral("log")});

    ASSERT_TRUE(Lumivo::waitForCount(log, "Outbox: 1 uploads queued", 1))
        << TempHome::readAll(log).toStdString();
    ASSERT_TRUE(Lumivo::waitForCount(log, "DONE", 1)) << TempHome::readAll(log).toStdString();
    const QByteArray first = upload(TempHome::readAll(log), 1);
    for (const QByteArray& line : c.expected)
        EXPECT_TRUE(first.contains(line)) << line.toStdString() << "\n" << first.toStdString();
    // The failure belongs to the first capture, which holds its lock until the upload ended:
    // no other capture starts in between.
    const QByteArray firstCapture =
        TempHome::readAll(log).left(TempHome::readAll(log).indexOf("DONE"));
    EXPECT_EQ(firstCapture.count("==================== Capture ===================="), 1);
    for (const QByteArray& line : c.expected)
        EXPECT_TRUE(firstCapture.contains(line)) << line.toStdString() << "\n"
                                                 << firstCapture.toStdString();
    EXPECT_TRUE(firstCapture.contains("Outbox: 1 uploads queued")) << firstCapture.toStdString();
    EXPECT_FALSE(first.contains("Connection closed\r\n")) << first.toStdString();
    EXPECT_TRUE(QFile::exists(images + QStringLiteral("/shot001.jpg")));
    EXPECT_FALSE(QFile::exists(serverDir.filePath(QStringLiteral("shot001.jpg"))));
    // The missing directory appears, as an administrator would make it.
    if (c.ftpSettings.contains("FTPPath=nope")) {
        ASSERT_TRUE(QDir(serverDir.path()).mkdir(QStringLiteral("nope")));
    }

    if (c.nextUploads)
        ASSERT_TRUE(Lumivo::waitForCount(log, "Outbox: every queued upload delivered", 1))
            << TempHome::readAll(log).toStdString();
    else
        ASSERT_TRUE(Lumivo::waitForCount(log, "Outbox: 2 uploads queued", 1))
            << TempHome::readAll(log).toStdString();
    EXPECT_EQ(lumivo.terminate(), 0);
    const QByteArray second = upload(TempHome::readAll(log), 2);
    EXPECT_TRUE(QFile::exists(images + QStringLiteral("/shot002.jpg")));
    if (c.nextUploads) {
        EXPECT_TRUE(second.contains("Connection closed\r\n")) << second.toStdString();
        const QString remote = c.ftpSettings.contains("FTPPath=nope")
                                   ? serverDir.filePath(QStringLiteral("nope"))
                                   : serverDir.path();
        for (const QString& name : {QStringLiteral("shot001.jpg"), QStringLiteral("shot002.jpg")})
            EXPECT_EQ(TempHome::readAll(remote + u'/' + name),
                      TempHome::readAll(images + u'/' + name))
                << name.toStdString() << " (the queued one goes with the next success)";
    } else {
        for (const QByteArray& line : c.expected) {
            EXPECT_TRUE(second.contains(line)) << line.toStdString() << "\n"
                                               << second.toStdString();
        }
    }
    EXPECT_FALSE(TempHome::readAll(log).contains("s3cret-pw"));
}

INSTANTIATE_TEST_SUITE_P(Faults, FtpFaultE2E,
                         ::testing::Values(UploadFault{"MissingDirectory",
                                                       "ftp_server.py",
                                                       nullptr,
                                                       "FTPPath=nope\n",
                                                       "20",
                                                       {"ResponseInfo: 550 ", "Disconnect\r\n"},
                                                       true},
                                           UploadFault{"ConnectionRefused",
                                                       nullptr,
                                                       nullptr,
                                                       {},
                                                       "20",
                                                       {"[ERROR] Couldn't connect to server"},
                                                       false},
                                           UploadFault{"ServerStopsAnswering",
                                                       "silent_server.py",
                                                       nullptr,
                                                       {},
                                                       "2",
                                                       {"[ERROR] Timeout was reached"},
                                                       false},
                                           UploadFault{"ConnectionDroppedDuringStore",
                                                       "ftp_server.py",
                                                       "drop",
                                                       {},
                                                       "20",
                                                       {"Trying upload File - local: ", "[ERROR] "},
                                                       true},
                                           UploadFault{"ServerOutOfSpace",
                                                       "ftp_server.py",
                                                       "full",
                                                       {},
                                                       "20",
                                                       {"FTP Error: 552. Disconnect.\r\n"},
                                                       true}),
                         [](const ::testing::TestParamInfo<UploadFault>& info) {
                             return std::string(info.param.name);
                         });

// The name cannot be resolved. The program runs in a private network namespace with nothing
// but its own loopback, so no name query can leave the machine.
TEST_F(FtpE2E, UnresolvableHostFailsTheUploadAndTheCapturesGoOn) {
    if (!PrivateNetwork::available())
        GTEST_SKIP() << "this machine allows no private network namespace (unshare -rn)";
    writeSettings("camera.invalid:2121");
    Lumivo lumivo(home.path(), {QStringLiteral("log")}, QStringLiteral("Test Camera"),
                  {QStringLiteral("unshare"), QStringLiteral("-rn")});

    ASSERT_TRUE(Lumivo::waitForCount(log, "Outbox: 2 uploads queued", 1))
        << TempHome::readAll(log).toStdString();
    EXPECT_EQ(lumivo.terminate(), 0);
    const QByteArray text = TempHome::readAll(log);
    for (int n : {1, 2}) {
        const QByteArray part = upload(text, n);
        EXPECT_TRUE(part.contains("Trying connect to Server: cam@camera.invalid:2121"));
        EXPECT_TRUE(part.contains("[ERROR] Couldn't resolve host name")) << part.toStdString();
    }
    EXPECT_TRUE(QFile::exists(images + QStringLiteral("/shot002.jpg")));
}

TEST_F(FtpE2E, TerminationSignalDuringAnUploadEndsTheProgramAndKeepsTheSettings) {
    ScriptServer server(QStringLiteral("silent_server.py"));
    writeSettings(server.address(), "90");
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(server.waitFor("CONNECT"));
    ASSERT_TRUE(Lumivo::waitForText(log, "Trying connect to Server: "));
    const QByteArray iniDuringUpload = TempHome::readAll(ini);

    const int exitCode = lumivo.terminate();
    const QByteArray err = lumivo.standardError();
    EXPECT_FALSE(lumivo.running())
        << "still running after the termination signal; stderr: " << err.toStdString();
    EXPECT_TRUE(exitCode == 0 || exitCode == 1) << exitCode << " " << err.toStdString();
    // The cancelled upload and its capture write nothing after the run's last line.
    const QList<QByteArray> lines = TempHome::readAll(log).trimmed().split('\n');
    EXPECT_TRUE(lines.last().contains("Program terminates. PID: "))
        << TempHome::readAll(log).toStdString();
    const QByteArray after = TempHome::readAll(ini);
    for (const char* section : {"[ProgramSettings]", "[ImageSettings]", "[COMSettings]",
                                "[FTPSettings]", "[Telnet]", "[ImageFilter]", "[DeviceSettings]"})
        EXPECT_TRUE(after.contains(section)) << section;
    EXPECT_TRUE(after.contains(QByteArray("FTPPassword=") + kScrambledPassword));
    EXPECT_TRUE(after.contains("FTPServer=" + server.address() + "\n"));
    EXPECT_EQ(after.size(), iniDuringUpload.size()) << "only the window place may change";
}

} // namespace
