#include "StationModules.h"

#include "motion/MotionModule.h"

namespace StationModules {

std::vector<std::unique_ptr<StationModule>> all() {
    std::vector<std::unique_ptr<StationModule>> modules;
    modules.push_back(std::make_unique<MotionModule>());
    return modules;
}

} // namespace StationModules
