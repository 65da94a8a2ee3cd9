#include "PictureNaming.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The namer's tokens and what each becomes, in the order it replaces them: the counter first,
// then the date and time parts. A month name is the locale's short one.
struct Token {
    QLatin1String text;
    QLatin1String expression;
};
const Token kTokens[] = {
    {QLatin1String("[C]"), QLatin1String("-?[0-9]+")},
    {QLatin1String("%YYYY"), QLatin1String("[0-9]{4}")},
    {QLatin1String("%MMM"), QLatin1String(".+?")},
    {QLatin1String("%MM"), QLatin1String("[0-9]{2}")},
    {QLatin1String("%DD"), QLatin1String("[0-9]{2}")},
    {QLatin1String("%hh"), QLatin1String("[0-9]{2}")},
    {QLatin1String("%nn"), QLatin1String("[0-9]{2}")},
    {QLatin1String("%ss"), QLatin1String("[0-9]{2}")},
};

// The pattern as a regular expression and whether it held a token.
std::pair<QString, bool> expressionOf(const QString& pattern) {
    QString expression;
    QString literal;
    bool tokens = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const Token* found = nullptr;
        for (const Token& token : kTokens)
            if (QStringView(pattern).mid(i).startsWith(token.text, Qt::CaseInsensitive)) {
                found = &token;
                break;
            }
        if (!found) {
            literal += pattern[i++];
            continue;
        }
        expression += QRegularExpression::escape(literal) + found->expression;
        literal.clear();
        tokens = true;
        i += found->text.size();
    }
    return {expression + QRegularExpression::escape(literal), tokens};
}

} // namespace

PictureNaming::PictureNaming(const QString& folder, QString pattern, QString extension)
    : folder_(folder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder).absoluteFilePath())),
      pattern_(std::move(pattern)), extension_(std::move(extension)) {
    // An empty pattern gives the fallback name "Lumivo_yyyy-MM-dd_HH-mm-ss".
    const QString expression =
        pattern_.isEmpty()
            ? QStringLiteral("Lumivo_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}")
            : expressionOf(pattern_).first;
    base_.setPattern(QRegularExpression::anchoredPattern(expression));
}

bool PictureNaming::couldHaveNamed(const QString& fileName) const {
    if (fileName.isEmpty() || fileName.startsWith(u'.') || fileName.contains(u'/') ||
        fileName.size() <= extension_.size() || !fileName.endsWith(extension_))
        return false;
    return base_.match(fileName.chopped(extension_.size())).hasMatch();
}

QStringList PictureNaming::pictures() const {
    QStringList paths;
    if (!isValid())
        return paths;
    const QDir dir(folder_);
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name))
        if (couldHaveNamed(file.fileName()))
            paths << file.absoluteFilePath();
    return paths;
}

bool PictureNaming::makesOneName(const QString& pattern) {
    return !pattern.isEmpty() && !expressionOf(pattern).second;
}
