#pragma once

#include "CurlTarget.h"
#include "core/StationModule.h"

#include <QStringList>
#include <functional>
#include <memory>

// An upload target on libcurl (SFTP, S3) as a station module: the target for the server entries
// of its schemes, its reports on the window's status line and message strip, and the upload
// error text of the interface language.
class CurlTargetModule : public StationModule {
public:
    using Make = std::function<std::unique_ptr<CurlTarget>(StationContext&)>;

    CurlTargetModule(QStringList schemes, Make make);

    // The targets this folder holds.
    static std::unique_ptr<CurlTargetModule> sftp();
    static std::unique_ptr<CurlTargetModule> s3();

    void install(StationContext& context) override;

private:
    QStringList schemes_;
    Make make_;
    std::unique_ptr<CurlTarget> target_;
};
