#include "FtpLoginList.h"

#include "capture/UploadCredentials.h"
#include "capture/UploadTargets.h"

#include <algorithm>

FtpLoginList::FtpLoginList(const UploadTargets& targets, const UploadCredentials& credentials)
    : targets_(targets), credentials_(credentials) {}

QList<FtpLoginList::Entry> FtpLoginList::entries(const QString& servers) const {
    QList<Entry> list;
    const QString typed = servers.trimmed();
    if (typed.isEmpty())
        return list;
    const QStringList split = targets_.serverEntries(typed);
    for (qsizetype i = 0; i < split.size(); ++i) {
        Entry e;
        e.number = static_cast<int>(i) + 1;
        e.server = UploadTargets::shownServer(split[i].trimmed());
        if (const std::optional<UploadCredentials::Login> login = credentials_.loginFor(e.number)) {
            e.hasLogin = true;
            e.user = login->user;
            e.hasSecret = !login->secret.isEmpty();
        }
        list << e;
    }
    return list;
}

QString FtpLoginList::itemText(const Entry& entry) {
    QString text = QStringLiteral("%1: %2").arg(entry.number).arg(entry.server);
    if (entry.hasLogin)
        text += QStringLiteral("  \u2713 ") + entry.user;
    return text;
}

std::optional<QString> FtpLoginList::secretProblem(const QString& secret) {
    if (std::all_of(secret.cbegin(), secret.cend(), [](QChar c) { return c.unicode() <= 0xFF; }))
        return std::nullopt;
    return QStringLiteral("The secret holds a character beyond Latin-1. The login file keeps a "
                          "secret scrambled by the Latin-1 code of each character, so only "
                          "Latin-1 characters (codes up to 255) can be stored. Nothing was saved.");
}

std::optional<QString> FtpLoginList::save(int entry, const QString& user,
                                          const QString& secret) const {
    const QString name = user.trimmed();
    if (name.isEmpty())
        return QStringLiteral("The login of server entry %1 needs a user. Nothing was saved.")
            .arg(entry);
    // The user is a line of the file as it stands.
    if (std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 32; }))
        return QStringLiteral("The user of server entry %1 holds a line break or another control "
                              "character. Nothing was saved.")
            .arg(entry);
    if (std::optional<QString> problem = secretProblem(secret))
        return problem;
    const std::optional<UploadCredentials::Login> before = credentials_.loginFor(entry);
    const UploadCredentials::Login login{name,
                                         secret.isEmpty() && before ? before->secret : secret};
    if (const std::optional<QString> error = credentials_.store(entry, login))
        return QStringLiteral("The login of server entry %1 cannot be saved in %2: %3")
            .arg(entry)
            .arg(filePath(), *error);
    // What the uploads will read is what counts: a login too long for a read of the file would
    // reach them cut.
    const std::optional<UploadCredentials::Login> after = credentials_.loginFor(entry);
    if (after && after->user == login.user && after->secret == login.secret)
        return std::nullopt;
    const QString reason =
        QStringLiteral("The login of server entry %1 does not read back from %2 as it was given "
                       "(too long). It was not kept.")
            .arg(entry)
            .arg(filePath());
    if (const std::optional<QString> error =
            credentials_.store(entry, before.value_or(UploadCredentials::Login{})))
        return reason + QStringLiteral(" The login stored before cannot be put back: ") + *error;
    return reason;
}

std::optional<QString> FtpLoginList::remove(int entry) const {
    if (const std::optional<QString> error = credentials_.store(entry, {}))
        return QStringLiteral("The login of server entry %1 cannot be removed from %2: %3")
            .arg(entry)
            .arg(filePath(), *error);
    return std::nullopt;
}

const QString& FtpLoginList::filePath() const {
    return credentials_.filePath();
}
