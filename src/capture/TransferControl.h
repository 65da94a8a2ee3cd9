#pragma once

// The state of a running upload, as the Exit path needs it.
class TransferControl {
public:
    virtual ~TransferControl() = default;
    virtual bool stillExecuting() const = 0;
    virtual void cancel() = 0;
};
