#include "targets/S3Uploader.h"
#include "common/ListeningProcess.h"
#include "common/LogMessages.h"
#include "common/TempHome.h"
#include "log/LogList.h"
#include "log/Logger.h"
#include "settings/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

const QString kAccess = QStringLiteral("S3RVER");
const QString kSecret = QStringLiteral("test-Secret-9/x+y");

// s3rver (from tools/s3rver, see scripts/install-deps.sh) with the bucket "pics", behind the
// proxy that checks every request's signature.
class S3UploaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(QStringLiteral(S3RVER)))
            GTEST_SKIP() << "s3rver is not installed (scripts/install-deps.sh)";
        store = std::make_unique<ListeningProcess>(
            QStringLiteral(S3RVER),
            QStringList{QStringLiteral("-a"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                        QStringLiteral("0"), QStringLiteral("-d"), storeDir.path(),
                        QStringLiteral("--configure-bucket"), QStringLiteral("pics")},
            QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)")));
        proxy = std::make_unique<ListeningProcess>(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(TARGETS_SCRIPTS_DIR "/s3_signing_proxy.py"),
                        QStringLiteral("--upstream-port"), QString::number(store->port()),
                        QStringLiteral("--access"), kAccess, QStringLiteral("--secret"), kSecret,
                        QStringLiteral("--region"), QStringLiteral("eu-central-1")},
            QRegularExpression(QStringLiteral("^PORT (\\d+)$")));
        settings.SendFTP = 1;
        settings.FTPTimeout = 20;
        settings.S3Region = QStringLiteral("eu-central-1");
        TempHome::writeAll(picture(), bytes);
    }

    QString picture() const { return home.file(QStringLiteral("pic.jpg")); }
    UploadJob job(const QString& entry, const QString& path = {},
                  const QString& secret = kSecret) const {
        return UploadJob{picture(), QStringLiteral("pic.jpg"), QStringLiteral("cam 1.jpg"),
                         UploadDestination{entry.arg(proxy->port()), kAccess, secret, path}};
    }
    // The SHA-256 of an object as botocore reads it from the store.
    QString readBack(const QString& key) const {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(TARGETS_SCRIPTS_DIR "/s3_read.py"), QString::number(store->port()),
                 QStringLiteral("pics"), key, kAccess, kSecret});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    QStringList messages() const { return logMessages(list); }

    const QByteArray bytes = QByteArray("\xff\xd8 s3 picture ").repeated(5000);
    TempHome home;
    QTemporaryDir storeDir;
    std::unique_ptr<ListeningProcess> store;
    std::unique_ptr<ListeningProcess> proxy;
    Settings settings;
    SettableClock clock{QDateTime(QDate(2024, 5, 6), QTime(12, 0))};
    LogList list;
    Logger logger{list, clock, Logger::Options{{}, false, RegionalFormat{}, [] {}}};
    S3Uploader uploader{settings, logger, clock};
};

