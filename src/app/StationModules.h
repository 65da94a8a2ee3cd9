#pragma once

#include "core/StationModule.h"

#include <memory>
#include <vector>

// The one list of the station's modules, in the order the engine installs, starts and stops
// them.
namespace StationModules {

std::vector<std::unique_ptr<StationModule>> all();

} // namespace StationModules
