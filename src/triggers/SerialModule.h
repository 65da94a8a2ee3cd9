#pragma once

#include "QtSerialPort.h"
#include "SerialTrigger.h"
#include "core/StationModule.h"

#include <memory>

// The serial port as a station module: the "serial" trigger (CTS, the capture string) on
// COM<PortNumber>, opened at start-up and with each opening of the options, its status panel,
// and the CTS hold of the countdown at each status tick.
class SerialModule : public StationModule {
public:
    void install(StationContext& context) override;
    void open() override { serial_->OpenComPort(); }
    void shutdown() override { serial_->close(); }
    void statusTick(StatusView& view) override;

private:
    StationContext* context_ = nullptr;
    std::unique_ptr<QtSerialPort> port_;
    std::unique_ptr<SerialTrigger> serial_;
};
