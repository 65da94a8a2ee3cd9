#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// One key of an INI file per call, the file read afresh each time (see ProfileDocument for the
// rules). Each write replaces the file atomically; a new file is 0600.
namespace ProfileFile {

// The value of the key, or `fallback` when the file, section or key is missing; cut to
// size - 1 characters either way.
QString read(const QString& path, const QString& section, const QString& key,
             const QString& fallback, int size);

// Sets the key (creating file, section and key as needed) or, with no value, removes it; a
// new key goes ahead of the first line of its section that holds one of `followers`. Returns
// false when the file could not be written; it then keeps its previous content.
bool write(const QString& path, const QString& section, const QString& key,
           const std::optional<QString>& value, const QStringList& followers = {});

} // namespace ProfileFile
