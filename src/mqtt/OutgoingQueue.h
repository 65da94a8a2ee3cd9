#pragma once

#include "MqttMessage.h"

#include <deque>
#include <vector>

// The messages that wait for the broker, bounded: while it is away pictures pile up first, so
// beyond `maxPictures` or `maxPictureBytes` the oldest pictures are dropped, and beyond
// `maxEvents` the oldest events. A Latest message replaces the queued one of its topic. Drops
// are counted until taken. Not thread-safe: its owner locks.
class OutgoingQueue {
public:
    struct Limits {
        int maxPictures = 20;
        qsizetype maxPictureBytes = 32 * 1024 * 1024;
        int maxEvents = 1000;
    };
    struct Dropped {
        int pictures = 0;
        int events = 0;
    };

    explicit OutgoingQueue(Limits limits) : limits_(limits) {}

    void push(MqttMessage message);
    // Messages sent but not acknowledged when the connection broke go back before the others,
    // in their order, under the same bounds.
    void pushFront(std::vector<MqttMessage> messages);
    std::vector<MqttMessage> takeAll();
    Dropped takeDropped();
    bool empty() const { return queue_.empty(); }
    std::size_t size() const { return queue_.size(); }

private:
    void enforceLimits();

    Limits limits_;
    std::deque<MqttMessage> queue_;
    Dropped dropped_;
};
