#pragma once

#include "Settings.h"
#include "support/Failure.h"

#include <QString>
#include <optional>

// Loads and saves the whole settings set from and to the INI file, key by key in a fixed order.
class SettingsStore {
public:
    // `iniPath` is the settings file; `dataDir` is where the default image folder lies.
    SettingsStore(QString iniPath, QString dataDir);

    // Reads every setting in order, storing each at once. The first error (Failure "Overflow"
    // or "Type mismatch") ends the load: settings before it keep their new values.
    void LoadSettings(Settings& s) const;

    // Writes every setting in order; empty texts remove their keys. Failed writes are ignored.
    // A password with a character beyond Latin-1 cannot be scrambled: its key keeps what it
    // held, the other keys are written, and the refusal comes back for the caller to report.
    std::optional<Failure> SaveSettings(const Settings& s) const;

    const QString& iniPath() const { return iniPath_; }

    // Every setting at its default, as a start without a settings file has them.
    static Settings defaults(const QString& dataDir);

    // The placeholder server name that FTPServer starts with.
    static QString defaultFtpServer() { return QStringLiteral("ftp.example.com"); }

private:
    QString iniPath_;
    QString dataDir_;
};
