#pragma once

#include "settings/Settings.h"

#include <QDateTime>
#include <QString>
#include <cstdint>

// What the telnet commands and the status report need of the running program. The engine
// implements it; every member is called on the user-interface thread.
class RemoteControl {
public:
    // Memory figures as the status report shows them: KB, the load in percent.
    struct MemoryFigures {
        std::int32_t memoryLoad = 0;
        std::int32_t totalPhys = 0;
        std::int32_t availPhys = 0;
        std::int32_t totalPageFile = 0;
        std::int32_t availPageFile = 0;
        std::int32_t totalVirtual = 0;
        std::int32_t availVirtual = 0;
    };

    // The file system that holds a folder: its mount point and the bytes free for this user,
    // grouped with the regional thousands separator ("12,345,678"; empty when unknown).
    struct DriveSpace {
        QString drive;
        QString userFree;
    };

    virtual ~RemoteControl() = default;

    // The live settings; the commands change them in place and then call SaveSettings.
    virtual Settings& settings() = 0;
    // Writes the whole settings set to the INI file.
    virtual void SaveSettings() = 0;
    // CountDownRunning: the countdown is not held.
    virtual bool countDownRunning() const = 0;
    // Resumes (true) or holds (false) the countdown as its start/stop button does.
    virtual void runCountDown(bool run) = 0;
    // CountDown: seconds left until the next automatic capture.
    virtual std::int32_t countDown() const = 0;
    virtual void setCountDown(std::int32_t seconds) = 0;
    // StartTime: when the program started.
    virtual QDateTime startTime() const = 0;
    // The memory figures, read afresh.
    virtual MemoryFigures memoryFigures() const = 0;
    // The mount point holding `folder` and its free space, read afresh.
    virtual DriveSpace driveSpace(const QString& folder) const = 0;
};
