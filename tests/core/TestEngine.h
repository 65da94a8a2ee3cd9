#pragma once

#include "core/Engine.h"

// The engine's set-up for tests: settings in `home`, no log file, the product's names.
inline Engine::Setup testEngineSetup(const QString& iniPath, const QString& home) {
    return Engine::Setup{.iniPath = iniPath,
                         .dataDirectory = home,
                         .log = Logger::Options{{}, false, RegionalFormat{}, [] {}},
                         .programTitle = QStringLiteral("Lumivo SE"),
                         .productName = QStringLiteral("Lumivo"),
                         .version = QStringLiteral("2.0.1"),
                         .releaseTag = QString(),
                         .stationName = QStringLiteral("test-station")};
}
