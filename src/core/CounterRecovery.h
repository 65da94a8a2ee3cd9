#pragma once

#include "settings/Settings.h"

#include <QDateTime>
#include <cstdint>
#include <optional>

class FileNamer;

// A run whose settings could not be saved leaves the stored local counter behind the pictures
// it took: the next run would give those names again and overwrite them. Pictures written after
// the last save of the settings file, under the names of the stored counter and the readings
// that follow it, show how far the counter really went.
namespace CounterRecovery {

// The reading after the newest such picture, or nothing when the stored reading names no
// picture newer than `lastSave` (or the name pattern holds no counter).
std::optional<std::int32_t> readingAfterUnsaved(const Settings& s, const FileNamer& namer,
                                                const QDateTime& lastSave);

} // namespace CounterRecovery
