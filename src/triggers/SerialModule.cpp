#include "SerialModule.h"

#include "Countdown.h"
#include "core/StationContext.h"
#include "core/StatusTexts.h"

void SerialModule::install(StationContext& context) {
    context_ = &context;
    port_ = std::make_unique<QtSerialPort>(context.setup().dataDirectory);
    serial_ = std::make_unique<SerialTrigger>(context.settings(), context.logger(), context.clock(),
                                              *port_);
    StationEvents& events = context.events();
    QObject::connect(&events, &StationEvents::captureEnabledChanged, serial_.get(),
                     &SerialTrigger::setCaptureEnabled);
    QObject::connect(&events, &StationEvents::optionsOpened, serial_.get(),
                     &SerialTrigger::OpenComPort);
    QObject::connect(serial_.get(), &SerialTrigger::alert, &events, &StationEvents::alert);
    QObject::connect(serial_.get(), &SerialTrigger::statusLineCleared, &events,
                     [&events] { emit events.statusLine(QString()); });
    context.addTrigger(*serial_);
}

void SerialModule::statusTick(StatusView& view) {
    const SerialTrigger::CountdownGate gate = serial_->statusTick();
    if (gate != SerialTrigger::CountdownGate::NotGated)
        context_->countdown().applyCtsGate(gate == SerialTrigger::CountdownGate::MayRun,
                                           context_->captureLockRunning());
    view.comPanel = serial_->portPanel();
}
