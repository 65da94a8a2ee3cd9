#pragma once

class CaptionTable;
class QWidget;

// Writes a caption table into one window by object name: texts of buttons, labels, check and
// option boxes, titles of frames and menus, texts of menu entries, tab texts of tab controls,
// and the check marks of the language menu entries. Windows owned by the window (tool
// windows, dialogs) are left alone: only the main window and the options dialog are
// translated, each by its own call.
class CaptionApplier {
public:
    // Returns how many elements took a caption; rows without an element here are skipped.
    static int apply(const CaptionTable& table, QWidget* window);
};
