#pragma once

#include <QString>

class QWidget;

// Modal message boxes. With LUMIVO_AUTOMATION=1 a box prints "Title: text" on one line of
// standard error (line breaks as \n) and is answered at once with its default button.
namespace MessageBox {

enum class Icon { None, Information, Warning, Critical, Question };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

bool automation();

// The one line that stands for a box in automation mode.
QString automationLine(const QString& title, const QString& text);
// Prints that line on standard error.
void printAutomationLine(const QString& title, const QString& text);

Answer show(QWidget* parent, const QString& title, const QString& text, Icon icon = Icon::None,
            Buttons buttons = Buttons::Ok, Answer defaultAnswer = Answer::Ok);

} // namespace MessageBox
