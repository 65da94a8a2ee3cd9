#pragma once

#include "FrameDrop.h"

#include <QObject>
#include <QString>
#include <QTimer>

// The frames a camera's source dropped, counted and told in batches so that a camera that
// breaks many frames does not flood the log: the first drop at once, the later ones at most
// once a minute (`intervalMs`), and what is left whenever its owner asks (flush).
class DroppedFrames : public QObject {
    Q_OBJECT
public:
    explicit DroppedFrames(int intervalMs = 60000, QObject* parent = nullptr);

    void add(const FrameDrop& drop);
    // Tells every drop not told yet.
    void flush();

signals:
    // `count` frames of `kind` dropped since the last notice; `reason` is the latest one's.
    void dropped(FrameDrop::Kind kind, int count, const QString& reason);

private:
    struct Tally {
        int count = 0;
        QString reason;
    };
    Tally broken_;
    Tally tooLarge_;
    QTimer quiet_;
};
