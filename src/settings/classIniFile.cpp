/*
 * Reads and writes single entries of one INI file through ProfileFile, trimming values on both
 * ways.
 */
#include "classIniFile.h"

#include "ProfileFile.h"
#include "modIniFile.h"

void classIniFile::StoreEntry(const QString& section, const QString& key,
                              const QString& value) const {
    ProfileFile::write(filename_, section, key, modIniFile::TrimControlChars(value));
}

QString classIniFile::ReadEntry(const QString& section, const QString& key,
                                const QString& defaultValue, int size) const {
    constexpr int bufferSize = 255;
    // A negative size becomes 0, a size of 300 becomes 255.
    const int usable = qBound(0, size, bufferSize);
    QString buffer(bufferSize, u' ');
    const QString value = ProfileFile::read(filename_, section, key, defaultValue, usable);
    buffer.replace(0, value.size(), value);
    // Marks the value's end within the blanks; a full buffer has no room for it.
    if (value.size() < bufferSize)
        buffer[value.size()] = QChar(0);
    return modIniFile::trimmed(buffer);
}
