#pragma once

#include <QString>
#include <Qt>
#include <cstdint>

// Which action a key press of the main window asks for.
namespace KeyDispatch {

enum class Action {
    None,
    Display,
    Format,
    Capture,
    MinimalView,
    Options,
    Preview,
    DriverInfo,
    Source,
    ToggleCountDown
};

// Exactly Ctrl with D, F, I, M, O, P, R, S or T; or, with no modifier at all, the capture key
// (letters whatever the Shift lock, digits of the main keyboard only).
// True for the codes of A-Z and 0-9.
bool IsValidCaptureKey(std::int16_t code);

Action actionFor(int key, Qt::KeyboardModifiers modifiers, const QString& captureKey);

} // namespace KeyDispatch
