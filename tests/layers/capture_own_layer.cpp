// Compiled with the capture library's flags: its own headers and those of what it links.
#include "capture/FileNamer.h"
#include "settings/Settings.h"
#include "support/Clock.h"

#include <QImage>

int captureOwnLayer() {
    return static_cast<int>(sizeof(FileNamer) + sizeof(QImage));
}
