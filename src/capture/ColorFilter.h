#pragma once

#include "CaptureSinks.h"
#include "settings/Settings.h"
#include "support/RegionalFormat.h"

#include <FreeImage.h>

// The colour filter of a capture: combined adjustment, then gamma, brightness and contrast each
// on its own, negative and the two flips. A failing step is logged and the next one runs.
void ApplyColorFilter(FIBITMAP* bitmap, const Settings& settings, const RegionalFormat& regional,
                      const CaptureSinks& sinks);
