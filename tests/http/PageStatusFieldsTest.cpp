#include "common/StationStatusSamples.h"
#include "http/WebStatus.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <optional>

// The page's script reads /status.json by field names of its own; these tests find every field
// it reads and look each up in the JSON the server answers with, so a field renamed on one side
// only fails here instead of showing "undefined" on the page.
namespace {

QString pageScript() {
    QFile page(QStringLiteral(":/http/index.html"));
    if (!page.open(QIODevice::ReadOnly))
        return {};
    const QString html = QString::fromUtf8(page.readAll());
    const qsizetype open = html.indexOf(QLatin1String("<script>"));
    const qsizetype close = html.indexOf(QLatin1String("</script>"), open);
    return open < 0 || close < 0 ? QString() : html.mid(open + 8, close - open - 8);
}

// The script with the inside of every string literal blanked out (same length, so offsets hold):
// words in texts are not reads, and braces in texts do not open blocks.
QString withoutStrings(const QString& script) {
    QString out = script;
    QChar quote;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (quote.isNull()) {
            if (c == u'"' || c == u'\'' || c == u'`')
                quote = c;
        } else if (c == u'\\') {
            out[i] = u' ';
            if (i + 1 < out.size())
                out[++i] = u' ';
        } else if (c == quote) {
            quote = QChar();
        } else {
            out[i] = u' ';
        }
    }
    return out;
}

// The end of the block that holds `from`: a `const` declared there is visible up to it.
qsizetype blockEnd(const QString& code, qsizetype from) {
    int depth = 0;
    for (qsizetype i = from; i < code.size(); ++i) {
        if (code[i] == u'{')
            ++depth;
        else if (code[i] == u'}' && --depth < 0)
            return i;
    }
    return code.size();
}

QStringList segments(QString path) {
    path.remove(QRegularExpression(QStringLiteral("[\\s?]")));
    return path.split(u'.', Qt::SkipEmptyParts);
}

// Every field path of the status ("camera.state", "freeBytes", …) the script reads: through the
// variable the fetched /status.json is put in and through every name declared from it
// (`const cam = s.camera;`, `const {camera, countdown: cd} = s;`), with `.` or `?.`.
std::vector<QString> statusReads(const QString& script) {
    const QString code = withoutStrings(script);
    const qsizetype fetch = script.indexOf(QLatin1String("\"/status.json\""));
    if (fetch < 0)
        return {};
    static const QRegularExpression declaration(
        QStringLiteral("\\b(?:const|let|var)\\s+([A-Za-z_$][\\w$]*)\\s*=[^;{}]*$"));
    const QRegularExpressionMatch root = declaration.match(code.left(fetch));
    if (!root.hasMatch())
        return {};
    const qsizetype scopeStart = root.capturedStart();
    const QString scope = code.mid(scopeStart, blockEnd(code, scopeStart) - scopeStart);

    const QString ident = QStringLiteral("[A-Za-z_$][\\w$]*");
    const QString path =
        ident + QStringLiteral("(?:\\s*\\??\\.\\s*") + ident + QStringLiteral(")*");
    std::map<QString, QString> aliases{{root.captured(1), QString()}};
    auto resolve = [&](const QString& expression) -> std::optional<QString> {
        QStringList parts = segments(expression);
        const auto alias = aliases.find(parts.takeFirst());
        if (alias == aliases.end())
            return std::nullopt;
        QStringList full = segments(alias->second);
        full += parts;
        return full.join(u'.');
    };
    std::vector<QString> reads;
    static const QRegularExpression name(
        QStringLiteral("\\b(?:const|let|var)\\s+(%1)\\s*=\\s*(%2)\\s*[;,\\n]").arg(ident, path));
    static const QRegularExpression destructured(
        QStringLiteral("\\b(?:const|let|var)\\s*\\{([^}]*)\\}\\s*=\\s*(%1)\\s*[;,\\n]").arg(path));
    for (qsizetype at = 0; at < scope.size();) {
        const QRegularExpressionMatch n = name.match(scope, at);
        const QRegularExpressionMatch d = destructured.match(scope, at);
        const bool useName =
            n.hasMatch() && (!d.hasMatch() || n.capturedStart() < d.capturedStart());
        const QRegularExpressionMatch& m = useName ? n : d;
        if (!m.hasMatch())
            break;
        at = m.capturedEnd();
        const std::optional<QString> source = resolve(m.captured(2));
        if (!source)
            continue;
        if (useName) {
            aliases[m.captured(1)] = *source;
            continue;
        }
        for (const QString& entry : m.captured(1).split(u',', Qt::SkipEmptyParts)) {
            const QStringList keyAndName = entry.split(u':');
            const QString key = keyAndName.first().trimmed();
            const QString field = source->isEmpty() ? key : *source + u'.' + key;
            aliases[keyAndName.last().trimmed()] = field;
            reads.push_back(field);
        }
    }
    static const QRegularExpression access(
        QStringLiteral("(?<![\\w$.])(%1(?:\\s*\\??\\.\\s*%1)+)").arg(ident));
    for (auto it = access.globalMatch(scope); it.hasNext();)
        if (const std::optional<QString> read = resolve(it.next().captured(1)))
            if (!read->isEmpty())
                reads.push_back(*read);
    return reads;
}

