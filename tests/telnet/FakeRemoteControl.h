#pragma once

#include "settings/SettingsStore.h"
#include "telnet/RemoteControl.h"

#include <functional>

// The program's side of the telnet commands for tests: real settings saved to a real INI file,
// a countdown that only keeps its state, and a capture that runs what the test gives it.
class FakeRemoteControl : public RemoteControl {
public:
    explicit FakeRemoteControl(const QString& dataDir)
        : store_(dataDir + QStringLiteral("/lumivo.ini"), dataDir) {
        store_.LoadSettings(settings_);
    }

    Settings& settings() override { return settings_; }
    void SaveSettings() override {
        ++saves;
        store_.SaveSettings(settings_);
    }
    // As the engine's: a request while a capture runs is skipped. whileCapturing stands for
    // the part of a capture that runs the event loop (the upload).
    // The telnet server's capture requests end here.
    void capture() {
        if (capturing_)
            return;
        ++captures;
        capturing_ = true;
        if (whileCapturing)
            whileCapturing();
        capturing_ = false;
    }
    bool countDownRunning() const override { return running; }
    void runCountDown(bool run) override { running = run; }
    std::int32_t countDown() const override { return countDownSeconds; }
    void setCountDown(std::int32_t seconds) override { countDownSeconds = seconds; }
    QDateTime startTime() const override { return started; }
    MemoryFigures memoryFigures() const override { return memory; }
    DriveSpace driveSpace(const QString& folder) const override {
        askedFolder = folder;
        return DriveSpace{QStringLiteral("/home"), QStringLiteral("12,345,678,901")};
    }

    bool capturing() const { return capturing_; }
    Settings savedSettings() {
        Settings s;
        store_.LoadSettings(s);
        return s;
    }

    int saves = 0;
    int captures = 0;
    std::function<void()> whileCapturing;
    bool running = true;
    std::int32_t countDownSeconds = 300;
    QDateTime started;
    MemoryFigures memory{42, 8000000, 4000000, 9000000, 5000000, 2097024, 2000000};
    mutable QString askedFolder;

private:
    SettingsStore store_;
    Settings settings_;
    bool capturing_ = false;
};
