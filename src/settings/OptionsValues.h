#pragma once

#include "Settings.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <optional>

// What the options dialog's controls hold, without the controls, by the controls' object names
// (a group of option buttons by the name before its index): texts as typed, list positions and
// checked option buttons (-1 for none), check marks, slider values and colours. fromSettings
// fills them as the dialog's load step does; applyTo is OK's copy. Both follow SettingsTable.
class OptionsValues {
public:
    QString text(const QString& control) const;
    void setText(const QString& control, const QString& text);
    // A list's position, the checked option button, a slider's value or a colour.
    int number(const QString& control) const;
    void setNumber(const QString& control, int number);
    bool checked(const QString& control) const;
    void setChecked(const QString& control, bool checked);

    // The controls as the load step fills them from the settings.
    static OptionsValues fromSettings(const Settings& s);

    // Why OK refuses: the control's object name and the message shown on it.
    struct Refusal {
        QString control;
        QString message;
    };
    // OK's copy into `s`. A field that does not hold what its setting needs (a number, a whole
    // number in range, a password the INI can keep) refuses the whole copy and leaves `s` as
    // it was.
    std::optional<Refusal> applyTo(Settings& s) const;

private:
    QHash<QString, QVariant> values_;
};
