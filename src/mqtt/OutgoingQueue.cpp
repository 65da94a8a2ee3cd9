#include "OutgoingQueue.h"

#include <algorithm>
#include <utility>

namespace {

bool sameSlot(const MqttMessage& a, const MqttMessage& b) {
    if (a.kind != b.kind)
        return false;
    if (a.kind == MqttMessage::Kind::Picture)
        return true;
    return a.kind == MqttMessage::Kind::Latest && a.topic == b.topic;
}

} // namespace

void OutgoingQueue::push(MqttMessage message) {
    const auto older = std::find_if(queue_.begin(), queue_.end(),
                                    [&](const MqttMessage& m) { return sameSlot(m, message); });
    if (older != queue_.end()) {
        if (older->kind == MqttMessage::Kind::Picture)
            ++replacedPictures_;
        erase(older);
    }
    add(std::move(message), false);
    enforceLimits();
}

void OutgoingQueue::pushFront(std::vector<MqttMessage> messages) {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        // What waits in the queue is newer than what was sent before.
        if (std::any_of(queue_.begin(), queue_.end(),
                        [&](const MqttMessage& m) { return sameSlot(m, *it); })) {
            if (it->kind == MqttMessage::Kind::Picture)
                ++replacedPictures_;
            continue;
        }
        add(std::move(*it), true);
    }
    enforceLimits();
}

std::optional<OutgoingQueue::Next> OutgoingQueue::takeNext() {
    if (queue_.empty())
        return std::nullopt;
    uncount(queue_.front());
    Next next{std::move(queue_.front()), 0};
    queue_.pop_front();
    if (next.message.kind == MqttMessage::Kind::Picture)
        next.replacedPictures = std::exchange(replacedPictures_, 0);
    return next;
}

OutgoingQueue::Dropped OutgoingQueue::takeDropped() {
    return std::exchange(dropped_, {});
}

void OutgoingQueue::add(MqttMessage message, bool atFront) {
    bytes_ += message.payload.size();
    if (message.kind == MqttMessage::Kind::Event)
        ++events_;
    if (atFront)
        queue_.push_front(std::move(message));
    else
        queue_.push_back(std::move(message));
}

void OutgoingQueue::uncount(const MqttMessage& message) {
    bytes_ -= message.payload.size();
    if (message.kind == MqttMessage::Kind::Event)
        --events_;
}

void OutgoingQueue::erase(std::deque<MqttMessage>::iterator it) {
    uncount(*it);
    queue_.erase(it);
}

void OutgoingQueue::enforceLimits() {
    const auto oldest = [this](MqttMessage::Kind kind) {
        return std::find_if(queue_.begin(), queue_.end(),
                            [kind](const MqttMessage& m) { return m.kind == kind; });
    };
    while (events_ > limits_.maxEvents) {
        erase(oldest(MqttMessage::Kind::Event));
        ++dropped_.events;
    }
    while (bytes_ > limits_.maxBytes) {
        if (const auto picture = oldest(MqttMessage::Kind::Picture); picture != queue_.end()) {
            erase(picture);
            ++dropped_.pictures;
        } else if (events_ > 0) {
            erase(oldest(MqttMessage::Kind::Event));
            ++dropped_.events;
        } else {
            break; // the newest state and configs are never dropped
        }
    }
}
