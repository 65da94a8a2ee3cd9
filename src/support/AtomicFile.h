#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Whole-file replacement that a crash or a full disk never leaves half done: the new content
// goes to a hidden temporary file beside the target (".<name>.XXXXXX.tmp"), is flushed to the
// disk, renamed over the target and the folder entry flushed too. A reader sees either the old
// file or the new one.
namespace AtomicFile {

// Writes all `size` bytes to `fd`, retrying after signals and short writes; false with errno
// set otherwise (EIO when the file takes no byte at all).
bool writeFully(int fd, const char* data, qsizetype size);

// Replaces `path` with `bytes`. A target that exists keeps its permissions; a new one is 0600.
// On failure the target is untouched, the temporary removed, and the reason comes back.
std::optional<QString> replace(const QString& path, const QByteArray& bytes);

// Removes the temporaries that replace() leaves for `path` when the process dies mid-write.
// Only safe while no other process may be replacing the same file. Returns how many it removed.
int removeStale(const QString& path);

// Writes, flushes and removes a small temporary beside `path` (named as replace() names its
// own): the reason when that folder cannot take a file at all (read-only, full, no permission).
std::optional<QString> probeWrite(const QString& path);

} // namespace AtomicFile
