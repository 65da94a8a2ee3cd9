#include "targets/SftpUploader.h"
#include "common/LogMessages.h"
#include "common/TempHome.h"
#include "log/LogList.h"
#include "log/Logger.h"
#include "settings/Settings.h"
#include "targets/SshServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Connections of this machine to a local port that are still established (/proc/net/tcp).
int establishedTo(int port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    for (const QByteArray& row : table.readAll().split('\n')) {
        const QList<QByteArray> fields = row.simplified().split(' ');
        if (fields.size() > 3 && fields[2].endsWith(':' + QByteArray::number(port, 16).toUpper()) &&
            fields[3] == "01")
            ++count;
    }
    return count;
}

class SftpUploaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SshServer::canRun())
            GTEST_SKIP() << "sshd as a test server needs root (it makes its test accounts)";
        SshServer::run(QStringLiteral("ssh-keygen"),
                       {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                        QStringLiteral("-N"), QString(), QStringLiteral("-f"),
                        home.file(QStringLiteral("sftp_key"))});
        server = std::make_unique<SshServer>(
            TempHome::readAll(home.file(QStringLiteral("sftp_key.pub"))));
        TempHome::writeAll(home.file(QStringLiteral("known_hosts")), server->knownHostsLine());
        settings.SendFTP = 1;
        settings.FTPLeadChar = QStringLiteral(".");
        settings.FTPTimeout = 20;
        folder = server->writableFolder(QStringLiteral("up"));
        TempHome::writeAll(picture(), QByteArray("\xff\xd8 first picture"));
    }

    QString picture() const { return home.file(QStringLiteral("pic.jpg")); }
    UploadJob job(const QString& user, const QString& password, const QString& path) const {
        return UploadJob{
            picture(), QStringLiteral("pic.jpg"), QStringLiteral("remote.jpg"),
            UploadDestination{QStringLiteral("sftp://127.0.0.1:%1").arg(server->port()), user,
                              password, path}};
    }
    QStringList messages() const { return logMessages(list); }

    TempHome home;
    std::unique_ptr<SshServer> server;
    QString folder;
    Settings settings;
    SettableClock clock{QDateTime(QDate(2024, 5, 6), QTime(12, 0))};
    LogList list;
    Logger logger{list, clock, Logger::Options{{}, false, RegionalFormat{}, [] {}}};
    SftpUploader uploader{settings, logger, clock, home.path()};
};

TEST_F(SftpUploaderTest, KeyLoginStoresUnderTheFinalNameAndARepeatReplacesIt) {
    // By the time the upload reports success its session is over.
    int openAtSuccess = -1;
    QObject::connect(&uploader, &SftpUploader::statusLine, [&](const QString& text) {
        if (text.endsWith(QStringLiteral("SFTP Upload OK")))
            openAtSuccess = establishedTo(server->port());
    });
    ASSERT_TRUE(uploader.send(job(SshServer::keyUser(), QStringLiteral("unused"), folder)).ok)
        << messages().join(u'\n').toStdString();
    EXPECT_EQ(openAtSuccess, 0);
    EXPECT_EQ(messages().last(), QStringLiteral("Connection closed"));
    EXPECT_EQ(TempHome::readAll(folder + QStringLiteral("/remote.jpg")),
              QByteArray("\xff\xd8 first picture"));
    EXPECT_TRUE(messages().contains(QStringLiteral("Rename: \".remote.jpg\" to: \"remote.jpg\"")));

    TempHome::writeAll(picture(), QByteArray("\xff\xd8 second"));
    ASSERT_TRUE(uploader.send(job(SshServer::keyUser(), QStringLiteral("unused"), folder)).ok);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("remote.jpg")});
    EXPECT_EQ(TempHome::readAll(folder + QStringLiteral("/remote.jpg")),
              QByteArray("\xff\xd8 second"));
    for (const QString& line : messages())
        EXPECT_FALSE(line.contains(QStringLiteral("unused"))) << line.toStdString();
}

