/*
 * Lists formats in the order given and maps the selected row back to a format by its index. The
 * constructor fills the list and preselects the current format; ShowDialog then runs the dialog,
 * or accepts at once in automation mode, and reads the row.
 */
#include "FormatDialog.h"

#include "ui/MessageBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

FormatDialog::FormatDialog(const FormatList& formats, const std::optional<VideoFormat>& current,
                           QWidget* parent)
    : QDialog(parent), formats_(formats), current_(current) {
    setObjectName(QStringLiteral("FormatDialog"));
    setWindowTitle(QStringLiteral("Capture Format"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Pixel format, size and frame rate:"), this));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("lstFormats"));
    // Rows follow the order of formats_ exactly, which ShowDialog relies on when it uses the row
    // as an index.
    for (const VideoFormat& f : formats_)
        list_->addItem(f.label());
    const qsizetype at = current ? formats_.indexOf(*current) : -1;
    // No current format, or one not offered, falls back to the first row. In an empty list no row
    // becomes current.
    list_->setCurrentRow(at >= 0 ? static_cast<int>(at) : 0);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(360, 320);
}

std::optional<VideoFormat> FormatDialog::ShowDialog() {
    bool accepted = false;
    if (MessageBox::automation()) {
        QStringList state;
        for (int i = 0; i < list_->count(); ++i)
            state << (i == list_->currentRow() ? QStringLiteral("> ") : QStringLiteral("  ")) +
                         list_->item(i)->text();
        MessageBox::printAutomationLine(windowTitle(), state.join(u'\n'));
        accepted = true;
    } else {
        accepted = exec() == QDialog::Accepted;
    }
    const int row = list_->currentRow();
    // An empty list gives row -1, so even an accepted dialog returns the format it started with.
    if (!accepted || row < 0 || row >= formats_.size())
        return current_;
    return formats_.at(row);
}
