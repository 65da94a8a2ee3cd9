#pragma once

#include "TimelapseStation.h"
#include "core/StationModule.h"

#include <memory>

class StationContext;

// The daily time-lapse video as a station module: the station made from the catalogue's
// pictures of the day and configured from the settings at start-up and at each options' OK; a
// finished video goes to every upload target through the outbox, each end is told on the
// context's events, and a video asked for on those events is started there.
class TimelapseModule : public StationModule {
public:
    void install(StationContext& context) override;
    void start() override { configure(); }
    void applySettings() override { configure(); }
    void shutdown() override { station_->shutdown(); }

private:
    void configure();
    void send(const QString& path);

    StationContext* context_ = nullptr;
    std::unique_ptr<TimelapseStation> station_;
};