TEST_F(SftpUploaderTest, PasswordLoginWithoutAKeyFile) {
    QFile::remove(home.file(QStringLiteral("sftp_key")));
    QFile::remove(home.file(QStringLiteral("sftp_key.pub")));
    ASSERT_TRUE(uploader.send(job(SshServer::passwordUser(), SshServer::password(), folder)).ok)
        << messages().join(u'\n').toStdString();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/remote.jpg")));

    const UploadResult wrong =
        uploader.send(job(SshServer::passwordUser(), QStringLiteral("wrong-pw"), folder));
    EXPECT_FALSE(wrong.ok);
    for (const QString& line : messages())
        EXPECT_FALSE(line.contains(SshServer::password()) || line.contains(u"wrong-pw"))
            << "a password in the log: " << line.toStdString();
}

TEST_F(SftpUploaderTest, AnUnknownOrChangedHostKeyIsRefusedWithItsFingerprintAndTheCommand) {
    const QString knownHosts = home.file(QStringLiteral("known_hosts"));
    const QString keyscan =
        QStringLiteral("ssh-keyscan -p %1 127.0.0.1 >> %2").arg(server->port()).arg(knownHosts);
    QFile::remove(knownHosts);
    const UploadResult unknown =
        uploader.send(job(SshServer::keyUser(), QStringLiteral("x"), folder));
    EXPECT_FALSE(unknown.ok);
    EXPECT_TRUE(unknown.text.contains(QStringLiteral("is not known")));
    EXPECT_TRUE(unknown.text.contains(server->fingerprint())) << unknown.text.toStdString();
    EXPECT_TRUE(unknown.text.endsWith(keyscan)) << unknown.text.toStdString();
    EXPECT_FALSE(QFile::exists(knownHosts)) << "never a silent trust";

    // Another key under this server's name.
    const QString other = home.file(QStringLiteral("other"));
    SshServer::run(QStringLiteral("ssh-keygen"),
                   {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                    QStringLiteral("-N"), QString(), QStringLiteral("-f"), other});
    const QList<QByteArray> otherKey = TempHome::readAll(other + QStringLiteral(".pub")).split(' ');
    TempHome::writeAll(knownHosts, QStringLiteral("[127.0.0.1]:%1 ").arg(server->port()).toUtf8() +
                                       otherKey[0] + ' ' + otherKey[1] + '\n');
    const UploadResult changed =
        uploader.send(job(SshServer::keyUser(), QStringLiteral("x"), folder));
    EXPECT_FALSE(changed.ok);
    EXPECT_TRUE(changed.text.contains(QStringLiteral("has CHANGED"))) << changed.text.toStdString();
    EXPECT_TRUE(changed.text.contains(server->fingerprint()));
    EXPECT_TRUE(messages().contains(QStringLiteral("[ERROR] ") + changed.text));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/remote.jpg")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/.remote.jpg")));
}

TEST_F(SftpUploaderTest, AMissingOrClosedFolderFailsTheUploadAndTheTest) {
    const QString closed = server->writableFolder(QStringLiteral("closed"));
    QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadOther | QFile::ExeOther);
    for (const QString& path : {folder + QStringLiteral("/missing"), closed}) {
        const UploadResult r = uploader.send(job(SshServer::keyUser(), QStringLiteral("x"), path));
        EXPECT_FALSE(r.ok) << path.toStdString();
        EXPECT_TRUE(r.text.startsWith(QStringLiteral("SFTP 127.0.0.1:"))) << r.text.toStdString();
        EXPECT_TRUE(QDir(closed).isEmpty());
    }
    QStringList report;
    const auto collect = [&](const QString& line) { report << line; };
    EXPECT_TRUE(
        uploader.testConnection(job(SshServer::keyUser(), QStringLiteral("x"), folder), collect));
    EXPECT_TRUE(report.contains(QStringLiteral("127.0.0.1 connected")));
    report.clear();
    EXPECT_FALSE(uploader.testConnection(
        job(SshServer::keyUser(), QStringLiteral("x"), folder + QStringLiteral("/missing")),
        collect));
    EXPECT_TRUE(report.last().startsWith(QStringLiteral("[ERROR] SFTP ")));
}

