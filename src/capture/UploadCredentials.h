#pragma once

#include <QString>
#include <optional>

// The logins of server entries kept apart from the "+"-separated lists of the settings, in
// <data dir>/credentials (mode 0600): a secret that contains "+" (half of all S3 secrets do)
// cannot be given in a list, because the list is split at every "+". The file is an INI file
// with one section per entry of the server list ("[entry 2]" for the second), a "User" key and
// a "Password" key scrambled as the settings' passwords are. An entry found here takes its user
// and password from here, whatever the lists say.
class UploadCredentials {
public:
    struct Login {
        QString user;
        QString secret;
    };

    explicit UploadCredentials(QString filePath);

    // The login of the n-th entry of the server list (from 1); read from the file at each call,
    // so an edit by hand or by another run counts at the next upload. A key that cannot be read
    // (a password that is not scrambled text) is left out.
    std::optional<Login> loginFor(int entry) const;
    // Stores the login of an entry; an empty user and secret remove the entry. The reason when
    // the file cannot be written.
    std::optional<QString> store(int entry, const Login& login) const;

    const QString& filePath() const { return filePath_; }

private:
    QString filePath_;
};
