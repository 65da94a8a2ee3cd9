#pragma once

#include <QString>
#include <optional>

// Reads and writes single keys of an INI file the way the classic profile functions do:
// section and key names match without regard to case, a read is cut to size - 1 characters,
// a write of no value removes the key, new sections go to the end of the file and new keys to
// the end of their section, and every other line is kept. The file is written as UTF-8; a file
// that is not valid UTF-8 is read as Latin-1. A read is counted in UTF-16 units and never ends
// in half a surrogate pair. Each write replaces the file atomically (temporary file, then rename);
// a new file is 0600.
namespace ProfileFile {

// The value of the key, or `fallback` when the file, section or key is missing; cut to
// size - 1 characters either way.
QString read(const QString& path, const QString& section, const QString& key,
             const QString& fallback, int size);

// Sets the key (creating file, section and key as needed) or, with no value, removes it.
// Returns false when the file could not be written; it then keeps its previous content.
bool write(const QString& path, const QString& section, const QString& key,
           const std::optional<QString>& value);

} // namespace ProfileFile
