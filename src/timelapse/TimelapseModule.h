#pragma once

#include "TimelapseStation.h"
#include "core/StationModule.h"

#include <QString>
#include <memory>
#include <mutex>

class StationContext;

// The daily time-lapse video as a station module: the station made from the catalogue's
// pictures of the day and configured from the settings at start-up and at each options' OK; a
// finished video goes to every upload target through the outbox, each end is told on the
// context's events, and the web server lists, serves and starts the videos at the module's own
// addresses.
class TimelapseModule : public StationModule {
public:
    void install(StationContext& context) override;
    void start() override { configure(); }
    void applySettings() override { configure(); }
    void shutdown() override { station_->shutdown(); }

private:
    // The image folder as the last configure() had it, for the web server's threads.
    class Folder {
    public:
        QString get() const {
            const std::lock_guard lock(mutex_);
            return path_;
        }
        void set(const QString& path) {
            const std::lock_guard lock(mutex_);
            path_ = path;
        }

    private:
        mutable std::mutex mutex_;
        QString path_;
    };

    void configure();
    void send(const QString& path);

    StationContext* context_ = nullptr;
    std::unique_ptr<TimelapseStation> station_;
    // Shared with the routes, which may outlive the module in the web server's table.
    std::shared_ptr<Folder> folder_ = std::make_shared<Folder>();
};
