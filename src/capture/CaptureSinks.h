#pragma once

#include <QString>
#include <functional>

// Where the capture stages report: the log, the status line (texts beginning with a blank;
// the window puts the time in front), a chance for the interface to process its events, and
// the moment before the final picture takes its name.
struct CaptureSinks {
    std::function<void(const QString&)> log;
    std::function<void(const QString&)> status;
    std::function<void()> processEvents;
    // Called with the picture's size once its bytes are flushed beside the target, just before
    // they take the target's name.
    std::function<void(qint64 size)> beforePlacing;

    void toLog(const QString& text) const {
        if (log)
            log(text);
    }
    void toStatus(const QString& text) const {
        if (status)
            status(text);
    }
};
