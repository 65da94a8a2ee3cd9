/*
 * Implements the chooser interface without any window: it gives fixed answers and records how it
 * was asked, so tests can check both the controller's questions and its reactions.
 */
#pragma once

#include "video/VideoChooser.h"

// Answers the video choices as a person pressing OK at once would, and counts the questions.
class FakeVideoChooser : public VideoChooser {
public:
    std::optional<int> chooseDevice(const QStringList& names, int selected,
                                    NetworkCameraList&) override {
        ++deviceDialogs;
        shownNames = names;
        shownSelection = selected;
        if (closeDeviceDialog)
            return std::nullopt;
        // With no names this is the -1 it was given, so the caller has to handle the missing
        // device itself.
        return selected;
    }
    std::optional<VideoFormat> chooseFormat(const FormatList& offered,
                                            const std::optional<VideoFormat>& current) override {
        ++formatDialogs;
        // Prefers the current format, then the first on offer, and gives none if there is neither.
        if (current)
            return current;
        return offered.isEmpty() ? std::nullopt : std::optional<VideoFormat>(offered.first());
    }
    void showDeviceProperties(GstElement*, const QString&) override { ++propertyDialogs; }
    void showDriverInfo() override {}
    void showFailure(const QString& text) override { failures << text; }

    bool closeDeviceDialog = false;
    int deviceDialogs = 0;
    int formatDialogs = 0;
    int propertyDialogs = 0;
    QStringList shownNames;
    // Neither an index nor the -1 for no device, so it shows that nothing was asked yet.
    int shownSelection = -2;
    QStringList failures;
};
