#include "DroppedFrames.h"

DroppedFrames::DroppedFrames(int intervalMs, QObject* parent) : QObject(parent) {
    quiet_.setSingleShot(true);
    quiet_.setInterval(intervalMs);
    // Drops that came during the quiet minute are told at its end, which starts the next one.
    connect(&quiet_, &QTimer::timeout, this, [this] {
        if (broken_.count > 0 || tooLarge_.count > 0) {
            flush();
            quiet_.start();
        }
    });
}

void DroppedFrames::add(const FrameDrop& drop) {
    Tally& tally = drop.kind == FrameDrop::Kind::TooLarge ? tooLarge_ : broken_;
    ++tally.count;
    tally.reason = drop.reason;
    if (!quiet_.isActive()) {
        flush();
        quiet_.start();
    }
}

void DroppedFrames::flush() {
    for (auto [kind, tally] : {std::pair{FrameDrop::Kind::Broken, &broken_},
                               std::pair{FrameDrop::Kind::TooLarge, &tooLarge_}}) {
        if (tally->count == 0)
            continue;
        const Tally told = std::exchange(*tally, Tally{});
        emit dropped(kind, told.count, told.reason);
    }
}
