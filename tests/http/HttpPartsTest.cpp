#include "common/TempHome.h"
#include "http/MjpegFraming.h"
#include "http/PictureFolder.h"
#include "http/StreamHub.h"
#include "http/TimelapseVideos.h"
#include "http/WebAuth.h"
#include "http/WebStatus.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <thread>

namespace {

// An image folder beside a secret file, with links that lead out of it and into it.
class PictureFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(home_.path()).mkpath(QStringLiteral("Images/sub"));
        TempHome::writeAll(home_.file(QStringLiteral("lumivo.ini")), "secret");
        TempHome::writeAll(home_.file(QStringLiteral("outside.jpg")), "outside");
        for (const char* name : {"a.jpg", "b.png", ".hidden.jpg", ".lumivo-1-1.part", "notes.txt",
                                 "sub/inner.jpg", "..jpg", "c..jpg"})
            TempHome::writeAll(images(name), name);
        QFile::link(home_.file(QStringLiteral("outside.jpg")), images("out.jpg"));
        QFile::link(images("a.jpg"), images("alias.jpg"));
        QFile::link(home_.path(), images("up.jpg"));
    }
    QString images(const char* name = "") const {
        return home_.file(QStringLiteral("Images/") + QLatin1String(name));
    }
    TempHome home_;
};

TEST_F(PictureFolderTest, ResolvesOnlyPlainPictureFilesInsideTheFolder) {
    const PictureFolder folder(images());
    EXPECT_EQ(folder.resolve(QStringLiteral("a.jpg")),
              QFileInfo(images("a.jpg")).canonicalFilePath());
    EXPECT_TRUE(folder.resolve(QStringLiteral("b.png")).has_value());
    EXPECT_TRUE(folder.resolve(QStringLiteral("c..jpg")).has_value()); // a name, not a step up
    for (const char* name :
         {"", ".", "..", "../lumivo.ini", "../outside.jpg", "/etc/passwd", "%2e%2e/outside.jpg",
          "..\\outside.jpg", "sub/inner.jpg", "sub", ".hidden.jpg", ".lumivo-1-1.part", "notes.txt",
          "..jpg", "missing.jpg", "out.jpg", "alias.jpg", "up.jpg", "a.jpg/"})
        EXPECT_FALSE(folder.resolve(QString::fromUtf8(name)).has_value()) << name;
    EXPECT_FALSE(folder.resolve(QStringLiteral("a.jpg") + QChar(0) + QStringLiteral(".txt")));
    EXPECT_FALSE(PictureFolder(images("missing")).resolve(QStringLiteral("a.jpg")));
}

TEST_F(PictureFolderTest, ListsTheNewestPicturesWithoutLinksHiddenOrOtherFiles) {
    QFile a(images("a.jpg"));
    ASSERT_TRUE(a.open(QIODevice::ReadWrite));
    a.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
    a.close();
    const QList<PictureFolder::Picture> all = PictureFolder(images()).newest(10);
    QStringList names;
    for (const auto& p : all)
        names << p.name;
    EXPECT_EQ(names.mid(2), QStringList{"a.jpg"});
    EXPECT_EQ((QSet<QString>{names[0], names[1]}), (QSet<QString>{"b.png", "c..jpg"}));
    EXPECT_EQ(all.last().size, 5);
    EXPECT_EQ(PictureFolder(images()).newest(1).size(), 1);
    EXPECT_TRUE(PictureFolder(images()).newest(0).isEmpty());
}

TEST(WebAuth, SchemeAndDigestAlgorithmOfTheAuthorizationHeader) {
    using S = WebAuth::Scheme;
    const std::vector<std::pair<const char*, S>> cases{
        {"", S::None},
        {"Basic dXNlcjpwdw==", S::Basic},
        {"basic dXNlcjpwdw==", S::Basic},
        {"Digest username=\"v\", realm=\"Lumivo\", nonce=\"x\"", S::DigestMd5},
        {"Digest username=\"v\", algorithm=MD5, nonce=\"x\"", S::DigestMd5},
        {"Digest username=\"v\", algorithm=SHA-256, nonce=\"x\"", S::DigestSha256},
        {"Digest username=\"v\",algorithm=\"sha-256\"", S::DigestSha256},
        {"Digest username=\"algorithm=SHA-256\", nonce=\"x\"", S::DigestMd5},
        {"Digest algorithm=SHA-512-256", S::Other},
        {"Bearer abc", S::Other},
    };
    for (const auto& [header, scheme] : cases)
        EXPECT_EQ(WebAuth::schemeOf(header), scheme) << header;
}

TEST(WebAuth, TokensAreRandomAndCompareWhole) {
    const QByteArray token = WebAuth::newToken();
    EXPECT_EQ(token.size(), 64);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(token).hasMatch());
    EXPECT_NE(token, WebAuth::newToken());
    EXPECT_TRUE(WebAuth::tokenMatches(token, token));
    QByteArray changed = token;
    changed[63] = changed[63] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(WebAuth::tokenMatches(token, changed));
    EXPECT_FALSE(WebAuth::tokenMatches(token, token.left(63)));
    EXPECT_FALSE(WebAuth::tokenMatches(token, token + "0"));
    EXPECT_FALSE(WebAuth::tokenMatches(token, QByteArray()));
    EXPECT_FALSE(WebAuth::tokenMatches(QByteArray(), QByteArray()));
}

