#pragma once

#include "FileNamer.h"
#include "ImagePipeline.h"
#include "settings/Settings.h"
#include "support/Clock.h"

#include <QObject>
#include <QTimer>
#include <functional>

// The one entry of every capture and the capture itself: names, snapshot, processing, upload,
// keep or delete, and the finish that re-arms the capture button one second later. The
// button's enabled state is the lock that keeps two captures from overlapping.
class CaptureSequence : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QString&)> log;
        std::function<void(const QString&)> setStatusLine; // the whole text of lblMsg
        std::function<void(const QString&)> ShowPicMessage;
        std::function<void()> hidePicMessage;
        std::function<void(bool)> setCaptureButtonEnabled;
        std::function<void(const QString&)> takeSnapshot; // writes the frame as BMP; throws Failure
        // The countdown: reload, the one-shot time-slot permission, pause and restore.
        std::function<void()> reloadCountDown;
        std::function<bool()> inTimeSlot;
        std::function<void()> grantTimeSlot;
        std::function<void()> pauseCountDown;
        std::function<void()> restoreCountDown;
        std::function<void(bool)> setFlashing; // icon blinking on, or off with the camera icon
        std::function<void()> processEvents;
        // The upload of the saved picture (folder, local base, extension, FTP base, extension).
        std::function<void(const QString&, const QString&, const QString&, const QString&,
                           const QString&)>
            SplitFtpServer;
    };

    CaptureSequence(Settings& settings, const Clock& clock, RegionalFormat regional,
                    std::function<void()> saveSettings, Hooks hooks, QObject* parent = nullptr);

    // Reloads the countdown, captures when the button is enabled and the time slot allows it,
    // then grants the time slot again.
    void cmdCapture_Click();

    bool captureButtonEnabled() const { return buttonEnabled_; }
    FileNamer& namer() { return namer_; }
    ImagePipeline& pipeline() { return pipeline_; }
    QTimer timerCapture;

private:
    void CaptureImage();
    void finish();
    void setButton(bool enabled);
    void status(const QString& text) const;
    void log(const QString& text) const {
        if (hooks_.log)
            hooks_.log(text);
    }

    Settings& settings_;
    const Clock& clock_;
    RegionalFormat regional_;
    Hooks hooks_;
    FileNamer namer_;
    ImagePipeline pipeline_;
    bool buttonEnabled_ = true;
};
