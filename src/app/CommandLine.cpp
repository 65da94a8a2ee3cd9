#include "CommandLine.h"

#include "triggers/KeyDispatch.h"

namespace CommandLine {

QStringList SplitCommandLine(const QString& raw, int maxArgs) {
    QStringList entries(maxArgs + 1);
    int count = 0;
    bool inArgument = false;
    for (const QChar c : raw) {
        if (c == u' ' || c == u'\t') {
            inArgument = false;
            continue;
        }
        if (!inArgument) {
            if (count == maxArgs)
                break;
            ++count;
            inArgument = true;
        }
        entries[count] += c;
    }
    entries.resize(count + 1);
    return entries;
}

Pass1 readPass1(const QStringList& args) {
    Pass1 p;
    const qsizetype n = args.size() - 1;
    for (qsizetype i = 1; i <= n; ++i) {
        const QString a = args[i].toLower();
        if (a == u"log" || a == u"ftplog")
            p.fileLogging = true;
        if (a == u"minimized")
            p.minimized = true;
        if (a == u"capturekey") {
            QString key = p.captureKey;
            if (i < n) {
                key = args[i + 1].toUpper();
                if (key.size() > 1 && key == u"SPACE")
                    key = QStringLiteral(" ");
            }
            key = key.left(1);
            if (!key.isEmpty() &&
                !KeyDispatch::IsValidCaptureKey(static_cast<std::int16_t>(key[0].unicode())))
                key.clear();
            p.captureKey = key;
        }
    }
    return p;
}

QList<Pass2Switch> readPass2(const QStringList& args) {
    QList<Pass2Switch> switches;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args[i].toLower();
        if (a == u"preview")
            switches.append(Pass2Switch::Preview);
        if (a == u"nopreview")
            switches.append(Pass2Switch::NoPreview);
        if (a == u"minimalview")
            switches.append(Pass2Switch::MinimalView);
        if (a == u"foreground")
            switches.append(Pass2Switch::Foreground);
    }
    return switches;
}

} // namespace CommandLine
