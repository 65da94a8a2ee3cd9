#include "StationRemote.h"

#include "core/StationContext.h"
#include "support/DiskSpace.h"
#include "support/MemoryInfo.h"
#include "triggers/Countdown.h"

Settings& StationRemote::settings() {
    return context_.settings();
}

void StationRemote::SaveSettings() {
    context_.saveSettings();
}

bool StationRemote::countDownRunning() const {
    return context_.countdown().countDownRunning();
}

void StationRemote::runCountDown(bool run) {
    context_.countdown().runCountDown(run);
}

std::int32_t StationRemote::countDown() const {
    return context_.countdown().countDown();
}

void StationRemote::setCountDown(std::int32_t seconds) {
    context_.countdown().setCountDown(seconds);
}

QDateTime StationRemote::startTime() const {
    return context_.startTime();
}

RemoteControl::MemoryFigures StationRemote::memoryFigures() const {
    const MemoryInfo memory;
    return MemoryFigures{memory.MemoryLoad(),    memory.TotalPhys(),     memory.AvailPhys(),
                         memory.TotalPageFile(), memory.AvailPageFile(), memory.TotalVirtual(),
                         memory.AvailVirtual()};
}

RemoteControl::DriveSpace StationRemote::driveSpace(const QString& folder) const {
    DiskSpace disk(context_.regional().thousandsSeparator);
    disk.setDrive(folder);
    return DriveSpace{disk.mountPoint(), disk.UserFree()};
}
