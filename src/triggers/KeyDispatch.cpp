/*
 * Maps a key press to an action without keeping any state: Ctrl shortcuts are tried first, and a
 * bare key is then compared with the configured capture key.
 */
#include "KeyDispatch.h"

namespace KeyDispatch {

bool IsValidCaptureKey(std::int16_t code) {
    return (code >= 65 && code <= 90) || (code >= 48 && code <= 57);
}

Action actionFor(int key, Qt::KeyboardModifiers modifiers, const QString& captureKey) {
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    if (held == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_D:
            return Action::Display;
        case Qt::Key_F:
            return Action::Format;
        case Qt::Key_I:
            return Action::Capture;
        case Qt::Key_M:
            return Action::MinimalView;
        case Qt::Key_O:
            return Action::Options;
        case Qt::Key_P:
            return Action::Preview;
        case Qt::Key_R:
            return Action::DriverInfo;
        case Qt::Key_S:
            return Action::Source;
        case Qt::Key_T:
            return Action::ToggleCountDown;
        default:
            return Action::None;
        }
    }
    // The keypad bit was masked out of held so that Ctrl shortcuts ignore it; it is tested again
    // here to keep keypad digits from capturing.
    if (held != Qt::NoModifier || (modifiers & Qt::KeypadModifier) || captureKey.size() != 1)
        return Action::None;
    // Qt's key codes of A-Z and 0-9 are their upper-case character codes.
    if (key > 0x7F || !IsValidCaptureKey(static_cast<std::int16_t>(key)))
        return Action::None;
    // The capture key has to be upper-case: "a" (97) never equals Key_A (65).
    return key == captureKey[0].unicode() ? Action::Capture : Action::None;
}

} // namespace KeyDispatch
