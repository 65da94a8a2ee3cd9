#pragma once

#include "DiskBudget.h"
#include "core/StationModule.h"

#include <memory>

// The image folder's disk budget as a station module: a clean-up at start-up, after each
// capture and hourly.
class DiskBudgetModule : public StationModule {
public:
    void install(StationContext& context) override;
    void start() override;
    void shutdown() override { budget_->stop(); }

private:
    std::unique_ptr<DiskBudget> budget_;
};
