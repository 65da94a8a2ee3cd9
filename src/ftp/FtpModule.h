#pragma once

#include "FtpConnectionCheck.h"
#include "FtpUploader.h"
#include "core/StationModule.h"

#include <memory>

// FTP and FTPS as a station module: the default upload target (entries without a scheme),
// the options dialog's connection test, which hands entries of other schemes to their own
// targets, and the upload error text of the interface language.
class FtpModule : public StationModule {
public:
    void install(StationContext& context) override;

    // The options' Test button reports through its signals.
    FtpConnectionCheck& connectionCheck() { return *check_; }

private:
    std::unique_ptr<FtpUploader> uploader_;
    // Drives the upload's transfer component, so it goes first.
    std::unique_ptr<FtpConnectionCheck> check_;
};
