#include "ProfileDocument.h"

#include "support/AtomicFile.h"

#include <QFile>
#include <QStringDecoder>

#include <sys/stat.h>

namespace {

const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// UTF-16 when the file starts with its byte-order mark (as some editors of other systems save
// text); else UTF-8 when every byte of the file is valid UTF-8; a file brought from a
// single-byte system is not, and reads as Latin-1. The next write of either turns it into UTF-8.
QString decode(const QByteArray& bytes) {
    const auto utf16 = [&bytes](QStringConverter::Encoding encoding) {
        QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
        return QString(decoder.decode(QByteArrayView(bytes).sliced(2)));
    };
    if (bytes.startsWith("\xFF\xFE"))
        return utf16(QStringConverter::Utf16LE);
    if (bytes.startsWith("\xFE\xFF"))
        return utf16(QStringConverter::Utf16BE);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QString trimBlanks(QStringView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b).toString();
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<QString> sectionName(const QString& line) {
    // Most lines of a large file are keys: tell them apart before building any text.
    qsizetype first = 0;
    while (first < line.size() && isBlank(line[first]))
        ++first;
    if (first == line.size() || line[first] != u'[')
        return std::nullopt;
    const QString t = trimBlanks(line);
    const qsizetype close = t.indexOf(u']');
    return trimBlanks(QStringView(t).mid(1, close < 0 ? -1 : close - 1));
}

// The key name of a "name=value" line, or nothing.
std::optional<QString> keyName(const QString& line) {
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    return trimBlanks(QStringView(line).left(eq));
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

qsizetype findKey(const QStringList& lines, qsizetype header, qsizetype end, const QString& key) {
    for (qsizetype i = header + 1; i < end; ++i) {
        const auto name = keyName(lines[i]);
        if (name && sameName(*name, key))
            return i;
    }
    return -1;
}

// Line breaks inside a value would start new lines (and new keys) in the file.
QString oneLine(QString value) {
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

// The first `count` UTF-16 units, one fewer where the last would split a surrogate pair.
QString cut(const QString& value, int count) {
    if (count <= 0)
        return QString();
    if (value.size() <= count)
        return value;
    return value.left(value[count - 1].isHighSurrogate() ? count - 1 : count);
}

} // namespace

const std::vector<ProfileDocument::Header>& ProfileDocument::headers() const {
    if (!headers_) {
        headers_.emplace();
        for (qsizetype i = 0; i < lines_.size(); ++i) {
            if (auto name = sectionName(lines_[i]))
                headers_->push_back({i, std::move(*name)});
        }
    }
    return *headers_;
}

ProfileDocument::SectionRange ProfileDocument::findSection(const QString& section) const {
    SectionRange r;
    for (const Header& h : headers()) {
        if (r.header >= 0) {
            r.end = h.line;
            return r;
        }
        if (sameName(h.name, section))
            r.header = h.line;
    }
    if (r.header >= 0)
        r.end = lines_.size();
    return r;
}

void ProfileDocument::shiftHeaders(qsizetype line, qsizetype by, bool header) {
    if (!headers_)
        return;
    if (header) {
        headers_.reset();
        return;
    }
    for (Header& h : *headers_) {
        if (h.line >= line)
            h.line += by;
    }
}

std::optional<ProfileDocument::Stamp> ProfileDocument::stampOf(const QString& path) {
    struct stat st {};
    if (stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Stamp{st.st_dev, st.st_ino, st.st_size,
                 qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

ProfileDocument ProfileDocument::load(const QString& path) {
    ProfileDocument doc;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        doc.unreadable_ = f.exists();
        return doc;
    }
    doc.stamp_ = stampOf(path);
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        doc.unreadable_ = true;
        return doc;
    }
    if (bytes.startsWith(kUtf8Bom)) {
        doc.bom_ = true;
        bytes.remove(0, kUtf8Bom.size());
    }
    if (bytes.isEmpty())
        return doc;
    const QString text = decode(bytes);
    bytes = QByteArray();
    const qsizetype firstNl = text.indexOf(u'\n');
    if (firstNl > 0 && text[firstNl - 1] == u'\r')
        doc.eol_ = "\r\n";
    doc.lines_ = text.split(u'\n');
    if (doc.lines_.last().isEmpty())
        doc.lines_.removeLast();
    for (QString& line : doc.lines_) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return doc;
}

QString ProfileDocument::read(const QString& section, const QString& key, const QString& fallback,
                              int size) const {
    QString value = fallback;
    const SectionRange r = findSection(section);
    if (r.header >= 0) {
        const qsizetype i = findKey(lines_, r.header, r.end, key);
        if (i >= 0) {
            const QString& line = lines_[i];
            value = trimBlanks(QStringView(line).mid(line.indexOf(u'=') + 1));
        }
    }
    return cut(value, size - 1);
}

void ProfileDocument::write(const QString& section, const QString& key,
                            const std::optional<QString>& value, const QStringList& followers) {
    const SectionRange r = findSection(section);
    if (!value) {
        if (r.header < 0)
            return;
        const qsizetype i = findKey(lines_, r.header, r.end, key);
        if (i < 0)
            return;
        shiftHeaders(i + 1, -1, false);
        lines_.removeAt(i);
        modified_ = true;
        return;
    }
    const QString entry = key + u'=' + oneLine(*value);
    const bool entryIsHeader = sectionName(entry).has_value();
    if (r.header < 0) {
        const QString header = u'[' + section + u']';
        if (headers_)
            headers_->push_back({lines_.size(), *sectionName(header)});
        lines_.append(header);
        if (entryIsHeader)
            headers_.reset();
        lines_.append(entry);
    } else if (const qsizetype i = findKey(lines_, r.header, r.end, key); i >= 0) {
        if (lines_[i] == entry)
            return;
        if (entryIsHeader)
            headers_.reset();
        lines_[i] = entry;
    } else {
        qsizetype at = -1;
        for (qsizetype i = r.header + 1; at < 0 && !followers.isEmpty() && i < r.end; ++i) {
            const auto name = keyName(lines_[i]);
            if (name && followers.contains(*name, Qt::CaseInsensitive))
                at = i;
        }
        if (at < 0) {
            at = r.end;
            while (at > r.header + 1 && trimBlanks(lines_[at - 1]).isEmpty())
                --at;
        }
        shiftHeaders(at, 1, entryIsHeader);
        lines_.insert(at, entry);
    }
    modified_ = true;
}

QByteArray ProfileDocument::bytes() const {
    QByteArray out = bom_ ? kUtf8Bom : QByteArray();
    for (const QString& line : lines_) {
        out += line.toUtf8();
        out += eol_;
    }
    return out;
}

std::optional<QString> ProfileDocument::save(const QString& path) {
    if (!modified_)
        return std::nullopt;
    if (unreadable_)
        return QStringLiteral("the file exists but cannot be read");
    if (std::optional<QString> error = AtomicFile::replace(path, bytes()))
        return error;
    modified_ = false;
    stamp_ = stampOf(path);
    return std::nullopt;
}

bool ProfileDocument::matchesFile(const QString& path) const {
    return !unreadable_ && stampOf(path) == stamp_;
}
