#pragma once

class StationContext;
struct StationStatus;
struct StatusView;

// One subsystem of the station (motion, the web server, MQTT, an upload target, …) that installs
// itself through the context: it builds its parts, adds them to the context's lists and hears of
// the others through the context's events. The engine calls every installed module at each step
// of the program's life, in the order of the module list; every call comes on the interface
// thread.
class StationModule {
public:
    virtual ~StationModule() = default;

    // Once, before the settings are loaded: build the parts and hook them into the context.
    virtual void install(StationContext& context) = 0;
    // Start-up, once the camera is chosen and before its picture runs: what the start opens at
    // that point (the serial port, the telnet server). Throws Failure: the start ends.
    virtual void open() {}
    // Start-up, with the camera's picture running. Throws Failure: the start ends.
    virtual void start() {}
    // The options' OK: take the settings as they now stand. A Failure thrown here is logged and
    // the options stand.
    virtual void applySettings() {}
    // The end of the program: stop for good.
    virtual void shutdown() {}
    // The module's part of the station's status (the web status, the MQTT state).
    virtual void contribute(StationStatus&) const {}
    // The 200 ms status tick: the module's part of the window's status panels.
    virtual void statusTick(StatusView&) {}
};
