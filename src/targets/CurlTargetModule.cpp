#include "CurlTargetModule.h"

#include "S3Uploader.h"
#include "SftpUploader.h"
#include "core/StationContext.h"
#include "lang/CaptionTable.h"

CurlTargetModule::CurlTargetModule(QStringList schemes, Make make)
    : schemes_(std::move(schemes)), make_(std::move(make)) {}

std::unique_ptr<CurlTargetModule> CurlTargetModule::sftp() {
    return std::make_unique<CurlTargetModule>(SftpUploader::schemes(), [](StationContext& c) {
        return std::make_unique<SftpUploader>(c.settings(), c.logger(), c.clock(),
                                              c.setup().dataDirectory);
    });
}

std::unique_ptr<CurlTargetModule> CurlTargetModule::s3() {
    return std::make_unique<CurlTargetModule>(S3Uploader::schemes(), [](StationContext& c) {
        return std::make_unique<S3Uploader>(c.settings(), c.logger(), c.clock());
    });
}

void CurlTargetModule::install(StationContext& context) {
    target_ = make_(context);
    StationEvents& events = context.events();
    QObject::connect(target_.get(), &CurlTarget::statusLine, &events, &StationEvents::statusLine);
    QObject::connect(target_.get(), &CurlTarget::picMessage, &events, &StationEvents::picMessage);
    QObject::connect(&events, &StationEvents::languageApplied, target_.get(),
                     [this](const CaptionTable& table) {
                         target_->setFtpErrorMessage(table.ftpErrorMessage());
                     });
    context.addUploadTarget(schemes_, *target_);
}
