#pragma once

#include <QString>
#include <QStringList>

class ProfileDocument;

// The accessor of the settings file. On its own it reads or writes the file for each key and
// never holds it open; bound to a ProfileDocument it works on that copy of the file in memory,
// which its owner writes out once for all keys.
class IniFile {
public:
    // `filename` is the full path: the data directory + executable name + ".ini".
    explicit IniFile(QString filename) : filename_(std::move(filename)) {}
    IniFile(QString filename, ProfileDocument& document)
        : filename_(std::move(filename)), document_(&document) {}

    // Cleans the value with TrimControlChars and writes it; an empty value removes the key.
    // A new key goes ahead of the first line of its section that holds one of `followers`,
    // else to the section's end.
    // A failed write is ignored and leaves the file as it was.
    void StoreEntry(const QString& section, const QString& key, const QString& value,
                    const QStringList& followers = {}) const;

    // The stored value (or the default), at most size - 1 characters, cleaned.
    QString ReadEntry(const QString& section, const QString& key, const QString& defaultValue,
                      int size = 255) const;

    const QString& Filename() const { return filename_; }
    void setFilename(const QString& filename) { filename_ = filename; }

private:
    QString filename_;
    ProfileDocument* document_ = nullptr;
};
