#include "IniFile.h"

#include "IniText.h"
#include "ProfileFile.h"

void IniFile::StoreEntry(const QString& section, const QString& key, const QString& value) const {
    ProfileFile::write(filename_, section, key, IniText::TrimControlChars(value));
}

QString IniFile::ReadEntry(const QString& section, const QString& key, const QString& defaultValue,
                           int size) const {
    // A read never holds more than 254 characters, however large the caller's size.
    constexpr int largestSize = 255;
    return IniText::trimmed(
        ProfileFile::read(filename_, section, key, defaultValue, qBound(0, size, largestSize)));
}
