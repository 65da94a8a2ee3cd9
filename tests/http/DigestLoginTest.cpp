#include "http/DigestLogin.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// A digest client: answers one challenge as RFC 7616 says, with its own request counts.
struct Client {
    QByteArray user = "viewer";
    QByteArray password = "s3cret";
    QByteArray algorithm = "MD5";
    QByteArray cnonce = "0a4f113b";

    static QByteArray nonceOf(const QByteArray& challenge) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("nonce=\"([^\"]+)\"")).match(challenge);
        return m.captured(1).toLatin1();
    }

    QByteArray answer(const QByteArray& nonce, quint64 nc, const QByteArray& method,
                      const QByteArray& uri) const {
        const auto h = [this](const QByteArray& text) {
            return QCryptographicHash::hash(text, algorithm == "MD5" ? QCryptographicHash::Md5
                                                                     : QCryptographicHash::Sha256)
                .toHex();
        };
        const QByteArray ncText = QByteArray::number(nc, 16).rightJustified(8, '0');
        const QByteArray response = h(h(user + ":Lumivo:" + password) + ':' + nonce + ':' + ncText +
                                      ':' + cnonce + ":auth:" + h(method + ':' + uri));
        return "Digest username=\"" + user + "\", realm=\"Lumivo\", nonce=\"" + nonce +
               "\", uri=\"" + uri + "\", algorithm=" + algorithm + ", response=\"" + response +
               "\", qop=auth, nc=" + ncText + ", cnonce=\"" + cnonce + "\"";
    }
};

using R = DigestLogin::Result;

class DigestLoginTest : public ::testing::Test {
protected:
    qint64 now_ = 1000;
    DigestLogin login_{"Lumivo", [this] { return now_; }};

    R check(const QByteArray& authorization, const QByteArray& path = "/status.json",
            const QByteArray& method = "GET") {
        return login_.check(method, path, authorization, "viewer", "s3cret").result;
    }
    QByteArray nonce() { return Client::nonceOf(login_.challenges(false).first()); }
};

// Two clients challenged at the same instant for the same address each log in with their first
// request count: every challenge has a nonce of its own.
TEST_F(DigestLoginTest, ClientsChallengedAtTheSameMomentBothLogIn) {
    const QList<QByteArray> first = login_.challenges(false);
    const QList<QByteArray> second = login_.challenges(false);
    ASSERT_EQ(first.size(), 2);
    EXPECT_TRUE(first[0].contains("algorithm=MD5"));
    EXPECT_TRUE(first[1].contains("algorithm=SHA-256"));
    EXPECT_EQ(Client::nonceOf(first[0]), Client::nonceOf(first[1]));
    EXPECT_NE(Client::nonceOf(first[0]), Client::nonceOf(second[0]));
    EXPECT_FALSE(first[0].contains("stale"));
    EXPECT_TRUE(login_.challenges(true)[0].contains("stale=true"));

    Client md5;
    Client sha;
    sha.algorithm = "SHA-256";
    EXPECT_EQ(check(md5.answer(Client::nonceOf(first[0]), 1, "GET", "/status.json")), R::Granted);
    EXPECT_EQ(check(sha.answer(Client::nonceOf(second[1]), 1, "GET", "/status.json")), R::Granted);
}

// A request sent once more is not taken again; counts that arrive out of order (parallel
// connections) are taken once each.
TEST_F(DigestLoginTest, EachRequestCountIsTakenOnce) {
    const QByteArray n = nonce();
    const Client c;
    EXPECT_EQ(check(c.answer(n, 1, "GET", "/status.json")), R::Granted);
    EXPECT_EQ(check(c.answer(n, 1, "GET", "/status.json")), R::Stale);
    EXPECT_EQ(check(c.answer(n, 5, "GET", "/status.json")), R::Granted);
    EXPECT_EQ(check(c.answer(n, 3, "GET", "/status.json")), R::Granted);
    EXPECT_EQ(check(c.answer(n, 3, "GET", "/status.json")), R::Stale);
    EXPECT_EQ(check(c.answer(n, 2, "GET", "/status.json")), R::Granted);
    EXPECT_EQ(check(c.answer(n, 5, "GET", "/status.json")), R::Stale);
    EXPECT_EQ(check(c.answer(n, 200, "GET", "/status.json")), R::Granted);
    EXPECT_EQ(check(c.answer(n, 100, "GET", "/status.json")), R::Stale); // too far below
    EXPECT_EQ(check(c.answer(n, 199, "GET", "/status.json")), R::Granted);
    EXPECT_EQ(check(c.answer(n, 0, "GET", "/status.json")), R::Stale);
}

