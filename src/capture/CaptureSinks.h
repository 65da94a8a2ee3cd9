#pragma once

#include <QString>
#include <functional>

// Where the capture stages report: the log, the status line (texts beginning with a blank;
// the window puts the time in front) and a chance for the interface to process its events.
struct CaptureSinks {
    std::function<void(const QString&)> log;
    std::function<void(const QString&)> status;
    std::function<void()> processEvents;

    void toLog(const QString& text) const {
        if (log)
            log(text);
    }
    void toStatus(const QString& text) const {
        if (status)
            status(text);
    }
};
