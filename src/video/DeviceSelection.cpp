/*
 * Sorts camera names, picks the one to select and words the label with their count, all without
 * keeping state.
 */
#include "DeviceSelection.h"

#include <algorithm>

namespace DeviceSelection {

QStringList sorted(QStringList names) {
    // Being stable, the sort leaves "cam" and "Cam" in the order they came.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

int selectedIndex(const QStringList& names, const QString& remembered, bool* found) {
    // The index refers to `names` as passed, and the first of equal names wins.
    const qsizetype i = names.indexOf(remembered);
    if (found)
        *found = i >= 0;
    if (names.isEmpty())
        return -1;
    return i >= 0 ? static_cast<int>(i) : 0;
}

QString labelText(int count) {
    if (count <= 0)
        return QStringLiteral("There was no VideoCapture Device found!");
    return QString::number(count) + (count == 1 ? QStringLiteral(" VideoCapture Device found.")
                                                : QStringLiteral(" VideoCapture Devices found."));
}

} // namespace DeviceSelection
