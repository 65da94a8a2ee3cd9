/*
 * Checks the mapping from a key press to an action, given the key, its modifiers and the
 * configured capture key as text. The function is called directly with constants, so no window or
 * event is needed. There are two ways to an action: a fixed letter with Ctrl, or the capture key
 * with no modifier.
 */
#include "triggers/KeyDispatch.h"

#include <gtest/gtest.h>

namespace {

using KeyDispatch::Action;
using KeyDispatch::actionFor;

TEST(KeyDispatch, ExactlyCtrlKeys) {
    const std::pair<int, Action> ctrl[] = {
        {Qt::Key_D, Action::Display},         {Qt::Key_F, Action::Format},
        {Qt::Key_I, Action::Capture},         {Qt::Key_M, Action::MinimalView},
        {Qt::Key_O, Action::Options},         {Qt::Key_P, Action::Preview},
        {Qt::Key_R, Action::DriverInfo},      {Qt::Key_S, Action::Source},
        {Qt::Key_T, Action::ToggleCountDown}, {Qt::Key_A, Action::None}};
    for (const auto& [key, action] : ctrl)
        EXPECT_EQ(actionFor(key, Qt::ControlModifier, {}), action) << key;
    // The modifiers must equal Ctrl exactly; a further Shift or Alt cancels the shortcut.
    EXPECT_EQ(actionFor(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier, {}), Action::None);
    EXPECT_EQ(actionFor(Qt::Key_I, Qt::ControlModifier | Qt::AltModifier, {}), Action::None);
    EXPECT_EQ(actionFor(Qt::Key_I, Qt::NoModifier, {}), Action::None);
}

TEST(KeyDispatch, CaptureKeyAloneOnly) {
    EXPECT_EQ(actionFor(Qt::Key_A, Qt::NoModifier, "A"), Action::Capture);
    EXPECT_EQ(actionFor(Qt::Key_A, Qt::ShiftModifier, "A"), Action::None);
    EXPECT_EQ(actionFor(Qt::Key_A, Qt::ControlModifier, "A"), Action::None);
    EXPECT_EQ(actionFor(Qt::Key_A, Qt::AltModifier, "A"), Action::None);
    EXPECT_EQ(actionFor(Qt::Key_B, Qt::NoModifier, "A"), Action::None);
    EXPECT_EQ(actionFor(Qt::Key_5, Qt::NoModifier, "5"), Action::Capture);
    // The keypad flag counts as a modifier, so a 5 from the keypad does not match a capture key of
    // "5".
    EXPECT_EQ(actionFor(Qt::Key_5, Qt::KeypadModifier, "5"), Action::None);
    // A blank or an empty setting means there is no capture key.
    EXPECT_EQ(actionFor(Qt::Key_Space, Qt::NoModifier, " "), Action::None);
    EXPECT_EQ(actionFor(Qt::Key_A, Qt::NoModifier, ""), Action::None);
}

} // namespace
