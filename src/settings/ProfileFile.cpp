#include "ProfileFile.h"

#include "ProfileDocument.h"

namespace ProfileFile {

QString read(const QString& path, const QString& section, const QString& key,
             const QString& fallback, int size) {
    return ProfileDocument::load(path).read(section, key, fallback, size);
}

bool write(const QString& path, const QString& section, const QString& key,
           const std::optional<QString>& value, const QStringList& followers) {
    ProfileDocument doc = ProfileDocument::load(path);
    doc.write(section, key, value, followers);
    return !doc.save(path).has_value();
}

} // namespace ProfileFile
