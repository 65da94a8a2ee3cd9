#pragma once

#include <QString>

// Who this program is and where it keeps its files.
struct ProgramIdentity {
    QString title = QStringLiteral("Lumivo SE");
    QString productName = QStringLiteral("Lumivo Webcam");
    int major = 2;
    int minor = 0;
    int revision = 1;
    QString releaseTag;
    QString executableName;   // the program file's name without directory and extension
    QString programDirectory; // the folder that holds the program file
    QString dataDirectory;    // where the INI, the log and the device files live
    qint64 processId = 0;

    // major.minor.revision with the release tag appended directly.
    QString versionText() const;
    QString iniPath() const;
    QString logPath() const;
    QString lockPath() const;

    // The running program: executable path, process id and the data directory rules
    // ($LUMIVO_HOME; else the executable's folder when writable; else
    // $XDG_CONFIG_HOME/lumivo or ~/.config/lumivo). The data directory is created if missing.
    static ProgramIdentity ofRunningProgram(const QString& executablePath);

    // The data directory for an executable in `programDirectory`, by the rules above.
    static QString resolveDataDirectory(const QString& programDirectory);
};
