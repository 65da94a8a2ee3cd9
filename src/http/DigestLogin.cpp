#include "DigestLogin.h"

#include "web/RequestHead.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <array>
#include <chrono>

namespace {

qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return raw.toHex();
}

// Equal in a time that does not depend on where the two differ.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

DigestLogin::DigestLogin(QByteArray realm, std::function<qint64()> nowMs)
    : realm_(std::move(realm)), nowMs_(nowMs ? std::move(nowMs) : steadyMs) {}

QList<QByteArray> DigestLogin::challenges(bool stale) {
    const QByteArray nonce = randomHex(16);
    {
        const std::lock_guard lock(mutex_);
        if (static_cast<int>(order_.size()) >= maxNonces) {
            nonces_.remove(order_.front());
            order_.pop_front();
        }
        nonces_.insert(nonce, Nonce{nowMs_(), 0, 0});
        order_.push_back(nonce);
    }
    QList<QByteArray> values;
    for (const char* algorithm : {"MD5", "SHA-256"}) {
        QByteArray v = "Digest realm=\"" + realm_ + "\", qop=\"auth\", algorithm=" + algorithm +
                       ", nonce=\"" + nonce + "\", opaque=\"" + realm_.toHex() + "\"";
        if (stale)
            v += ", stale=true";
        values.append(v);
    }
    return values;
}

QHash<QByteArray, QByteArray> DigestLogin::parameters(const QByteArray& list) {
    QHash<QByteArray, QByteArray> result;
    qsizetype i = 0;
    const qsizetype n = list.size();
    while (i < n) {
        while (i < n && (isSpace(list[i]) || list[i] == ','))
            ++i;
        if (i >= n)
            break;
        const qsizetype nameStart = i;
        while (i < n && list[i] != '=' && !isSpace(list[i]) && list[i] != ',')
            ++i;
        const QByteArray name = list.mid(nameStart, i - nameStart).toLower();
        while (i < n && isSpace(list[i]))
            ++i;
        if (name.isEmpty() || i >= n || list[i] != '=')
            return {};
        ++i;
        while (i < n && isSpace(list[i]))
            ++i;
        QByteArray value;
        if (i < n && list[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                const char c = list[i++];
                if (c == '\\' && i < n) {
                    value += list[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed)
                return {};
        } else {
            const qsizetype start = i;
            while (i < n && list[i] != ',' && !isSpace(list[i]))
                ++i;
            value = list.mid(start, i - start);
        }
        if (result.contains(name))
            return {}; // a parameter given twice: which one would count is anyone's guess
        result.insert(name, value);
        while (i < n && isSpace(list[i]))
            ++i;
        if (i < n && list[i] != ',')
            return {};
    }
    return result;
}

bool DigestLogin::takeCount(Nonce& nonce, quint64 nc) {
    if (nc == 0)
        return false;
    if (nc > nonce.highestCount) {
        const quint64 shift = nc - nonce.highestCount;
        // The previous highest moves into the window below the new one.
        nonce.seenBelow = shift >= 64 ? 0 : (nonce.seenBelow << shift);
        if (nonce.highestCount != 0 && shift <= 64)
            nonce.seenBelow |= quint64{1} << (shift - 1);
        nonce.highestCount = nc;
        return true;
    }
    if (nc == nonce.highestCount)
        return false;
    // Requests on parallel connections may arrive out of order: counts up to 64 below the
    // highest are taken once each.
    const quint64 below = nonce.highestCount - 1 - nc;
    if (below >= 64)
        return false;
    const quint64 bit = quint64{1} << below;
    if (nonce.seenBelow & bit)
        return false;
    nonce.seenBelow |= bit;
    return true;
}

DigestLogin::Answer DigestLogin::check(const QByteArray& method, const QByteArray& target,
                                       const QByteArray& authorization, const QByteArray& user,
                                       const QByteArray& password) {
    Answer answer;
    const QByteArray value = authorization.trimmed();
    const qsizetype space = value.indexOf(' ');
    if (space < 0 || value.left(space).toLower() != "digest")
        return answer;
    const QHash<QByteArray, QByteArray> p = parameters(value.mid(space + 1));
    answer.user = p.value("username");
    const QByteArray algorithm = p.value("algorithm", "MD5").toUpper();
    QCryptographicHash::Algorithm hash = QCryptographicHash::Md5;
    if (algorithm == "SHA-256")
        hash = QCryptographicHash::Sha256;
    else if (algorithm != "MD5")
        return answer;
    const QByteArray nonce = p.value("nonce");
    const QByteArray uri = p.value("uri");
    const QByteArray ncText = p.value("nc");
    const QByteArray cnonce = p.value("cnonce");
    const QByteArray response = p.value("response").toLower();
    if (password.isEmpty() || (p.contains("userhash") && p.value("userhash") != "false") ||
        !sameBytes(answer.user, user) || p.value("realm") != realm_ || p.value("qop") != "auth" ||
        nonce.isEmpty() || cnonce.isEmpty() || ncText.size() != 8 || response.isEmpty())
        return answer;
    bool ncOk = false;
    const quint64 nc = ncText.toULongLong(&ncOk, 16);
    if (!ncOk)
        return answer;
    // The digest names the request-target it was made for (RFC 7616, 3.4.6): it must be this
    // request's, query included, written the same way; only the absolute form of the same
    // target stands for its origin form.
    if (uri != target) {
        const QByteArray origin = RequestHead::originForm(target);
        if (origin.isEmpty() || RequestHead::originForm(uri) != origin)
            return answer;
    }

    const auto h = [hash](const QByteArray& text) {
        return QCryptographicHash::hash(text, hash).toHex();
    };
    const QByteArray ha1 = h(user + ':' + realm_ + ':' + password);
    const QByteArray ha2 = h(method + ':' + uri);
    const QByteArray expected = h(ha1 + ':' + nonce + ':' + ncText + ':' + cnonce + ":auth:" + ha2);
    if (!sameBytes(expected, response))
        return answer;

    const std::lock_guard lock(mutex_);
    const auto it = nonces_.find(nonce);
    const bool fresh = it != nonces_.end() && nowMs_() - it->issuedMs <= nonceSeconds * 1000LL;
    answer.result = fresh && takeCount(*it, nc) ? Result::Granted : Result::Stale;
    return answer;
}
