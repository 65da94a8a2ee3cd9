#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>
#include <vector>

// An INI file's text in memory, read and changed with the rules of the classic profile
// functions: section and key names match without regard to case, a read is cut to size - 1
// characters, a write of no value removes the key, new sections go to the end of the file and
// new keys to the end of their section (or ahead of keys the writer names), and every other
// line is kept. The file is UTF-8; a file that is not valid UTF-8 is read as Latin-1. A read is
// counted in UTF-16 units and never ends in half a surrogate pair. Any number of writes reach
// the file in one atomic replacement.
class ProfileDocument {
public:
    // The file's lines; a missing file is an empty document.
    static ProfileDocument load(const QString& path);

    // The value of the key, or `fallback` when the section or key is missing; cut to size - 1
    // characters either way.
    QString read(const QString& section, const QString& key, const QString& fallback,
                 int size) const;

    // Sets the key (creating section and key as needed) or, with no value, removes it. A new
    // key goes just ahead of the section's first line that holds one of `followers`, else to
    // the section's end.
    void write(const QString& section, const QString& key, const std::optional<QString>& value,
               const QStringList& followers = {});

    // Whether a write changed a line since the load or the last save.
    bool modified() const { return modified_; }

    // Replaces the file with the document when a write changed it. On failure the file keeps
    // its previous content, the document its changes, and the reason comes back.
    std::optional<QString> save(const QString& path);

    // Whether the file is still the one this document was loaded from or last saved to.
    bool matchesFile(const QString& path) const;

    // The whole file as it is written.
    QByteArray bytes() const;

private:
    // What tells one version of a file from the next without reading it.
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    static std::optional<Stamp> stampOf(const QString& path);

    // The section headers in file order: a large file is mostly keys, and every access of a
    // key looks for its section first.
    struct Header {
        qsizetype line;
        QString name;
    };
    const std::vector<Header>& headers() const;
    struct SectionRange {
        qsizetype header = -1;
        qsizetype end = -1;
    };
    SectionRange findSection(const QString& section) const;
    // Keeps the header list true when a line is inserted at (or removed from) `line`.
    void shiftHeaders(qsizetype line, qsizetype by, bool header);

    QStringList lines_;
    QByteArray eol_ = "\n";
    bool bom_ = false;
    bool modified_ = false;
    // A file that exists but could not be read is never replaced by what little we know.
    bool unreadable_ = false;
    std::optional<Stamp> stamp_;
    mutable std::optional<std::vector<Header>> headers_;
};
