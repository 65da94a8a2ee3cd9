#pragma once

#include "CaptureSinks.h"
#include "WorkSurfaces.h"
#include "settings/Settings.h"
#include "support/RegionalFormat.h"

#include <QColor>
#include <QString>
#include <functional>

// From the snapshot BMP in the image folder to the final image file: colour filter, rotation,
// banner and final save, with the temporary file rewritten between the stages and deleted at
// the end. The work pictures live as long as the pipeline, from one capture to the next.
class ImagePipeline {
public:
    // `expandBanner` turns the banner pattern into its text (date and time tokens).
    ImagePipeline(const Settings& settings, RegionalFormat regional,
                  std::function<QString(const QString&)> expandBanner,
                  QColor initialBackground = QColor(0xF0, 0xF0, 0xF0));

    // Processes `tempFile` (the snapshot) into `targetFile`. Throws Failure on an unreadable
    // snapshot, a rotation overflow, a temporary file that cannot be rewritten or deleted, and a
    // final image that cannot be saved. Every bitmap is released on every path.
    void process(const QString& tempFile, const QString& targetFile, const CaptureSinks& sinks);

    WorkSurfaces& surfaces() { return surfaces_; }

private:
    const Settings& settings_;
    RegionalFormat regional_;
    std::function<QString(const QString&)> expandBanner_;
    WorkSurfaces surfaces_;
};
