#include "PinFormatDialog.h"

#include "support/MessageBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

PinFormatDialog::PinFormatDialog(const FormatList& formats,
                                 const std::optional<VideoFormat>& current, QWidget* parent)
    : QDialog(parent), formats_(formats), current_(current) {
    setObjectName(QStringLiteral("PinFormatDialog"));
    setWindowTitle(QStringLiteral("Capture Format"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Pixel format, size and frame rate:"), this));
    lstFormats = new QListWidget(this);
    lstFormats->setObjectName(QStringLiteral("lstFormats"));
    for (const VideoFormat& f : formats_)
        lstFormats->addItem(f.label());
    const qsizetype at = current ? formats_.indexOf(*current) : -1;
    lstFormats->setCurrentRow(at >= 0 ? static_cast<int>(at) : 0);
    layout->addWidget(lstFormats);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(lstFormats, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(360, 320);
}

std::optional<VideoFormat> PinFormatDialog::ShowDialog() {
    bool accepted = false;
    if (MessageBox::automation()) {
        QStringList state;
        for (int i = 0; i < lstFormats->count(); ++i)
            state << (i == lstFormats->currentRow() ? QStringLiteral("> ") : QStringLiteral("  ")) +
                         lstFormats->item(i)->text();
        MessageBox::printAutomationLine(windowTitle(), state.join(u'\n'));
        accepted = true;
    } else {
        accepted = exec() == QDialog::Accepted;
    }
    const int row = lstFormats->currentRow();
    if (!accepted || row < 0 || row >= formats_.size())
        return current_;
    return formats_.at(row);
}