TEST_F(S3UploaderTest, APutSignedRightIsReadBackByAnotherClient) {
    const UploadResult r =
        uploader.send(job(QStringLiteral("s3+http://127.0.0.1:%1/pics/station"), "day"));
    ASSERT_TRUE(r.ok) << r.text.toStdString() << "\n" << proxy->lines().join(u'\n').toStdString();
    EXPECT_EQ(
        proxy->lines().filter(QStringLiteral("SIG OK PUT /pics/station/day/cam%201.jpg")).size(), 1)
        << proxy->lines().join(u'\n').toStdString();
    EXPECT_TRUE(proxy->lines().filter(QStringLiteral("SIG BAD")).isEmpty());
    EXPECT_EQ(
        readBack(QStringLiteral("station/day/cam 1.jpg")),
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    EXPECT_TRUE(messages().contains(
        QStringLiteral("S3 over plain HTTP (unencrypted): 127.0.0.1:%1").arg(proxy->port())));
    for (const QString& line : messages())
        EXPECT_FALSE(line.contains(kSecret)) << line.toStdString();

    // The same name again replaces the object.
    TempHome::writeAll(picture(), "again");
    ASSERT_TRUE(
        uploader.send(job(QStringLiteral("s3+http://127.0.0.1:%1/pics/station"), "day")).ok);
    EXPECT_EQ(
        readBack(QStringLiteral("station/day/cam 1.jpg")),
        QString::fromLatin1(QCryptographicHash::hash("again", QCryptographicHash::Sha256).toHex()));
}

TEST_F(S3UploaderTest, TheConnectionTestIsASignedHeadOfTheBucket) {
    QStringList report;
    const auto collect = [&](const QString& line) { report << line; };
    EXPECT_TRUE(
        uploader.testConnection(job(QStringLiteral("s3+http://127.0.0.1:%1/pics")), collect))
        << report.join(u'\n').toStdString();
    EXPECT_EQ(proxy->lines().filter(QStringLiteral("SIG OK HEAD /pics")).size(), 1)
        << proxy->lines().join(u'\n').toStdString();
    report.clear();
    EXPECT_FALSE(
        uploader.testConnection(job(QStringLiteral("s3+http://127.0.0.1:%1/nobucket")), collect));
    EXPECT_EQ(report.last(), QStringLiteral("[ERROR] S3 Error: 404 (no such bucket)"));
}

// cancel() (the Exit path) ends a transfer to a server that never answers at once, long before
// its time-out, and the upload fails as cancelled.
TEST_F(S3UploaderTest, CancelEndsATransferToASilentServer) {
    ListeningProcess silent(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral(TARGETS_SCRIPTS_DIR "/../ftp/silent_server.py")},
                            QRegularExpression(QStringLiteral("^PORT (\\d+)$")));
    settings.FTPTimeout = 600;
    bool runningWhenCancelled = false;
    QTimer::singleShot(200, &uploader, [&] {
        runningWhenCancelled = uploader.stillExecuting();
        uploader.cancel();
    });
    const UploadResult result = uploader.send(UploadJob{
        picture(), QStringLiteral("pic.jpg"), QStringLiteral("cam.jpg"),
        UploadDestination{QStringLiteral("s3+http://127.0.0.1:%1/pics").arg(silent.port()),
                          kAccess,
                          kSecret,
                          {}}});
    EXPECT_TRUE(runningWhenCancelled);
    EXPECT_FALSE(uploader.stillExecuting());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(messages().filter(QStringLiteral("[ERROR] ")),
              QStringList{QStringLiteral("[ERROR] S3 127.0.0.1:%1: ").arg(silent.port()) +
                          QString::fromUtf8(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK))});
}

TEST_F(S3UploaderTest, RefusalsAndAnUnreachableServerFail) {
    const UploadResult missing =
        uploader.send(job(QStringLiteral("s3+http://127.0.0.1:%1/nobucket")));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, QStringLiteral("S3 Error: 404 NoSuchBucket"));
    EXPECT_TRUE(messages().contains(QStringLiteral("[ERROR] S3 Error: 404 NoSuchBucket")));

    const UploadJob toPics = job(QStringLiteral("s3+http://127.0.0.1:%1/pics"));
    proxy.reset();
    store.reset();
    const UploadResult gone = uploader.send(toPics);
    EXPECT_FALSE(gone.ok);
    EXPECT_TRUE(gone.text.startsWith(QStringLiteral("S3 127.0.0.1:"))) << gone.text.toStdString();
}

TEST(S3Entry, BucketPrefixAndEncryption) {
    const struct {
        const char* entry;
        const char* paired;
        bool encrypted;
        int port;
        const char* bucket;
        const char* prefix;
    } cases[] = {
        {"s3://h/b", "", true, 443, "b", ""},
        {"s3+http://h:9000/b/x/y/", "d", false, 9000, "b", "x/y/d/"},
        {"S3://h:8443/b", "/a/", true, 8443, "b", "a/"},
    };
    for (const auto& c : cases) {
        const S3Uploader::Address a =
            S3Uploader::splitEntry(QString::fromLatin1(c.entry), QString::fromLatin1(c.paired));
        EXPECT_EQ(a.encrypted, c.encrypted) << c.entry;
        EXPECT_EQ(a.port, c.port) << c.entry;
        EXPECT_EQ(a.bucket, QString::fromLatin1(c.bucket)) << c.entry;
        EXPECT_EQ(a.prefix, QString::fromLatin1(c.prefix)) << c.entry;
    }
    EXPECT_EQ(S3Uploader::objectUrl(S3Uploader::splitEntry(QStringLiteral("s3://h/b"), {}),
                                    QStringLiteral("d/a b+c.jpg")),
              QStringLiteral("https://h:443/b/d/a%20b%2Bc.jpg"));
}

} // namespace
