#pragma once

#include <QAbstractListModel>
#include <QStringList>

// The in-memory log: finished log lines, oldest first, at most `capacity` of them.
// The log window shows this model; it exists from the first log line to the end of the run.
class LogList : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int capacity = 9999;

    explicit LogList(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Appends a line and drops the oldest one when that makes more than `capacity`.
    void append(const QString& line);
    const QStringList& lines() const { return lines_; }

private:
    QStringList lines_;
};
