#pragma once

#include "CurlTarget.h"

// The S3 target: "s3://host[:port]/bucket[/prefix]" entries (HTTPS) and "s3+http://" (plain
// HTTP, logged as unencrypted): one PUT per picture, path-style, signed with AWS Signature V4
// by libcurl; access key = the paired user, secret = the paired password, region = S3Region.
// A PUT replaces an object of the same name, so a repeated upload never duplicates one.
class S3Uploader : public CurlTarget {
    Q_OBJECT
public:
    using CurlTarget::CurlTarget;

    static QStringList schemes() { return {QStringLiteral("s3"), QStringLiteral("s3+http")}; }

    struct Address {
        bool encrypted = true;
        QString host;
        int port = 443;
        QString bucket;
        QString prefix; // "" or "a/b/" (ends in "/")
    };
    // The entry with the folder paired with it appended to its prefix.
    static Address splitEntry(const QString& entry, const QString& pairedFolder);
    // The object's URL (every path segment percent-encoded).
    static QString objectUrl(const Address& address, const QString& key);

    UploadResult send(const UploadJob& job) override;
    bool testConnection(const UploadJob& job,
                        const std::function<void(const QString&)>& report) override;

private:
    CURL* prepare(const QString& accessKey, const QString& secret);
    // The server's error code from an S3 error body ("NoSuchBucket"), or empty.
    static QString errorCode(const QByteArray& body);
};
