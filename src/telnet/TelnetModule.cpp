#include "TelnetModule.h"

#include "core/StationContext.h"
#include "support/Failure.h"

void TelnetModule::install(StationContext& context) {
    context_ = &context;
    remote_ = std::make_unique<StationRemote>(context);
    server_ = std::make_unique<TelnetServer>(
        *remote_, context.logger(), context.clock(), context.regional(),
        TelnetCommands::Identity{context.setup().programTitle, context.versionText()});
    context.addTrigger(*server_);
}

void TelnetModule::open() {
    if (context_->settings().AllowTelnet != 1) {
        server_->stop();
        return;
    }
    server_->start();
}

void TelnetModule::applySettings() {
    try {
        open();
    } catch (const Failure& failure) {
        context_->logger().log(QStringLiteral("[ERROR] Telnet server cannot listen on port %1: %2")
                                   .arg(context_->settings().TelnetPort)
                                   .arg(failure.description()));
    }
}

quint16 TelnetModule::port() const {
    return server_->state() == TelnetServer::State::Stopped ? 0 : server_->serverPort();
}
