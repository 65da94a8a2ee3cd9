#pragma once

#include "video/VideoFormat.h"

#include <QDialog>
#include <optional>

class QListWidget;

// Lists a device's stream formats (pixel format, size, frame rate) and applies the choice.
class FormatDialog : public QDialog {
    Q_OBJECT
public:
    FormatDialog(const FormatList& formats, const std::optional<VideoFormat>& current,
                 QWidget* parent = nullptr);

    // Shows the dialog modally and returns the chosen format, or `current` when it is cancelled.
    // In automation mode prints its state and accepts the current selection at once.
    std::optional<VideoFormat> ShowDialog();

private:
    QListWidget* list_ = nullptr;
    FormatList formats_;
    std::optional<VideoFormat> current_;
};
