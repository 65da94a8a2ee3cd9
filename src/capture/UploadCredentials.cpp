#include "UploadCredentials.h"

#include "settings/IniText.h"
#include "settings/ProfileDocument.h"
#include "support/Failure.h"

#include <QFileInfo>

namespace {

QString sectionOf(int entry) {
    return QStringLiteral("entry %1").arg(entry);
}

// Longer than any secret a server gives out; the profile rules cut a read to size - 1.
constexpr int kReadSize = 4096;

} // namespace

UploadCredentials::UploadCredentials(QString filePath) : filePath_(std::move(filePath)) {}

std::optional<UploadCredentials::Login> UploadCredentials::loginFor(int entry) const {
    if (entry < 1 || !QFileInfo::exists(filePath_))
        return std::nullopt;
    const ProfileDocument file = ProfileDocument::load(filePath_);
    const QString section = sectionOf(entry);
    const QString missing = QStringLiteral("\x01");
    const QString user = file.read(section, QStringLiteral("User"), missing, kReadSize);
    const QString scrambled = file.read(section, QStringLiteral("Password"), missing, kReadSize);
    if (user == missing && scrambled == missing)
        return std::nullopt;
    Login login;
    login.user = user == missing ? QString() : IniText::trimmed(user);
    if (scrambled != missing) {
        try {
            login.secret =
                IniText::ScrambleText(IniText::trimmed(scrambled), IniText::scrambleKey(), false);
        } catch (const Failure&) {
            return std::nullopt;
        }
    }
    return login;
}

std::optional<QString> UploadCredentials::store(int entry, const Login& login) const {
    if (entry < 1)
        return QStringLiteral("no server entry %1").arg(entry);
    ProfileDocument file = ProfileDocument::load(filePath_);
    const QString section = sectionOf(entry);
    const bool remove = login.user.isEmpty() && login.secret.isEmpty();
    try {
        file.write(section, QStringLiteral("User"),
                   remove ? std::nullopt : std::optional<QString>(login.user));
        file.write(section, QStringLiteral("Password"),
                   remove || login.secret.isEmpty()
                       ? std::nullopt
                       : std::optional<QString>(
                             IniText::ScrambleText(login.secret, IniText::scrambleKey(), true)));
    } catch (const Failure& f) {
        return f.description();
    }
    return file.save(filePath_);
}