TEST(WebAuth, CountArguments) {
    EXPECT_EQ(WebAuth::countArgument(nullptr, 100, 9999), 100);
    EXPECT_EQ(WebAuth::countArgument("25", 100, 9999), 25);
    EXPECT_EQ(WebAuth::countArgument(" 7 ", 100, 9999), 7);
    EXPECT_EQ(WebAuth::countArgument("0", 100, 9999), 1);
    EXPECT_EQ(WebAuth::countArgument("-5", 100, 9999), 1);
    EXPECT_EQ(WebAuth::countArgument("99999999999999", 100, 9999), 9999);
    EXPECT_EQ(WebAuth::countArgument("12abc", 100, 9999), 100);
    EXPECT_EQ(WebAuth::countArgument("", 100, 9999), 100);
}

// Parts as a multipart reader finds them: boundary line, headers, exactly Content-Length
// bytes, line end.
TEST(MjpegFraming, PartsParseBackByBoundaryAndLength) {
    const QByteArray first("\xff\xd8 one \r\n--lumivoframe\r\n inside \xff\xd9", 27);
    const QByteArray second("\xff\xd8\xff\xd9", 4);
    const QByteArray stream = MjpegFraming::part(first) + MjpegFraming::part(second);
    EXPECT_EQ(MjpegFraming::contentType(),
              QByteArray("multipart/x-mixed-replace; boundary=") + MjpegFraming::boundary);

    QList<QByteArray> bodies;
    qsizetype at = 0;
    const QByteArray start = QByteArray("--") + MjpegFraming::boundary + "\r\n";
    while (at < stream.size()) {
        ASSERT_EQ(stream.mid(at, start.size()), start);
        const qsizetype headersEnd = stream.indexOf("\r\n\r\n", at);
        ASSERT_GT(headersEnd, at);
        const QByteArray headers = stream.mid(at + start.size(), headersEnd - at - start.size());
        EXPECT_TRUE(headers.contains("Content-Type: image/jpeg"));
        const qsizetype lengthAt = headers.indexOf("Content-Length: ");
        ASSERT_GE(lengthAt, 0);
        const qsizetype length = headers.mid(lengthAt + 16).toLongLong();
        bodies << stream.mid(headersEnd + 4, length);
        ASSERT_EQ(stream.mid(headersEnd + 4 + length, 2), "\r\n");
        at = headersEnd + 4 + length + 2;
    }
    EXPECT_EQ(bodies, (QList<QByteArray>{first, second}));
}

TEST(StreamHub, ASlowClientSkipsToTheNewestPartAndAWaitingOneIsWokenOnce) {
    StreamHub hub;
    bool ended = false;
    int waits = 0;
    int wakes = 0;
    const auto wait = [&] { ++waits; };
    const auto wake = [&] { ++wakes; };

    EXPECT_EQ(hub.next(0, wait, wake, ended), nullptr);
    EXPECT_FALSE(ended);
    EXPECT_EQ(waits, 1);
    hub.publish("one");
    EXPECT_EQ(wakes, 1);
    hub.publish("two");
    hub.publish("three");
    EXPECT_EQ(wakes, 1) << "a wake is used once";

    const auto newest = hub.next(0, wait, wake, ended);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->bytes, "three");
    EXPECT_EQ(hub.next(newest->number, wait, wake, ended), nullptr);
    EXPECT_EQ(hub.waiting(), 1u);

    hub.republish();
    EXPECT_EQ(hub.waiting(), 0u);
    const auto again = hub.next(newest->number, wait, wake, ended);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->bytes, "three");
    EXPECT_GT(again->number, newest->number);

    EXPECT_EQ(hub.next(again->number, wait, wake, ended), nullptr);
    hub.close();
    EXPECT_EQ(wakes, 3);
    EXPECT_EQ(hub.next(again->number, wait, wake, ended), nullptr);
    EXPECT_TRUE(ended);
}

// Clients on other threads never miss a publish between their look and their wait: each one
// reaches the last part (a lost wake would leave it waiting for good).
TEST(StreamHub, NoWakeIsLostBetweenLookingAndWaiting) {
    constexpr int kClients = 4;
    constexpr int kParts = 2000;
    StreamHub hub;
    std::atomic<int> started = 0;
    std::atomic<int> atLast = 0;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&] {
            quint64 seen = 0;
            bool counted = false;
            ++started;
            while (true) {
                std::mutex m;
                std::condition_variable cv;
                bool woken = false;
                bool ended = false;
                const auto part = hub.next(
                    seen, [] {},
                    [&] {
                        const std::lock_guard lock(m);
                        woken = true;
                        cv.notify_one();
                    },
                    ended);
                if (ended)
                    return;
                if (part) {
                    seen = part->number;
                    if (part->bytes == QByteArray::number(kParts - 1) && !counted) {
                        counted = true;
                        ++atLast;
                    }
                    continue;
                }
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return woken; });
            }
        });
    while (started.load() < kClients)
        std::this_thread::yield();
    for (int i = 0; i < kParts; ++i)
        hub.publish(QByteArray::number(i));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (atLast.load() < kClients && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(atLast.load(), kClients);
    hub.close();
    for (auto& t : clients)
        t.join();
}

