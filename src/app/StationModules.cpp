#include "StationModules.h"

#include "catalogue/DiskBudgetModule.h"
#include "ftp/FtpModule.h"
#include "http/WebModule.h"
#include "motion/MotionModule.h"
#include "mqtt/MqttModule.h"
#include "targets/CurlTargetModule.h"
#include "telnet/TelnetModule.h"
#include "timelapse/TimelapseModule.h"
#include "triggers/SerialModule.h"

namespace StationModules {

// The order is the order of every step: the serial port opens before the telnet server listens
// (a port the telnet server cannot have ends the start with the serial port open, as it always
// did), the disk budget cleans up before the day's video is looked at, the web server and MQTT
// start last.
std::vector<std::unique_ptr<StationModule>> all() {
    std::vector<std::unique_ptr<StationModule>> modules;
    modules.push_back(std::make_unique<FtpModule>());
    modules.push_back(CurlTargetModule::sftp());
    modules.push_back(CurlTargetModule::s3());
    modules.push_back(std::make_unique<DiskBudgetModule>());
    modules.push_back(std::make_unique<TimelapseModule>());
    modules.push_back(std::make_unique<SerialModule>());
    modules.push_back(std::make_unique<TelnetModule>());
    modules.push_back(std::make_unique<MotionModule>());
    modules.push_back(std::make_unique<WebModule>());
    modules.push_back(std::make_unique<MqttModule>());
    return modules;
}

} // namespace StationModules
