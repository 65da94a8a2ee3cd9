#include "TmpfsMount.h"

#include <QFile>
#include <QProcess>
#include <unistd.h>

namespace {

bool run(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("mount"), args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool unmount(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("umount"), {QStringLiteral("-l"), path});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

} // namespace

TmpfsMount::TmpfsMount(const QString& size, bool readOnly) {
    if (geteuid() != 0 || !dir_.isValid())
        return;
    const QString options =
        QStringLiteral("size=%1,mode=0755%2").arg(size, readOnly ? QStringLiteral(",ro") : "");
    mounted_ = run({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                    QStringLiteral("tmpfs"), dir_.path()});
}

TmpfsMount::~TmpfsMount() {
    if (mounted_)
        unmount(dir_.path());
}

QString TmpfsMount::fill(const QString& name) const {
    const QString path = file(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return path;
    const QByteArray block(4096, 'f');
    while (f.write(block) == block.size()) {
    }
    // The last page may take a part of a block.
    while (f.write("f", 1) == 1) {
    }
    return path;
}

bool TmpfsMount::remount(bool readOnly) const {
    return run({QStringLiteral("-o"),
                readOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw"), path()});
}

bool TmpfsMount::bindFileReadOnly(const QString& path) {
    return run({QStringLiteral("--bind"), path, path}) &&
           run({QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), path});
}

bool TmpfsMount::unbindFile(const QString& path) {
    return unmount(path);
}