// Names and folders are plain text on the server: a backslash or a quote in them is part of
// the name, and a repeat replaces the file of that name as for any other.
TEST_F(SftpUploaderTest, ABackslashOrAQuoteInTheNameOrFolderIsStoredAsWritten) {
    const QString odd = server->writableFolder(QStringLiteral("day\\01 \"cam\""));
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"back\\slash.jpg", folder},    {"ends in\\", folder}, {"\\\\two\\\"both.jpg", folder},
        {"say \"cheese\".jpg", folder}, {"plain.jpg", odd},    {"in\\odd.jpg", odd},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        UploadJob j = job(SshServer::keyUser(), QStringLiteral("x"), c.path);
        j.remoteName = name;
        for (const QByteArray& content : {QByteArray("first"), QByteArray("second")}) {
            TempHome::writeAll(picture(), content);
            const UploadResult r = uploader.send(j);
            EXPECT_TRUE(r.ok) << c.name << ": " << r.text.toStdString();
            EXPECT_EQ(TempHome::readAll(c.path + u'/' + name), content) << c.name;
        }
        EXPECT_FALSE(QFile::exists(c.path + QStringLiteral("/.") + name))
            << c.name << ": the upload's file under the lead character stayed behind";
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 4);
    EXPECT_EQ(QDir(odd).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(SftpUploaderTest, ALineBreakInTheNameIsRefusedBeforeConnecting) {
    UploadJob j = job(SshServer::keyUser(), QStringLiteral("x"), folder);
    j.remoteName = QStringLiteral("two\nlines.jpg");
    const UploadResult r = uploader.send(j);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.text.startsWith(QStringLiteral("Refused: the SFTP path or name contains a line "
                                                 "break")))
        << r.text.toStdString();
    EXPECT_TRUE(QDir(folder).isEmpty());
    for (const QString& line : messages())
        EXPECT_FALSE(line.startsWith(QStringLiteral("Trying connect"))) << line.toStdString();
}

// The server and its session are killed while the picture's bytes arrive: the upload fails and
// nothing appears under the final name; a server that is gone fails at once.
TEST_F(SftpUploaderTest, AServerKilledMidTransferOrGoneFailsTheUpload) {
    TempHome::writeAll(picture(), QByteArray(64 * 1024 * 1024, 'p'));
    const QString partial = folder + QStringLiteral("/.remote.jpg");
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QFileInfo(partial).size() > 0) {
            server->stop();
            watch.stop();
        }
    });
    watch.start(2);
    const UploadResult killed =
        uploader.send(job(SshServer::keyUser(), QStringLiteral("x"), folder));
    EXPECT_FALSE(watch.isActive()) << "the transfer ended before the server was killed";
    EXPECT_FALSE(killed.ok);
    EXPECT_TRUE(killed.text.startsWith(QStringLiteral("SFTP 127.0.0.1:")))
        << killed.text.toStdString();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/remote.jpg")));

    const UploadResult gone = uploader.send(job(SshServer::keyUser(), QStringLiteral("x"), folder));
    EXPECT_FALSE(gone.ok);
    EXPECT_TRUE(messages().last().startsWith(QStringLiteral("[ERROR] SFTP 127.0.0.1:")));
}

TEST(SftpEntry, FoldersOfTheEntryAndThePairedPath) {
    const struct {
        const char* entry;
        const char* paired;
        const char* host;
        int port;
        const char* folder;
    } cases[] = {
        {"sftp://h", "", "h", 22, "~"},
        {"sftp://h:2222/", "pics", "h", 2222, "~/pics"},
        {"sftp://h/srv/cam", "", "h", 22, "/srv/cam"},
        {"sftp://h/srv/cam/", "day", "h", 22, "/srv/cam/day"},
        {"sftp://h/srv/cam", "/abs/", "h", 22, "/abs"},
    };
    for (const auto& c : cases) {
        const SftpUploader::Address a =
            SftpUploader::splitEntry(QString::fromLatin1(c.entry), QString::fromLatin1(c.paired));
        EXPECT_EQ(a.host, QString::fromLatin1(c.host)) << c.entry;
        EXPECT_EQ(a.port, c.port) << c.entry;
        EXPECT_EQ(a.folder, QString::fromLatin1(c.folder)) << c.entry << " + " << c.paired;
    }
}

} // namespace
