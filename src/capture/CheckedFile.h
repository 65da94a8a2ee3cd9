#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Files whose failed writes are never taken for written ones. Every write, the flush and the
// close are checked and the size on disk is compared with what was meant to be written; a file
// that fails is removed. Each call returns the reason of a failure, or an empty text.
class CheckedFile {
public:
    // Writes `bytes` as a new file at `path`, replacing any file of that name. For scratch files
    // that only this process reads back: not flushed to the disk.
    static QString write(const QString& path, const QByteArray& bytes);

    // Writes `bytes` to a short hidden temporary file beside `target` (see PictureTemporaries),
    // flushes it to the disk and only then renames it to `target`: whoever looks sees the old
    // file or the complete new one, never a part of it, also after a crash. `beforeRename` runs
    // between the flush and the rename; when it throws, the temporary goes and the target stays.
    static QString replace(const QString& target, const QByteArray& bytes,
                           const std::function<void()>& beforeRename = {});
};
