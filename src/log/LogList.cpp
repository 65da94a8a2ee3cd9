#include "LogList.h"

int LogList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant LogList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= lines_.size() || role != Qt::DisplayRole)
        return {};
    return lines_.at(index.row());
}

void LogList::append(const QString& line) {
    const int row = static_cast<int>(lines_.size());
    beginInsertRows(QModelIndex(), row, row);
    lines_.append(line);
    endInsertRows();
    if (lines_.size() > capacity) {
        beginRemoveRows(QModelIndex(), 0, 0);
        lines_.removeFirst();
        endRemoveRows();
    }
}
