#include "OutgoingQueue.h"

#include <algorithm>
#include <utility>

void OutgoingQueue::push(MqttMessage message) {
    if (message.kind == MqttMessage::Kind::Latest)
        std::erase_if(queue_, [&](const MqttMessage& m) {
            return m.kind == MqttMessage::Kind::Latest && m.topic == message.topic;
        });
    queue_.push_back(std::move(message));
    enforceLimits();
}

void OutgoingQueue::pushFront(std::vector<MqttMessage> messages) {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        // A newer Latest message of the topic is already queued.
        if (it->kind == MqttMessage::Kind::Latest &&
            std::any_of(queue_.begin(), queue_.end(), [&](const MqttMessage& m) {
                return m.kind == MqttMessage::Kind::Latest && m.topic == it->topic;
            }))
            continue;
        queue_.push_front(std::move(*it));
    }
    enforceLimits();
}

std::vector<MqttMessage> OutgoingQueue::takeAll() {
    std::vector<MqttMessage> all(std::make_move_iterator(queue_.begin()),
                                 std::make_move_iterator(queue_.end()));
    queue_.clear();
    return all;
}

OutgoingQueue::Dropped OutgoingQueue::takeDropped() {
    return std::exchange(dropped_, {});
}

void OutgoingQueue::enforceLimits() {
    const auto count = [this](MqttMessage::Kind kind, qsizetype& bytes) {
        int n = 0;
        bytes = 0;
        for (const MqttMessage& m : queue_)
            if (m.kind == kind) {
                ++n;
                bytes += m.payload.size();
            }
        return n;
    };
    const auto dropOldest = [this](MqttMessage::Kind kind) {
        const auto it = std::find_if(queue_.begin(), queue_.end(),
                                     [kind](const MqttMessage& m) { return m.kind == kind; });
        queue_.erase(it);
    };
    qsizetype bytes = 0;
    for (int pictures = count(MqttMessage::Kind::Picture, bytes);
         pictures > 0 && (pictures > limits_.maxPictures || bytes > limits_.maxPictureBytes);
         pictures = count(MqttMessage::Kind::Picture, bytes)) {
        dropOldest(MqttMessage::Kind::Picture);
        ++dropped_.pictures;
    }
    for (int events = count(MqttMessage::Kind::Event, bytes); events > limits_.maxEvents;
         --events) {
        dropOldest(MqttMessage::Kind::Event);
        ++dropped_.events;
    }
}
