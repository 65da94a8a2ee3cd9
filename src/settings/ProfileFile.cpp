#include "ProfileFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file as lines without their terminators, the terminator it uses and whether it starts
// with a byte order mark.
struct Lines {
    QStringList lines;
    QByteArray eol = "\n";
    bool bom = false;
};

const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// UTF-8 when every byte of the file is valid UTF-8; a file brought from a single-byte system
// is not, and reads as Latin-1 (its next write turns it into UTF-8).
QString decode(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

Lines load(const QString& path) {
    Lines result;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return result;
    QByteArray bytes = f.readAll();
    if (bytes.startsWith(kUtf8Bom)) {
        result.bom = true;
        bytes.remove(0, kUtf8Bom.size());
    }
    if (bytes.isEmpty())
        return result;
    const QString text = decode(bytes);
    const qsizetype firstNl = text.indexOf(u'\n');
    if (firstNl > 0 && text[firstNl - 1] == u'\r')
        result.eol = "\r\n";
    result.lines = text.split(u'\n');
    if (result.lines.last().isEmpty())
        result.lines.removeLast();
    for (QString& line : result.lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return result;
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
    const QString t = trimBlanks(line);
    if (!t.startsWith(u'['))
        return std::nullopt;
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

// The range of a section: the index of its header line and one past its last line.
struct SectionRange {
    qsizetype header = -1;
    qsizetype end = -1;
};

SectionRange findSection(const QStringList& lines, const QString& section) {
    SectionRange r;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines[i]);
        if (!name)
            continue;
        if (r.header >= 0) {
            r.end = i;
            return r;
        }
        if (sameName(*name, section))
            r.header = i;
    }
    if (r.header >= 0)
        r.end = lines.size();
    return r;
}

qsizetype findKey(const QStringList& lines, const SectionRange& r, const QString& key) {
    for (qsizetype i = r.header + 1; i < r.end; ++i) {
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

bool writeAll(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray tmpl = target + ".XXXXXX";
    const int fd = mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    struct stat st {};
    if (stat(target.constData(), &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        p += n;
        left -= n;
    }
    ok = ok && fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(tmpl.constData(), target.constData()) == 0;
    if (!ok)
        unlink(tmpl.constData());
    return ok;
}

} // namespace

namespace ProfileFile {

QString read(const QString& path, const QString& section, const QString& key,
             const QString& fallback, int size) {
    QString value = fallback;
    const Lines file = load(path);
    const SectionRange r = findSection(file.lines, section);
    if (r.header >= 0) {
        const qsizetype i = findKey(file.lines, r, key);
        if (i >= 0) {
            const QString& line = file.lines[i];
            value = trimBlanks(QStringView(line).mid(line.indexOf(u'=') + 1));
        }
    }
    return cut(value, size - 1);
}

bool write(const QString& path, const QString& section, const QString& key,
           const std::optional<QString>& value) {
    Lines file = load(path);
    const QStringList before = file.lines;
    SectionRange r = findSection(file.lines, section);

    if (!value) {
        if (r.header < 0)
            return true;
        const qsizetype i = findKey(file.lines, r, key);
        if (i < 0)
            return true;
        file.lines.removeAt(i);
    } else {
        const QString entry = key + u'=' + oneLine(*value);
        if (r.header < 0) {
            file.lines.append(u'[' + section + u']');
            file.lines.append(entry);
        } else if (const qsizetype i = findKey(file.lines, r, key); i >= 0) {
            file.lines[i] = entry;
        } else {
            qsizetype last = r.end;
            while (last > r.header + 1 && trimBlanks(file.lines[last - 1]).isEmpty())
                --last;
            file.lines.insert(last, entry);
        }
    }

    if (file.lines == before && QFileInfo::exists(path))
        return true;
    QByteArray bytes = file.bom ? kUtf8Bom : QByteArray();
    for (const QString& line : std::as_const(file.lines))
        bytes += line.toUtf8() + file.eol;
    return writeAll(path, bytes);
}

} // namespace ProfileFile