TEST(WebStatusJson, MotionAndTheUploadsOfEachServerAreReported) {
    WebStatus status;
    QJsonObject motion =
        QJsonDocument::fromJson(statusJson(status, "t")).object().value("motion").toObject();
    EXPECT_FALSE(motion.value("watching").toBool());
    EXPECT_TRUE(motion.value("lastTime").isNull()) << "no motion yet";

    status.uploads = {{QStringLiteral("a:21"), QStringLiteral("ok")},
                      {QStringLiteral("ftps://b/"), QStringLiteral("FTP Error: 530. Disconnect.")}};
    const QJsonArray uploads =
        QJsonDocument::fromJson(statusJson(status, "t")).object().value("uploads").toArray();
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[1].toObject().value("server").toString(), "ftps://b/");
    EXPECT_EQ(uploads[1].toObject().value("result").toString(), "FTP Error: 530. Disconnect.");

    status.motionWatching = true;
    status.lastMotion = QDateTime(QDate(2026, 6, 1), QTime(12, 30, 5), QTimeZone(3600));
    status.lastMotionPercent = 3.5;
    motion = QJsonDocument::fromJson(statusJson(status, "t")).object().value("motion").toObject();
    EXPECT_TRUE(motion.value("watching").toBool());
    EXPECT_EQ(motion.value("lastTime").toString(), "2026-06-01T12:30:05+01:00");
    EXPECT_DOUBLE_EQ(motion.value("lastPercent").toDouble(), 3.5);
}

} // namespace

namespace {

// The video folder: only day-named videos directly inside it are listed and served.
TEST(TimelapseVideos, OnlyDayNamedVideosInsideTheFolder) {
    TempHome home;
    QDir(home.path()).mkpath(QStringLiteral("Images/timelapse/sub"));
    const QString videos = home.file(QStringLiteral("Images/timelapse/"));
    for (const char* name : {"2026-12-13.mp4", "2026-12-12.webm", "2026-13-01.mp4", "notes.mp4",
                             "2026-12-11.mp4.part", "sub/2026-12-10.mp4"})
        TempHome::writeAll(videos + name, name);
    TempHome::writeAll(home.file(QStringLiteral("secret.mp4")), "secret");
    QFile::link(home.file(QStringLiteral("secret.mp4")), videos + "2026-12-09.mp4");

    const TimelapseVideos folder(home.file(QStringLiteral("Images")));
    QStringList names;
    for (const TimelapseVideos::Video& v : folder.newest())
        names << v.name;
    EXPECT_EQ(names, QStringList({"2026-12-13.mp4", "2026-12-12.webm"}));
    EXPECT_EQ(folder.resolve("2026-12-13.mp4"), videos + "2026-12-13.mp4");
    for (const char* bad : {"2026-12-09.mp4", "../secret.mp4", "2026-13-01.mp4", "notes.mp4",
                            "2026-12-11.mp4.part", "sub/2026-12-10.mp4", "/etc/passwd", ""})
        EXPECT_FALSE(folder.resolve(bad).has_value()) << bad;
    EXPECT_EQ(TimelapseVideos::dayOf("2026-12-13"), QDate(2026, 12, 13));
    for (const char* bad : {"2026-13-01", "2026-1-1", "../../etc", "2026-12-13x", ""})
        EXPECT_FALSE(TimelapseVideos::dayOf(bad).isValid()) << bad;
}

TEST(ByteRange, SingleRangesPartsEverythingElseTheWholeFile) {
    const struct {
        const char* header;
        qint64 first, length;
        bool partial, unsatisfiable;
    } cases[] = {
        {"", 0, 1000, false, false},           {"bytes=0-", 0, 1000, true, false},
        {"bytes=0-1", 0, 2, true, false},      {"bytes=500-2000", 500, 500, true, false},
        {"bytes=-100", 900, 100, true, false}, {"bytes=-5000", 0, 1000, true, false},
        {"bytes=1000-", 0, 0, false, true},    {"bytes=-0", 0, 0, false, true},
        {"bytes=10-5", 0, 1000, false, false}, {"bytes=0-1,5-6", 0, 1000, false, false},
        {"items=0-1", 0, 1000, false, false},  {"bytes=99999999999999999999-", 0, 0, false, true},
    };
    for (const auto& c : cases) {
        const ByteRange r = ByteRange::parse(c.header, 1000);
        EXPECT_EQ(r.first, c.first) << c.header;
        EXPECT_EQ(r.length, c.length) << c.header;
        EXPECT_EQ(r.partial, c.partial) << c.header;
        EXPECT_EQ(r.unsatisfiable, c.unsatisfiable) << c.header;
    }
}

} // namespace
