#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <deque>
#include <functional>
#include <mutex>

// HTTP Digest login (RFC 7616, qop=auth, MD5 and SHA-256). Every challenge carries a nonce of
// its own, drawn at random, so clients that ask at the same moment never share one; the server
// remembers the nonces it gave out (a bounded table, the oldest forgotten first) and which
// request counts (nc) each has seen, so a request sent once more is never taken again.
// Safe to call from several server threads at once.
class DigestLogin {
public:
    enum class Result {
        Granted,
        Stale,  // the digest was right, the nonce unknown, expired or its count used: ask again
        Refused // wrong user, password, realm, address or a malformed header
    };
    struct Answer {
        Result result = Result::Refused;
        QByteArray user; // the user name the client sent (for the log), empty if none
    };

    static constexpr int nonceSeconds = 300;
    static constexpr int maxNonces = 4096;

    // `nowMs` is a monotonic clock in milliseconds (tests pass their own).
    explicit DigestLogin(QByteArray realm, std::function<qint64()> nowMs = {});

    // The WWW-Authenticate values of a refusal: MD5 first (every digest client knows it; most
    // take the first challenge they know), then SHA-256, both with one new nonce.
    QList<QByteArray> challenges(bool stale);

    // Checks an Authorization header of a request with `method` for `target` (its
    // request-target as sent, query included) against the one account `user`/`password`. An
    // empty password refuses everyone.
    Answer check(const QByteArray& method, const QByteArray& target,
                 const QByteArray& authorization, const QByteArray& user,
                 const QByteArray& password);

    // The name=value pairs of a Digest header value (after "Digest "), quoted strings unquoted;
    // names in lower case. Empty on a malformed list.
    static QHash<QByteArray, QByteArray> parameters(const QByteArray& list);

private:
    struct Nonce {
        qint64 issuedMs = 0;
        quint64 highestCount = 0;
        quint64 seenBelow = 0; // bit i: count highestCount - 1 - i was used
    };
    // Records request count `nc` of a known, fresh nonce; false if it was used or is too old.
    bool takeCount(Nonce& nonce, quint64 nc);

    QByteArray realm_;
    std::function<qint64()> nowMs_;
    std::mutex mutex_;
    QHash<QByteArray, Nonce> nonces_;
    std::deque<QByteArray> order_; // oldest first
};
