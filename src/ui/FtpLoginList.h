#pragma once

#include <QList>
#include <QString>
#include <optional>

class UploadCredentials;
class UploadTargets;

// The entries of a server list as typed, each with the login the credentials file keeps for
// it, and the checked changes of those logins: what the FTP tab's Logins dialog shows and does.
// The list is split as the uploads split it; a secret is never handed out, only whether one is
// stored.
class FtpLoginList {
public:
    struct Entry {
        int number = 0; // from 1, the entry's section in the credentials file
        QString server; // as shown: without the "user:password@" a URL form may carry
        bool hasLogin = false;
        QString user;
        bool hasSecret = false;
    };

    FtpLoginList(const UploadTargets& targets, const UploadCredentials& credentials);

    // Every entry of `servers`, in list order; none for an empty list.
    QList<Entry> entries(const QString& servers) const;
    // "2: s3+http://host/bucket", followed by a check mark and the user when it has a login.
    static QString itemText(const Entry& entry);

    // Stores the login of an entry in the file at once; an empty secret keeps the one stored.
    // The reason when it is refused or cannot be written; the file is unchanged then.
    std::optional<QString> save(int entry, const QString& user, const QString& secret) const;
    // Removes the login of an entry from the file; the reason when the file cannot be written.
    std::optional<QString> remove(int entry) const;
    // Why a secret cannot be stored: the scrambling works on Latin-1 codes only.
    static std::optional<QString> secretProblem(const QString& secret);

    const QString& filePath() const;

private:
    const UploadTargets& targets_;
    const UploadCredentials& credentials_;
};
