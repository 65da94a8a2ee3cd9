#pragma once

#include "TransferControl.h"

#include <QString>
#include <functional>

// One entry of the server list with the login and remote folder paired with it. The entry is
// kept as written, scheme included ("ftps://host:990/", "host:2121"): its target reads it.
struct UploadDestination {
    QString server;
    QString user;
    QString password;
    QString path;
};

// One picture for one destination: the local file, its local name and the name it gets there.
struct UploadJob {
    QString localFile;
    QString localName;
    QString remoteName;
    UploadDestination destination;
};

// How a transfer ended: "ok", or the failure as the target logged it. A final failure is one no
// later try can mend (a name the target refuses outright): it is not retried.
struct UploadResult {
    bool ok = false;
    QString text;
    bool final = false;
};

// A kind of place pictures are sent to (an FTP server, ...), chosen by the scheme of a server
// entry. send() returns when the transfer has ended and never throws: the target reports its
// own progress and failures, and returns how it ended. stillExecuting() and cancel() serve the
// Exit path.
class UploadTarget : public TransferControl {
public:
    virtual UploadResult send(const UploadJob& job) = 0;
    // Whether an entry of this target can log in without a password (a key of its own), so an
    // empty password list does not keep pictures from it.
    virtual bool logsInWithoutPassword() const { return false; }
    // The options dialog's test of one entry: reaches the server, logs in and looks at the
    // folder (or bucket) without sending anything; every step goes to `report`. True when all
    // of it worked. A target without a test of its own says so and fails.
    virtual bool testConnection(const UploadJob& job,
                                const std::function<void(const QString&)>& report) {
        report(QStringLiteral("[ERROR] No connection test for ") + job.destination.server);
        return false;
    }
};

// The scheme of a server entry in lower case ("ftps" for "FTPS://host"); empty when the entry
// does not start with "<scheme>://".
inline QString uploadScheme(const QString& serverEntry) {
    const qsizetype end = serverEntry.indexOf(QStringLiteral("://"));
    if (end < 1)
        return {};
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = serverEntry.at(i).unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        if (!letter && !(i > 0 && other))
            return {};
    }
    return serverEntry.left(end).toLower();
}
