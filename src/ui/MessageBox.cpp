/*
 * Asks the user through a modal box and turns the pressed button into an Answer, or, in automation
 * mode, writes the message to standard error and returns the default answer without creating a
 * widget. show() calls automation() every time, so the environment is read anew for each message
 * and no state is kept between calls.
 */
#include "MessageBox.h"

#include <QMessageBox>
#include <cstdio>

namespace MessageBox {

bool automation() {
    return qEnvironmentVariable("LUMIVO_AUTOMATION") == u"1";
}

QString automationLine(const QString& title, const QString& text) {
    QString flat = text;
    // The pair goes first so that a Windows line break yields one mark: "a\r\nb" becomes a\nb,
    // while replacing single characters first would leave two marks.
    flat.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    flat.replace(u'\n', QStringLiteral("\\n"));
    flat.replace(u'\r', QStringLiteral("\\n"));
    return title + QStringLiteral(": ") + flat;
}

void printAutomationLine(const QString& title, const QString& text) {
    const QByteArray line = automationLine(title, text).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

Answer show(QWidget* parent, const QString& title, const QString& text, Icon icon, Buttons buttons,
            Answer defaultAnswer) {
    if (automation()) {
        printAutomationLine(title, text);
        return defaultAnswer;
    }
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Any default other than Yes preselects No, and any result of exec() other than Yes is
        // returned as No.
        box.setDefaultButton(defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Answer::Ok;
}

} // namespace MessageBox