enum class Lookup { Found, Missing, Null };

// A path is found once it reaches a field or a value (what follows a text, a number or a list is
// the script's own method or property); through a null it cannot be told here.
Lookup lookUp(const QJsonObject& status, const QString& path) {
    QJsonValue at = status;
    for (const QString& segment : path.split(u'.')) {
        if (at.isNull())
            return Lookup::Null;
        if (!at.isObject())
            return Lookup::Found;
        if (!at.toObject().contains(segment))
            return Lookup::Missing;
        at = at.toObject().value(segment);
    }
    return Lookup::Found;
}

// Every read the status JSON of no sample answers.
std::vector<QString> missingFields(const QString& script) {
    std::vector<QString> missing;
    for (const QString& read : statusReads(script)) {
        bool found = false;
        for (const StationStatusSample& sample : stationStatusSamples()) {
            const QJsonObject status =
                QJsonDocument::fromJson(statusJson(sample.status, "token")).object();
            found = found || lookUp(status, read) == Lookup::Found;
        }
        if (!found)
            missing.push_back(read);
    }
    return missing;
}

TEST(PageStatusFields, EveryStatusFieldThePageReadsIsInTheStatusJson) {
    const QString script = pageScript();
    ASSERT_FALSE(script.isEmpty()) << "the page has a script";
    const std::vector<QString> reads = statusReads(script);
    ASSERT_FALSE(reads.empty()) << "the script reads /status.json into a variable";
    for (const QString& read : missingFields(script))
        ADD_FAILURE() << "the page reads status." << read.toStdString()
                      << ", which /status.json does not have";
}

// The search finds reads through every form the script may use, and misses none of them.
TEST(PageStatusFields, AFieldTheJsonDoesNotHaveIsFound) {
    struct Case {
        const char* script;
        std::vector<QString> missing;
    };
    const Case cases[] = {
        {R"(async function f() {
              const s = await (await fetch(at("/status.json"))).json();
              const cam = s.camera;
              const sz = cam.size;
              show(cam.state === "lost" ? cam.lostSince : cam.widht + "x" + s.camera.height);
              show(s.lastCapture?.time, s.lastCapture?.name, sz.bytes, s.outbox, s.outbx);
              show("s.textOnly {", s.freeBytes.toFixed(1), s.uploads.length);
            }
            function g(s) { return s.otherThing; })",
         {"camera.size", "camera.widht", "lastCapture.name", "camera.size.bytes", "outbx"}},
        {R"(const status = await (await fetch(at("/status.json"))).json();
            const {camera: c, motion, counter} = status;
            show(c.name, c.nmae, motion.lastPercent, motion.seen);)",
         {"counter", "camera.nmae", "motion.seen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(missingFields(QString::fromUtf8(c.script)), c.missing);
    }
}

} // namespace
