#include "PictureTemporaries.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <limits>
#include <unistd.h>

namespace {

QString inFolder(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

bool processGone(qint64 pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return true;
    if (pid == getpid())
        return true;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

QString PictureTemporaries::partFile(const QString& folder, int n) {
    return inFolder(folder, QStringLiteral(".lumivo-%1-%2.part").arg(getpid()).arg(n));
}

QStringList PictureTemporaries::removeStale(const QString& folder) {
    static const QRegularExpression names(QStringLiteral(
        R"(^(?:image\.([0-9]{1,10})\.tmp|\.lumivo-([0-9]{1,10})-[0-9]{1,10}\.part)$)"));
    QStringList removed;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch m = names.match(name);
        if (!m.hasMatch())
            continue;
        const QString pid = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        if (processGone(pid.toLongLong()) && QFile::remove(dir.filePath(name)))
            removed.append(name);
    }
    return removed;
}
