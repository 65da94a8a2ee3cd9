#pragma once

#include "RemoteControl.h"

class StationContext;

// The running station as the telnet commands and the MQTT commands control it: the settings,
// the countdown, the start time and the machine's figures, all through the station's context.
class StationRemote : public RemoteControl {
public:
    explicit StationRemote(StationContext& context) : context_(context) {}

    Settings& settings() override;
    void SaveSettings() override;
    bool countDownRunning() const override;
    void runCountDown(bool run) override;
    std::int32_t countDown() const override;
    void setCountDown(std::int32_t seconds) override;
    QDateTime startTime() const override;
    MemoryFigures memoryFigures() const override;
    DriveSpace driveSpace(const QString& folder) const override;

private:
    StationContext& context_;
};