// A right digest on a nonce this server did not give, or gave too long ago, is stale (the
// client asks again without bothering its user); anything wrong in the digest is refused.
TEST_F(DigestLoginTest, StaleAndRefusedRequests) {
    const Client c;
    const QByteArray n = nonce();
    EXPECT_EQ(check(c.answer("00112233445566778899aabbccddeeff", 1, "GET", "/status.json")),
              R::Stale);

    Client wrong = c;
    wrong.password = "guess";
    EXPECT_EQ(check(wrong.answer(n, 1, "GET", "/status.json")), R::Refused);
    Client other = c;
    other.user = "admin";
    const DigestLogin::Answer a = login_.check(
        "GET", "/status.json", other.answer(n, 1, "GET", "/status.json"), "viewer", "s3cret");
    EXPECT_EQ(a.result, R::Refused);
    EXPECT_EQ(a.user, "admin");
    // Made for another address or method than the request's.
    EXPECT_EQ(check(c.answer(n, 2, "GET", "/snapshot.jpg")), R::Refused);
    EXPECT_EQ(check(c.answer(n, 3, "GET", "/status.json"), "/status.json", "POST"), R::Refused);
    // No password set: nobody logs in.
    EXPECT_EQ(
        login_.check("GET", "/status.json", c.answer(n, 4, "GET", "/status.json"), "viewer", "")
            .result,
        R::Refused);
    // Made for the request-target as sent, query included: another query, or the same path
    // written another way, is another target.
    EXPECT_EQ(check(c.answer(n, 5, "GET", "/?action=snapshot"), "/?action=snapshot"), R::Granted);
    EXPECT_EQ(check(c.answer(n, 6, "GET", "/pictures/a%20b.jpg"), "/pictures/a%20b.jpg"),
              R::Granted);
    EXPECT_EQ(check(c.answer(n, 12, "GET", "/log?lines=1"), "/log?lines=60"), R::Refused);
    EXPECT_EQ(check(c.answer(n, 13, "GET", "/pictures.json?limit=1"), "/pictures.json"),
              R::Refused);
    EXPECT_EQ(check(c.answer(n, 14, "GET", "/pictures.json"), "/pictures.json?limit=1"),
              R::Refused);
    EXPECT_EQ(check(c.answer(n, 15, "GET", "/?action=snapshot"), "/"), R::Refused);
    EXPECT_EQ(check(c.answer(n, 16, "GET", "/pictures/a b.jpg"), "/pictures/a%20b.jpg"),
              R::Refused);
    // The absolute form of the same target, either way round.
    EXPECT_EQ(check(c.answer(n, 17, "GET", "/log?lines=1"), "http://127.0.0.1:8080/log?lines=1"),
              R::Granted);
    EXPECT_EQ(check(c.answer(n, 18, "GET", "http://127.0.0.1:8080/log?lines=1"), "/log?lines=1"),
              R::Granted);
    for (const QByteArray& bad :
         {QByteArray(""), QByteArray("Basic dmlld2VyOnMzY3JldA=="), QByteArray("Digest"),
          c.answer(n, 7, "GET", "/status.json").replace("qop=auth", "qop=auth-int"),
          c.answer(n, 8, "GET", "/status.json").replace("realm=\"Lumivo\"", "realm=\"Other\""),
          c.answer(n, 9, "GET", "/status.json").replace("algorithm=MD5", "algorithm=SHA-512-256"),
          c.answer(n, 10, "GET", "/status.json") + ", userhash=true"})
        EXPECT_EQ(check(bad), R::Refused) << bad.constData();

    now_ += DigestLogin::nonceSeconds * 1000LL + 1;
    EXPECT_EQ(check(c.answer(n, 11, "GET", "/status.json")), R::Stale);
}

// The table of nonces is bounded: the oldest is forgotten first.
TEST_F(DigestLoginTest, OldestNonceForgottenWhenTheTableIsFull) {
    const Client c;
    const QByteArray oldest = nonce();
    const QByteArray second = nonce();
    for (int i = 2; i < DigestLogin::maxNonces; ++i)
        login_.challenges(false);
    EXPECT_EQ(check(c.answer(oldest, 1, "GET", "/status.json")), R::Granted);
    login_.challenges(false);
    EXPECT_EQ(check(c.answer(oldest, 2, "GET", "/status.json")), R::Stale);
    EXPECT_EQ(check(c.answer(second, 1, "GET", "/status.json")), R::Granted);
}

TEST(DigestParameters, QuotedAndPlainValues) {
    const auto p = DigestLogin::parameters(
        R"(username="a \"b\", c", Realm=Lumivo ,nc=00000001,uri="/x?a=1,2", qop=auth)");
    EXPECT_EQ(p.value("username"), "a \"b\", c");
    EXPECT_EQ(p.value("realm"), "Lumivo");
    EXPECT_EQ(p.value("nc"), "00000001");
    EXPECT_EQ(p.value("uri"), "/x?a=1,2");
    EXPECT_EQ(p.value("qop"), "auth");
    for (const char* bad : {R"(username="unclosed)", "username", "=x", "a=1, a=2", "a=1 b=2"})
        EXPECT_TRUE(DigestLogin::parameters(bad).isEmpty()) << bad;
}

} // namespace
