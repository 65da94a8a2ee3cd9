#include "IniFile.h"

#include "IniText.h"
#include "ProfileDocument.h"
#include "ProfileFile.h"

void IniFile::StoreEntry(const QString& section, const QString& key, const QString& value,
                         const QStringList& followers) const {
    const std::optional<QString> cleaned = IniText::TrimControlChars(value);
    if (document_)
        document_->write(section, key, cleaned, followers);
    else
        ProfileFile::write(filename_, section, key, cleaned, followers);
}

QString IniFile::ReadEntry(const QString& section, const QString& key, const QString& defaultValue,
                           int size) const {
    // A read never holds more than 254 characters, however large the caller's size.
    constexpr int largestSize = 255;
    const int bounded = qBound(0, size, largestSize);
    return IniText::trimmed(
        document_ ? document_->read(section, key, defaultValue, bounded)
                  : ProfileFile::read(filename_, section, key, defaultValue, bounded));
}
