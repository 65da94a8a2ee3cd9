#include "S3Uploader.h"

#include "log/LogText.h"
#include "settings/Settings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUrl>

namespace {

size_t collect(char* data, size_t size, size_t count, void* body) {
    auto* out = static_cast<QByteArray*>(body);
    // An error body is small; anything beyond a few kB is not read into memory.
    if (out->size() < 16384)
        out->append(data, qsizetype(qMin<size_t>(size * count, 16384)));
    return size * count;
}

} // namespace

S3Uploader::Address S3Uploader::splitEntry(const QString& entry, const QString& pairedFolder) {
    const QUrl url(entry);
    Address a;
    a.encrypted = url.scheme().compare(QLatin1String("s3+http"), Qt::CaseInsensitive) != 0;
    a.host = url.host();
    a.port = url.port(a.encrypted ? 443 : 80);
    QStringList parts = url.path().split(u'/', Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        a.bucket = parts.takeFirst();
    parts += pairedFolder.split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts)
        a.prefix += part + u'/';
    return a;
}

QString S3Uploader::objectUrl(const Address& a, const QString& key) {
    QString path = u'/' + QString::fromLatin1(QUrl::toPercentEncoding(a.bucket));
    for (const QString& part : key.split(u'/'))
        path += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(part));
    return QStringLiteral("%1://%2:%3%4")
        .arg(a.encrypted ? QStringLiteral("https") : QStringLiteral("http"), a.host)
        .arg(a.port)
        .arg(path);
}

QString S3Uploader::errorCode(const QByteArray& body) {
    const qsizetype start = body.indexOf("<Code>");
    const qsizetype end = body.indexOf("</Code>");
    if (start < 0 || end < start)
        return {};
    return logSafe(QString::fromUtf8(body.mid(start + 6, end - start - 6)));
}

CURL* S3Uploader::prepare(const QString& accessKey, const QString& secret) {
    CURL* h = curl_easy_init();
    if (!h)
        return nullptr;
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    const QByteArray sigv4 = "aws:amz:" + settings_.S3Region.toUtf8() + ":s3";
    curl_easy_setopt(h, CURLOPT_AWS_SIGV4, sigv4.constData());
    curl_easy_setopt(h, CURLOPT_USERNAME, accessKey.toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, secret.toUtf8().constData());
    return h;
}

UploadResult S3Uploader::send(const UploadJob& job) {
    if (settings_.SendFTP != 1)
        return UploadResult{false, QStringLiteral("not sent")};
    const Address a = splitEntry(job.destination.server, job.destination.path);
    const QChar q = u'"';
    status(QStringLiteral(" Trying connect to Server"));
    log(QStringLiteral("Trying connect to Server: %1@%2:%3 (S3, bucket %4)")
            .arg(job.destination.user, a.host)
            .arg(a.port)
            .arg(a.bucket));
    if (!a.encrypted)
        log(QStringLiteral("S3 over plain HTTP (unencrypted): %1:%2").arg(a.host).arg(a.port));
    if (a.bucket.isEmpty())
        return fail(QStringLiteral("S3 entry without a bucket: ") + job.destination.server);

    QFile file(job.localFile);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read %1: %2").arg(job.localFile, file.errorString()));
    // The payload's digest is part of the signature (x-amz-content-sha256).
    QCryptographicHash digest(QCryptographicHash::Sha256);
    if (!digest.addData(&file) || !file.seek(0))
        return fail(QStringLiteral("Cannot read %1: %2").arg(job.localFile, file.errorString()));

    Handle c;
    c.handle = prepare(job.destination.user, job.destination.password);
    if (!c.handle)
        return fail(QStringLiteral("libcurl could not start"));
    const QString key = a.prefix + job.remoteName;
    const QByteArray target = objectUrl(a, key).toUtf8();
    c.list =
        curl_slist_append(c.list, ("x-amz-content-sha256: " + digest.result().toHex()).constData());
    curl_easy_setopt(c.handle, CURLOPT_HTTPHEADER, c.list);
    curl_easy_setopt(c.handle, CURLOPT_URL, target.constData());
    curl_easy_setopt(c.handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c.handle, CURLOPT_READDATA, &file);
    curl_easy_setopt(
        c.handle, CURLOPT_READFUNCTION,
        +[](char* buffer, size_t size, size_t count, void* data) -> size_t {
            return static_cast<size_t>(
                static_cast<QFile*>(data)->read(buffer, qint64(size * count)));
        });
    curl_easy_setopt(c.handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    QByteArray body;
    curl_easy_setopt(c.handle, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c.handle, CURLOPT_WRITEDATA, &body);

    status(QStringLiteral(" Trying upload File"));
    log(QStringLiteral("Trying upload File - local: ") + q + job.localFile + q +
        QStringLiteral(", remotefile: ") + q + a.bucket + u'/' + key + q);
    const Outcome outcome = perform(c);
    if (outcome.code != CURLE_OK)
        return fail(QStringLiteral("S3 %1:%2: ").arg(a.host).arg(a.port) + outcome.error);
    log(QStringLiteral("ResponseInfo: HTTP %1").arg(outcome.response));
    if (outcome.response < 200 || outcome.response > 299) {
        const QString code = errorCode(body);
        return fail(QStringLiteral("S3 Error: %1%2")
                        .arg(outcome.response)
                        .arg(code.isEmpty() ? QString() : u' ' + code));
    }
    return succeed(c, job.remoteName, QStringLiteral("S3"));
}

bool S3Uploader::testConnection(const UploadJob& job,
                                const std::function<void(const QString&)>& report) {
    const Address a = splitEntry(job.destination.server, job.destination.path);
    report(QStringLiteral("Trying connect to Server: %1@%2 Port:%3 (S3)")
               .arg(job.destination.user, a.host)
               .arg(a.port));
    if (!a.encrypted)
        report(QStringLiteral("S3 over plain HTTP (unencrypted)"));
    Handle c;
    c.handle = prepare(job.destination.user, job.destination.password);
    if (!c.handle)
        return false;
    // A HEAD of the bucket: reachable, the signature accepted, the bucket there.
    QUrl bucket(objectUrl(a, QString()));
    const QByteArray target = bucket.toString(QUrl::FullyEncoded).toUtf8();
    curl_easy_setopt(c.handle, CURLOPT_URL, target.constData());
    curl_easy_setopt(c.handle, CURLOPT_NOBODY, 1L);
    c.list = curl_slist_append(
        c.list, "x-amz-content-sha256: " +
                    QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256).toHex());
    curl_easy_setopt(c.handle, CURLOPT_HTTPHEADER, c.list);
    report(QStringLiteral("Bucket: ") + a.bucket);
    const Outcome outcome = perform(c);
    QString failure;
    if (outcome.code != CURLE_OK)
        failure = QStringLiteral("S3 %1:%2: ").arg(a.host).arg(a.port) + outcome.error;
    else if (outcome.response < 200 || outcome.response > 299)
        failure = QStringLiteral("S3 Error: %1").arg(outcome.response) +
                  (outcome.response == 404 ? QStringLiteral(" (no such bucket)") : QString());
    if (!failure.isEmpty()) {
        log(QStringLiteral("[ERROR] ") + failure);
        report(QStringLiteral("[ERROR] ") + failure);
        return false;
    }
    report(QStringLiteral("ResponseInfo: HTTP %1").arg(outcome.response));
    report(a.host + QStringLiteral(" connected"));
    return true;
}
