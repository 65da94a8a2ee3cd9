#pragma once

#include "MqttMessage.h"

#include <deque>
#include <optional>
#include <vector>

// The messages that wait for the broker (away, or busy with a large message), bounded. Only the
// newest picture waits: a newer one replaces it, and the replaced ones are counted until the
// picture is taken. A Latest message replaces the queued one of its topic. Beyond `maxBytes` of
// payload the waiting picture is dropped first, then the oldest events; beyond `maxEvents` the
// oldest events. Those drops are counted until taken. Not thread-safe: its owner locks.
class OutgoingQueue {
public:
    struct Limits {
        qsizetype maxBytes = 32 * 1024 * 1024;
        int maxEvents = 1000;
    };
    struct Dropped {
        int pictures = 0;
        int events = 0;
    };
    struct Next {
        MqttMessage message;
        // For a picture: the older pictures it replaced while it waited.
        int replacedPictures = 0;
    };

    explicit OutgoingQueue(Limits limits) : limits_(limits) {}

    void push(MqttMessage message);
    // Messages sent but not acknowledged when the connection broke go back before the others,
    // in their order, under the same bounds (a picture only when no newer one waits).
    void pushFront(std::vector<MqttMessage> messages);
    // The oldest waiting message, taken out of the queue; none when the queue is empty.
    std::optional<Next> takeNext();
    Dropped takeDropped();
    bool empty() const { return queue_.empty(); }
    std::size_t size() const { return queue_.size(); }
    // The payload bytes waiting.
    qsizetype bytes() const { return bytes_; }

private:
    void add(MqttMessage message, bool atFront);
    void uncount(const MqttMessage& message);
    void erase(std::deque<MqttMessage>::iterator it);
    void enforceLimits();

    Limits limits_;
    std::deque<MqttMessage> queue_;
    qsizetype bytes_ = 0;
    int events_ = 0;
    int replacedPictures_ = 0;
    Dropped dropped_;
};
