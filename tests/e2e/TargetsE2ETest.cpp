#include "capture/UploadCredentials.h"
#include "common/ListeningProcess.h"
#include "common/TempHome.h"
#include "e2e/LumivoProcess.h"
#include "settings/IniText.h"
#include "targets/SshServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A station that takes a picture every three seconds and sends it to `ftpSettings`' targets.
void writeStation(const QString& ini, const QByteArray& ftpSettings) {
    TempHome::writeAll(ini, "[ImageSettings]\nAutoCaptureInterval=3\nAutoCaptureTimeUnit=seconds\n"
                            "Filename=shot[C]\nCounterEnd=999\nCounterDigits=3\n"
                            "[FTPSettings]\nSendFTP=1\nFTPTimeout=20\n" +
                                ftpSettings + "[DeviceSettings]\nDeviceName=Test Camera\n");
}

// The key in <data dir>/sftp_key is the whole login: no password list is needed, and the picture
// arrives inside its capture.
TEST(TargetsE2E, SftpKeyLoginWithoutAnyPassword) {
    if (!SshServer::canRun())
        GTEST_SKIP() << "sshd as a test server needs root (it makes its test accounts)";
    TempHome home;
    SshServer::run(QStringLiteral("ssh-keygen"),
                   {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                    QStringLiteral("-N"), QString(), QStringLiteral("-f"),
                    home.file(QStringLiteral("sftp_key"))});
    SshServer server(TempHome::readAll(home.file(QStringLiteral("sftp_key.pub"))));
    TempHome::writeAll(home.file(QStringLiteral("known_hosts")), server.knownHostsLine());
    const QString folder = server.writableFolder(QStringLiteral("up"));
    writeStation(home.file(QStringLiteral("lumivo.ini")),
                 "FTPServer=sftp://127.0.0.1:" + QByteArray::number(server.port()) +
                     "\nFTPUsername=" + SshServer::keyUser().toUtf8() +
                     "\nFTPPassword=\nFTPPath=" + QFile::encodeName(folder) + "\n");
    const QString log = home.file(QStringLiteral("lumivo.log"));
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(Lumivo::waitForText(log, "DONE\r\n", 30000)) << TempHome::readAll(log).constData();
    EXPECT_EQ(lumivo.terminate(), 0);

    const QByteArray text = TempHome::readAll(log);
    const qsizetype closed = text.indexOf("Connection closed\r\n");
    ASSERT_GE(closed, 0) << text.constData();
    EXPECT_LT(closed, text.indexOf("DONE\r\n"));
    EXPECT_FALSE(text.contains("[ERROR] Uploads are on")) << text.constData();
    EXPECT_EQ(TempHome::readAll(folder + QStringLiteral("/shot001.jpg")),
              TempHome::readAll(home.file(QStringLiteral("Images/shot001.jpg"))));
}

// A secret with "+" in it cannot be given in the password list (the list is split there): the
// station says so once, and the login given in <data dir>/credentials reaches the store whole.
TEST(TargetsE2E, AnS3SecretWithAPlusGoesThroughTheCredentialsFile) {
    if (!QFile::exists(QStringLiteral(S3RVER)))
        GTEST_SKIP() << "s3rver is not installed (scripts/install-deps.sh)";
    const QString access = QStringLiteral("S3RVER");
    const QString secret = QStringLiteral("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY");
    QTemporaryDir storeDir;
    ListeningProcess store(
        QStringLiteral(S3RVER),
        {QStringLiteral("-a"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
         QStringLiteral("0"), QStringLiteral("-d"), storeDir.path(),
         QStringLiteral("--configure-bucket"), QStringLiteral("pics")},
        QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)")));
    ListeningProcess proxy(QStringLiteral("/usr/bin/python3"),
                           {QStringLiteral(TARGETS_SCRIPTS_DIR "/s3_signing_proxy.py"),
                            QStringLiteral("--upstream-port"), QString::number(store.port()),
                            QStringLiteral("--access"), access, QStringLiteral("--secret"), secret,
                            QStringLiteral("--region"), QStringLiteral("us-east-1")},
                           QRegularExpression(QStringLiteral("^PORT (\\d+)$")));

    TempHome home;
    const QByteArray entry = "s3+http://127.0.0.1:" + QByteArray::number(proxy.port()) + "/pics";
    const QString ini = home.file(QStringLiteral("lumivo.ini"));
    const QString log = home.file(QStringLiteral("lumivo.log"));
    // First the list as a user would write it, the secret cut at its "+".
    writeStation(ini, "FTPServer=" + entry + "\nFTPUsername=S3RVER\nFTPPassword=" +
                          IniText::ScrambleText(secret, IniText::scrambleKey(), true).toLatin1() +
                          "\n");
    {
        Lumivo lumivo(home.path(), {QStringLiteral("log")});
        ASSERT_TRUE(lumivo.waitUntilRunning()) << lumivo.standardError().constData();
        EXPECT_EQ(lumivo.terminate(), 0);
    }
    const QByteArray first = TempHome::readAll(log);
    EXPECT_EQ(first.count("[ERROR] FTPUsername has 1 and FTPPassword 2 entries for 1 servers"), 1)
        << first.constData();
    EXPECT_TRUE(first.contains(QFile::encodeName(home.file(QStringLiteral("credentials")))));

    QFile::remove(log);
    writeStation(ini, "FTPServer=" + entry + "\nFTPUsername=\nFTPPassword=\n");
    ASSERT_FALSE(
        UploadCredentials(home.file(QStringLiteral("credentials"))).store(1, {access, secret}));
    Lumivo lumivo(home.path(), {QStringLiteral("log")});
    ASSERT_TRUE(Lumivo::waitForText(log, "DONE\r\n", 30000)) << TempHome::readAll(log).constData();
    EXPECT_EQ(lumivo.terminate(), 0);
    const QByteArray text = TempHome::readAll(log);
    EXPECT_EQ(text.count("[ERROR] "), text.count("[ERROR] COM1: ")) << text.constData();
    EXPECT_FALSE(text.contains(secret.toUtf8()));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !proxy.lines().filter(QStringLiteral("SIG ")).isEmpty(); }, 10000));
    EXPECT_EQ(proxy.lines().filter(QStringLiteral("SIG OK PUT /pics/shot001.jpg")).size(), 1)
        << proxy.lines().join(u'\n').toStdString();
    EXPECT_TRUE(proxy.lines().filter(QStringLiteral("SIG BAD")).isEmpty())
        << proxy.lines().join(u'\n').toStdString();
}

} // namespace
