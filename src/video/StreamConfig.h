#pragma once

#include "VideoFormat.h"

#include <QString>
#include <optional>

// The stream format chosen for a device, kept between runs in "device_<name>.cfg" in the data
// directory as one line of caps text.
class StreamConfig {
public:
    explicit StreamConfig(FormatList offered) : offered_(std::move(offered)) {}

    // True when the device offers formats to choose from.
    bool IsSupported() const { return !offered_.isEmpty(); }

    // Takes the format stored in the file; false (and nothing changed) when the file is missing
    // or holds no format.
    bool LoadFromFile(const QString& path);
    // Writes `current` to the file, replacing it atomically; false when it cannot be written.
    bool SaveToFile(const QString& path, const VideoFormat& current) const;

    const std::optional<VideoFormat>& format() const { return format_; }
    void setFormat(const std::optional<VideoFormat>& f) { format_ = f; }
    const FormatList& offered() const { return offered_; }

    // "device_<name>.cfg" in the data directory; nothing for a name that would place the file
    // elsewhere (a "/" in it) or that no file name can hold.
    static std::optional<QString> deviceConfigFile(const QString& dataDir,
                                                   const QString& deviceName);

private:
    FormatList offered_;
    std::optional<VideoFormat> format_;
};
