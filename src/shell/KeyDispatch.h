#pragma once

#include <QString>
#include <Qt>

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
Action actionFor(int key, Qt::KeyboardModifiers modifiers, const QString& captureKey);

} // namespace KeyDispatch
