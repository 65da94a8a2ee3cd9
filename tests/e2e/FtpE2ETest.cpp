#include "common/TempHome.h"
#include "e2e/LumivoProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

    ScriptServer ftpServer(const QString& password) {
        return ScriptServer(QStringLiteral("ftp_server.py"),
                            {QStringLiteral("--dir"), serverDir.path(), QStringLiteral("--user"),
                             QStringLiteral("cam"), QStringLiteral("--password"), password});
    }
    // A picture every three seconds, each uploaded to `server`; imageSettings: more lines of
    // the [ImageSettings] section.
    void writeSettings(const QByteArray& server, const QByteArray& timeout = "20",
                       const QByteArray& imageSettings = {}) {
        TempHome::writeAll(
            ini, "[ImageSettings]\nAutoCaptureInterval=3\nAutoCaptureTimeUnit=seconds\n"
                 "Filename=shot[C]\nCounterEnd=999\nCounterDigits=3\n" +
                     imageSettings + "[FTPSettings]\nSendFTP=1\nFTPServer=" + server +
                     "\nFTPUsername=cam\nFTPPassword=" + kScrambledPassword +
                     "\nFTPTimeout=" + timeout + "\n[DeviceSettings]\nDeviceName=Test Camera\n");
    }
};

TEST_F(FtpE2E, CountdownPictureArrivesOnTheServerUnderItsFinalName) {
    ScriptServer server = ftpServer(QStringLiteral("s3cret-pw"));
    writeSettings(server.address());
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(Lumivo::waitForText(log, "DONE\r\n"));
    EXPECT_EQ(lumivo.terminate(), 0);

    const QByteArray text = TempHome::readAll(log);
    const QByteArray local = QFile::encodeName(images) + "/shot001.jpg";
    for (const QByteArray& line : QList<QByteArray>{
             "Trying connect to Server: cam@127.0.0.1", "127.0.0.1 connected",
             "Trying upload File - local: \"" + local + "\", remotefile: \".shot001.jpg\"",
             QByteArray("Rename: \".shot001.jpg\" to: \"shot001.jpg\""),
             QByteArray("Connection closed\r\n")})
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
    EXPECT_LT(text.indexOf("Connection closed"), text.indexOf("DONE"));
    EXPECT_FALSE(text.contains("s3cret-pw")) << "the password is never logged";
    EXPECT_EQ(text.count("[ERROR] "), text.count("[ERROR] COM1: ")) << "only the missing COM1";

    EXPECT_EQ(QDir(serverDir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("shot001.jpg")});
    const QByteArray picture = TempHome::readAll(QString::fromLocal8Bit(local));
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_EQ(TempHome::readAll(serverDir.filePath(QStringLiteral("shot001.jpg"))), picture);
    EXPECT_TRUE(TempHome::readAll(ini).contains(QByteArray("FTPPassword=") + kScrambledPassword));
}

TEST_F(FtpE2E, RefusedLoginIsLoggedAndTheCaptureStillEnds) {
    ScriptServer server = ftpServer(QStringLiteral("another-pw"));
    writeSettings(server.address());
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(Lumivo::waitForText(log, "DONE\r\n"));
    EXPECT_EQ(lumivo.terminate(), 0);

    const QByteArray text = TempHome::readAll(log);
    EXPECT_TRUE(text.contains("FTP Error: 530. Disconnect.")) << text.toStdString();
    EXPECT_LT(text.indexOf("FTP Error: 530"), text.indexOf("DONE"));
    EXPECT_TRUE(QDir(serverDir.path()).isEmpty());
    EXPECT_TRUE(QFile::exists(images + QStringLiteral("/shot001.jpg")))
        << "the local picture stays";
}

// Without a local copy the picture is deleted once the upload has ended, whether the upload
// worked or not, and the capture still completes.
TEST_F(FtpE2E, WithoutALocalCopyThePictureIsDeletedAfterTheUploadEvenAFailedOne) {
    const QByteArray local = QFile::encodeName(images) + "/shot001.jpg";
    const std::pair<const char*, QByteArray> cases[] = {
        {"another-pw", "FTP Error: 530. Disconnect.\r\n"},
        {"s3cret-pw", "Connection closed\r\n"},
    };
    for (const auto& [password, uploadEnd] : cases) {
        QFile::remove(log);
        ScriptServer server = ftpServer(QString::fromLatin1(password));
        writeSettings(server.address(), "20", "CaptureLocal=0\n");
        Lumivo lumivo(home.path(), {QStringLiteral("log")});
        ASSERT_TRUE(Lumivo::waitForText(log, "DONE\r\n")) << password;
        EXPECT_EQ(lumivo.terminate(), 0);

        const QByteArray text = TempHome::readAll(log);
        const qsizetype deleted = text.indexOf("Delete local tempfile: " + local + "\r\n");
        EXPECT_GE(deleted, 0) << text.toStdString();
        EXPECT_LT(text.indexOf(uploadEnd), deleted) << password << "\n" << text.toStdString();
        EXPECT_GE(text.indexOf(uploadEnd), 0) << password;
        EXPECT_LT(deleted, text.indexOf("DONE\r\n"));
        EXPECT_EQ(text.count("[ERROR] "), text.count("[ERROR] COM1: ")) << text.toStdString();
        EXPECT_FALSE(QFile::exists(QFile::decodeName(local))) << password;
    }
    const QByteArray uploaded =
        TempHome::readAll(serverDir.filePath(QStringLiteral("shot001.jpg")));
    EXPECT_TRUE(uploaded.startsWith("\xff\xd8") && uploaded.endsWith("\xff\xd9"))
        << "the successful upload sent the whole picture";
    EXPECT_EQ(QDir(serverDir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("shot001.jpg")});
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
    EXPECT_TRUE(TempHome::readAll(log).contains("Program terminates. PID: "))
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
