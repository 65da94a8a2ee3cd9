#pragma once

#include "StationRemote.h"
#include "TelnetServer.h"
#include "core/StationModule.h"

#include <memory>

// The telnet remote control as a station module: the "telnet" trigger, listening while
// AllowTelnet is 1. At start-up a port it cannot listen on ends the start; at the options' OK it
// is logged with the reason and the options stand.
class TelnetModule : public StationModule {
public:
    void install(StationContext& context) override;
    // Listens when AllowTelnet is 1, else stops. Throws Failure when it cannot listen.
    void open() override;
    void applySettings() override;
    void shutdown() override { server_->stop(); }

    // The port the server listens on, 0 when it does not.
    quint16 port() const;

private:
    StationContext* context_ = nullptr;
    std::unique_ptr<StationRemote> remote_;
    std::unique_ptr<TelnetServer> server_;
};
