#include "StationContext.h"

#include "capture/CaptureControl.h"
#include "capture/CaptureSequence.h"
#include "capture/UploadTargets.h"
#include "triggers/CaptureTrigger.h"

StationContext::StationContext(Parts parts) : parts_(std::move(parts)) {}

bool StationContext::captureLockRunning() const {
    return parts_.capture.lockRunning();
}

QString StationContext::expandBanner(const QString& pattern) const {
    return parts_.capture.namer().ReplaceDatePatterns(pattern);
}

void StationContext::addTrigger(CaptureTrigger& trigger) {
    QObject::connect(&trigger, &CaptureTrigger::captureRequested, &events_,
                     [this, &trigger](bool inTimeSlot) {
                         parts_.control.request(trigger.triggerName(), inTimeSlot);
                     });
}

void StationContext::addUploadTarget(const QStringList& schemes, UploadTarget& target) {
    parts_.uploads.add(schemes, target);
}
