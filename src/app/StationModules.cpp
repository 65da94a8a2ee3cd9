#include "StationModules.h"

namespace StationModules {

std::vector<std::unique_ptr<StationModule>> all() {
    std::vector<std::unique_ptr<StationModule>> modules;
    return modules;
}

} // namespace StationModules
