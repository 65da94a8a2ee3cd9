#include "DiskBudgetModule.h"

#include "core/StationContext.h"

void DiskBudgetModule::install(StationContext& context) {
    budget_ =
        std::make_unique<DiskBudget>(context.settings(), context.clock(), context.catalogue());
    Logger& logger = context.logger();
    QObject::connect(budget_.get(), &DiskBudget::logLine, budget_.get(),
                     [&logger](const QString& text) { logger.log(text); });
    QObject::connect(&context.events(), &StationEvents::captureEnded, budget_.get(),
                     [this] { budget_->clean(); });
}

void DiskBudgetModule::start() {
    budget_->start();
    budget_->clean();
}
