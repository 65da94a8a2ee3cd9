#pragma once

#include <QString>
#include <QStringList>

// The rules of the device list: its order, which entry is chosen, and the dialog's label.
namespace DeviceSelection {

// Sorted alphabetically without regard to letter case.
QStringList sorted(QStringList names);

// The entry to select: the one equal to `remembered` (letter case counts), else entry 0.
// `found` tells whether the remembered name was listed. -1 for an empty list.
int selectedIndex(const QStringList& names, const QString& remembered, bool* found);

// "1 VideoCapture Device found.", "2 VideoCapture Devices found." or, for none,
// "There was no VideoCapture Device found!".
QString labelText(int count);

} // namespace DeviceSelection
